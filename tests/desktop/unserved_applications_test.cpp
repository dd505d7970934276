// Another application on the bus that is busy (it sends events by the
// hundred and answers late or never) costs the served one nothing: its
// events are told apart by their sender before anything is asked, and its
// launch waits for its name without the main loop waiting with it. The
// stand-in (unresponsive_application.cpp) logs every request it gets.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../test_support.h"
#include "app/application_watcher.h"
#include "app/search_field_delegate.h"
#include "desktop_support.h"
#include "recording_delegate.h"
#include "platform/linux/linux_desktop.h"
#include "platform/workspace.h"

namespace vantorel {
namespace {

using Recorder = testing::RecordingDelegate;

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The requests the stand-in was sent, one per line, past libatspi's own
// question about its bus (asked of every new sender, without waiting).
std::vector<std::string> requestsIn(const std::string& log) {
    std::vector<std::string> asked;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("asked ", 0) == 0 && line.find("GetApplicationBusAddress") == std::string::npos)
            asked.push_back(line);
    return asked;
}

class BesideABusyApplication : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "defaults.plist", &error, 400);
        ASSERT_TRUE(desktop) << error;
        NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidLaunchApplicationNotification,
                                                   [this](const NSNotification& n) {
                                                       watcher.didLaunchApplication(n);
                                                       auto it = n.userInfo.find(NSApplicationBundleIdentifierKey);
                                                       if (it != n.userInfo.end()) launched.push_back(it->second);
                                                   });
        watcher.setup_axObserverCallback();
        served = std::make_unique<testing::ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
        ASSERT_TRUE(testing::pumpUntil([&] { return watcher.pid == served->pid(); })) << "not attached";
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
        ASSERT_TRUE(commit("before"));
    }
    void TearDown() override {
        busy.reset();
        watcher.removeAXObserverCallback();
        watcher.sfElement = AXUIElement();
        served.reset();
        desktop.reset();
    }
    void startBusy(const std::vector<std::string>& options) {
        std::vector<std::string> argv{UNRESPONSIVE_APPLICATION, log.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        busy = std::make_unique<testing::ChildProcess>(argv);
        ASSERT_TRUE(testing::pumpUntil([&] { return contentsOf(log).find("ready") != std::string::npos; }))
            << "the stand-in did not come onto the bus";
    }
    bool commit(const std::string& text) {
        recorder.recorded.clear();
        return testing::typeText(text) && testing::pressKey("Return") &&
               testing::pumpUntil([&] { return !recorder.recorded.empty() && recorder.recorded.back() == text; });
    }

    testing::TempDir dir;
    std::filesystem::path log = dir / "busy.log";
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::ChildProcess> served, busy;
    std::vector<std::string> launched;
    Recorder recorder;
    ApplicationWatcher watcher{recorder};
};

TEST_F(BesideABusyApplication, ItsEventsAreNeverFollowedByARequestAndTheServedFieldIsRecorded) {
    // 120 events in 0.2 s; the 80 children changes among them, were each
    // followed by a request, would hold the loop for the bound (0.4 s) each.
    startBusy({"--bursts", "40"});
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(commit("beside a busy one"));
    ASSERT_TRUE(testing::pressKey("ctrl+a") && testing::typeText("?"));
    EXPECT_TRUE(testing::pumpUntil([&] { return recorder.menus > 0; })) << "no menu beside the busy application";
    const auto asked = requestsIn(contentsOf(log));
    EXPECT_TRUE(asked.empty()) << asked.size() << " requests, the first: " << (asked.empty() ? "" : asked.front());
}

TEST_F(BesideABusyApplication, ALaunchWaitsForItsNameAloneAndIsAnnouncedWithIt) {
    startBusy({"--register", "--name", "slow-to-answer", "--answer-after", "3000"});
    ASSERT_TRUE(testing::pumpUntil([&] {
        return contentsOf(log).find("asked org.freedesktop.DBus.Properties.Get /org/a11y/atspi/accessible/root") !=
               std::string::npos;
    })) << "its name was never asked; it was asked:\n" << contentsOf(log);
    // While its name is still to come, the served field goes on.
    EXPECT_TRUE(commit("while it starts"));
    EXPECT_EQ(contentsOf(log).find("answered"), std::string::npos) << "answered before the commit: too fast to tell";
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return std::find(launched.begin(), launched.end(), "slow-to-answer") != launched.end(); }))
        << "the launch was not announced with the name it answered late";
}

}  // namespace
}  // namespace vantorel
