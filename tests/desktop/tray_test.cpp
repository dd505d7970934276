// The program's tray icon, under a tray host of the test's own: its menu
// answers while the served application hangs, and its Quit ends the program
// cleanly, with the history kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../test_support.h"
#include "desktop_support.h"
#include "sample_field.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "status_notifier_host.h"
#include "ui_element/attributes.h"
#include "ui_element/element_lookup.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using testing::ChildProcess;

class Tray : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
        // Qt looks for a tray host once, when the icon is made: it must be
        // on the bus before the program starts.
        host = std::make_unique<testing::StatusNotifierHost>();
        ASSERT_TRUE(host->ok()) << host->error();
    }
    void TearDown() override {
        if (served) served->signal(SIGCONT);
        program.reset();
        served.reset();
        host.reset();
        desktop.reset();
    }

    std::filesystem::path historyFile() const { return testing::settingsFileIn(dir / "config"); }

    // With its tray icon, which is hidden unless asked for, and without its
    // settings window at start, which would take the keyboard.
    void startProgram() {
        program = testing::startProgram(dir / "config", {{"HideDockIcon", false}, {"ShowSettingsOnLaunch", false}});
    }
    void startServed() {
        served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
        ASSERT_TRUE(testing::pumpUntil([&] { return !testing::searchFieldsOf(served->pid()).empty(); }))
            << "the sample application did not come up";
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    }
    std::string fieldValue() { return testing::searchFieldTextOf(served->pid()); }
    void search(const std::string& text) {
        ASSERT_TRUE(testing::typeText(text));
        ASSERT_TRUE(testing::pressKey("Return"));
        ASSERT_TRUE(testing::pumpUntil([&] { return fieldValue() == text; }));
    }
    Entries storedHistory() const { return testing::storedHistoryIn(historyFile()); }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::StatusNotifierHost> host;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(Tray, SettingsAndQuitAnswerWhileTheServedApplicationHangs) {
    VANTOREL_REQUIRE_CAPABILITY(*desktop, tray);
    startProgram();
    startServed();
    search("kept through the tray");
    // Attached and recording: the history is written within a second of a commit.
    ASSERT_TRUE(testing::waitUntil([&] { return storedHistory() == Entries{"kept through the tray"}; }))
        << "the search was not recorded";

    const auto item = host->waitForItemOf(program->pid(), std::chrono::seconds(10));
    ASSERT_TRUE(item) << "the program showed no tray icon";
    std::string error;
    const auto settingsEntry = host->menuEntryId(*item, "Settings…", &error);
    ASSERT_TRUE(settingsEntry) << error;
    const auto quitEntry = host->menuEntryId(*item, "Quit", &error);
    ASSERT_TRUE(quitEntry) << error;
    ASSERT_TRUE(testing::settingsWindowOf(program->pid()).empty()) << "not asked to show the settings at start";

    served->signal(SIGSTOP);

    // The bound runs from the click, the look-up of the item's menu included.
    auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(host->click(*item, *settingsEntry, &error)) << error;
    const bool shown = testing::waitUntil([&] { return !testing::settingsWindowOf(program->pid()).empty(); },
                                          std::chrono::duration_cast<std::chrono::milliseconds>(
                                              clicked + std::chrono::seconds(1) - std::chrono::steady_clock::now()));
    EXPECT_TRUE(shown) << "the settings window did not come up within a second of the click";

    clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(host->click(*item, *quitEntry, &error)) << error;
    const int status = program->stop(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            clicked + std::chrono::seconds(1) - std::chrono::steady_clock::now()));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (status == -1 ? "still running a second after Quit" : "status " + std::to_string(status));
    EXPECT_EQ(storedHistory(), Entries{"kept through the tray"});

    served->signal(SIGCONT);
}

}  // namespace
}  // namespace vantorel
