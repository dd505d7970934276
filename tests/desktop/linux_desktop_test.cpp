// What the real desktop backend reads off the session besides elements.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"

namespace vantorel {
namespace {

bool setAccessibilityEnabled(bool enabled) {
    const std::string command =
        std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                    "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:") +
        (enabled ? "true" : "false") + " >/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(LinuxDesktopTest, AccessibilityStateFollowsTheSessionSetting) {
    testing::TempDir dir;
    std::string error;
    auto desktop = testing::createTestDesktop(dir / "defaults.plist", &error);
    ASSERT_TRUE(desktop) << error;
    EXPECT_TRUE(AXAPIEnabled());
    ASSERT_TRUE(setAccessibilityEnabled(false));
    EXPECT_FALSE(AXAPIEnabled());
    ASSERT_TRUE(setAccessibilityEnabled(true));
    EXPECT_TRUE(AXAPIEnabled());
}

TEST(LinuxDesktopTest, ShipsTheStringsTheProgramLooksUp) {
    testing::TempDir dir;
    std::string error;
    auto desktop = testing::createTestDesktop(dir / "defaults.plist", &error);
    ASSERT_TRUE(desktop) << error;
    EXPECT_EQ(desktop->localizedString("ShowMenuText", std::nullopt), std::optional<std::string>("^\\?$"));
    EXPECT_EQ(desktop->localizedString("NG Pattern", std::nullopt), std::optional<std::string>("^\\s+$"));
    EXPECT_EQ(desktop->localizedString("no such key", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace vantorel
