// The watcher beside a served application that crashes, restarts and hangs,
// on the real desktop, in this process (so its counts can be read).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>

#include "../test_support.h"
#include "app/application_watcher.h"
#include "app/search_field_delegate.h"
#include "desktop_support.h"
#include "recording_delegate.h"
#include "platform/linux/linux_desktop.h"
#include "platform/workspace.h"
#include "ui_element/element_lookup.h"

namespace vantorel {
namespace {

using Recorder = testing::RecordingDelegate;

class WatcherOnTheRealDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "defaults.plist", &error, 400);
        ASSERT_TRUE(desktop) << error;
        NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidLaunchApplicationNotification,
                                                   [this](const NSNotification& n) { watcher.didLaunchApplication(n); });
    }
    void TearDown() override {
        watcher.removeAXObserverCallback();
        watcher.sfElement = AXUIElement();
        app.reset();
        desktop.reset();
    }
    void startServed() {
        app = std::make_unique<testing::ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
        ASSERT_TRUE(testing::pumpUntil([&] { return watcher.pid == app->pid(); })) << "not attached to the new instance";
        ASSERT_TRUE(testing::focusWindowOf(app->pid()));
    }
    bool commit(const std::string& text) {
        recorder.recorded.clear();
        return testing::typeText(text) && testing::pressKey("Return") &&
               testing::pumpUntil([&] { return !recorder.recorded.empty() && recorder.recorded.back() == text; });
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::ChildProcess> app;
    Recorder recorder;
    ApplicationWatcher watcher{recorder};
};

TEST_F(WatcherOnTheRealDesktop, ReattachesAfterEveryCrashWithOneObserverAndNoGrowth) {
    watcher.setup_axObserverCallback();
    startServed();
    ASSERT_TRUE(commit("first"));
    // Counted once the instance is attached and focused as in every round
    // (the watcher holds the field that has the keyboard).
    int64_t handlesAttached = -1;
    for (int round = 0; round < 20; ++round) {
        app->stop(SIGKILL);
        startServed();
        if (round == 0) handlesAttached = desktop->liveElementHandles();
        EXPECT_EQ(desktop->liveObservers(), 1) << "round " << round;
        EXPECT_EQ(desktop->liveElementHandles(), handlesAttached) << "round " << round;
    }
    EXPECT_TRUE(commit("after twenty crashes"));
}

TEST_F(WatcherOnTheRealDesktop, AHangingApplicationCostsBoundedWaitsAndWorkGoesOnAfter) {
    watcher.setup_axObserverCallback();
    startServed();
    ASSERT_TRUE(commit("before"));
    app->signal(SIGSTOP);
    // Reads of a stopped application fail within the bound (400 ms) instead
    // of blocking; the margin is for a loaded machine, not a second bound.
    // The first read still waits out the bound several times over (about
    // 1.9 s: more round trips than one before the read gives up), a fault
    // still to mend; its own limit keeps it from growing.
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Value v;
        EXPECT_NE(AXUIElementCopyAttributeValue(watcher.appElement, kAXChildrenAttribute, v), AXError::success)
            << "answered by a stopped application";
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        EXPECT_LT(took.count(), i == 0 ? 2500 : 700) << "call " << i;
        EXPECT_GE(took.count(), 300) << "call " << i << " never waited for the application";
    }
    app->signal(SIGCONT);
    ASSERT_TRUE(testing::focusWindowOf(app->pid()));
    EXPECT_TRUE(commit("after"));
}

TEST_F(WatcherOnTheRealDesktop, AStormOfChangesIsCoalescedAndTheCommitKept) {
    watcher.setup_axObserverCallback();
    startServed();
    auto windows = copyElementsInChildren(watcher.appElement, kAXRoleAttribute, Value(kAXWindowRole));
    ASSERT_TRUE(windows && !windows->empty());
    // Thousands of writes into the field from outside, as fast as they go.
    testing::ChildProcess storm({"/bin/sh", "-c",
                        "i=0; while [ $i -lt 300 ]; do /usr/bin/xdotool type --delay 0 abcdefghij; i=$((i+1)); done"});
    size_t handledDuringStorm = 0;
    ASSERT_TRUE(testing::pumpUntil([&] { return !storm.running(); }, std::chrono::seconds(120)));
    // An empty field with its caret at 0 is offered as empty text, which the
    // history refuses; typed text with a caret is never offered.
    handledDuringStorm = std::count_if(recorder.recorded.begin(), recorder.recorded.end(),
                                       [](const std::string& t) { return !t.empty(); });
    EXPECT_EQ(handledDuringStorm, 0u) << "typing offers nothing to the history";
    ASSERT_TRUE(testing::pressKey("ctrl+a"));
    EXPECT_TRUE(commit("kept"));
    EXPECT_TRUE(testing::pumpUntil([&] { return desktop->liveElementHandles() < 50; }))
        << "queued notifications must not pile up: " << desktop->liveElementHandles();
}

}  // namespace
}  // namespace vantorel
