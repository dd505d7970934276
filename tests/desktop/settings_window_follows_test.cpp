// The program's settings window, open, follows Pause Recording from the tray
// menu: its check box is read the way an assistive technology reads it.
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <functional>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "status_notifier_host.h"

namespace vantorel {
namespace {

using testing::ChildProcess;

// Depth first below `node`, at most `depth` levels: the first element `found` takes.
AtspiAccessible* findBelow(AtspiAccessible* node, int depth, const std::function<bool(AtspiAccessible*)>& found) {
    if (!node) return nullptr;
    if (found(node)) return static_cast<AtspiAccessible*>(g_object_ref(node));
    if (depth == 0) return nullptr;
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        AtspiAccessible* hit = findBelow(child, depth - 1, found);
        if (child) g_object_unref(child);
        if (hit) return hit;
    }
    return nullptr;
}

// The program's "Pause recording" check box: checked or not; nothing while
// its window is not on the bus.
std::optional<bool> pauseBoxChecked(pid_t program) {
    AtspiAccessible* root = atspi_get_desktop(0);
    AtspiAccessible* app = findBelow(root, 1, [&](AtspiAccessible* a) {
        return atspi_accessible_get_process_id(a, nullptr) == guint(program) &&
               atspi_accessible_get_role(a, nullptr) == ATSPI_ROLE_APPLICATION;
    });
    g_object_unref(root);
    if (!app) return std::nullopt;
    AtspiAccessible* box = findBelow(app, 12, [](AtspiAccessible* a) {
        if (atspi_accessible_get_role(a, nullptr) != ATSPI_ROLE_CHECK_BOX) return false;
        gchar* name = atspi_accessible_get_name(a, nullptr);
        const bool pause = name && g_str_has_prefix(name, "Pause recording");
        g_free(name);
        return pause;
    });
    g_object_unref(app);
    if (!box) return std::nullopt;
    AtspiStateSet* states = atspi_accessible_get_state_set(box);
    const bool checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
    g_object_unref(states);
    g_object_unref(box);
    return checked;
}

TEST(SettingsWindowFollows, PauseRecordingFromTheTrayShowsInTheOpenWindow) {
    testing::TempDir dir;
    std::string error;
    auto desktop = testing::createTestDesktop(dir / "probe.plist", &error);
    ASSERT_TRUE(desktop) << error;
    // Qt looks for a tray host once, when the icon is made.
    testing::StatusNotifierHost host;
    ASSERT_TRUE(host.ok()) << host.error();
    auto program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", true}, {"HideDockIcon", false}});
    const auto item = host.waitForItemOf(program->pid(), std::chrono::seconds(10));
    ASSERT_TRUE(item) << "the program showed no tray icon";
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::settingsWindowOf(program->pid()).empty(); }))
        << "the settings window did not come up";
    ASSERT_TRUE(testing::waitUntil([&] { return pauseBoxChecked(program->pid()) == false; }))
        << "no unchecked pause box in the window";

    const auto paused = [&] {
        return NSUserDefaults(testing::settingsFileIn(dir / "config")).boolForKey("recordingPaused");
    };
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "paused" : "resumed");
        // Asked each time: the menu is made anew when the state changes.
        const auto pause = host.menuEntryId(*item, "Pause Recording", &error);
        ASSERT_TRUE(pause) << error;
        ASSERT_TRUE(host.click(*item, *pause, &error)) << error;
        EXPECT_TRUE(testing::waitUntil([&] { return paused() == on; })) << "stored";
        EXPECT_TRUE(testing::waitUntil([&] { return pauseBoxChecked(program->pid()) == on; }))
            << "the open window's check box does not show it";
        EXPECT_FALSE(testing::settingsWindowOf(program->pid()).empty()) << "the window stays open";
    }
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace vantorel
