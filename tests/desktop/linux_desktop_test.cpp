// What the real desktop backend reads off the session besides elements.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../test_support.h"
#include "desktop_support.h"
#include "sample_field.h"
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

// The settings file as an editor saves it (written beside, renamed over) is
// read at once; the program's own saves are not taken for edits.
TEST(LinuxDesktopTest, AnEditOfTheSettingsFileIsReadAtOnceAndOurOwnSavesAreNot) {
    testing::TempDir dir;
    const auto file = dir / "defaults.plist";
    std::string error;
    auto desktop = testing::createTestDesktop(file, &error);
    ASSERT_TRUE(desktop) << error;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::vector<std::vector<std::string>> heard;
    const auto observer =
        defaults.addOutsideChangeObserver([&](const std::vector<std::string>& keys) { heard.push_back(keys); });
    defaults.setObject("ours", "k");
    defaults.saveInBackground();
    ASSERT_TRUE(defaults.synchronize());
    defaults.setObject("ours again", "k");
    defaults.saveInBackground();
    // Longer than a burst takes to settle: nothing was heard.
    EXPECT_FALSE(testing::pumpUntil([&] { return !heard.empty(); }, std::chrono::milliseconds(800)));

    std::ofstream(dir / "edit.tmp") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                       "<key>k</key><string>theirs</string>"
                                       "<key>maxHistoryNum</key><integer>5</integer></dict></plist>\n";
    std::filesystem::rename(dir / "edit.tmp", file);
    ASSERT_TRUE(testing::pumpUntil([&] { return !heard.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard.front(), (std::vector<std::string>{"k", "maxHistoryNum"}));
    EXPECT_EQ(defaults.stringForKey("k"), "theirs");
    EXPECT_EQ(defaults.integerForKey("maxHistoryNum"), 5);
}

// A window's children come with its own when the window is listed: the look
// down that follows in the same turn of the loop asks for them no more, and
// a look after the loop has turned asks again (the tree may have changed).
TEST(LinuxDesktopTest, ChildrenReadAheadServeOnlyTheTurnTheyWereReadIn) {
    testing::TempDir dir;
    std::string error;
    auto desktop = testing::createTestDesktop(dir / "defaults.plist", &error);
    ASSERT_TRUE(desktop) << error;
    testing::ChildProcess served({testing::sampleAppPath()});
    ASSERT_TRUE(testing::pumpUntil([&] { return testing::firstSearchFieldOf(served.pid()).has_value(); }));
    const AXUIElement app = AXUIElementCreateApplication(served.pid());

    auto childrenOf = [](const AXUIElement& e) {
        Value v;
        EXPECT_EQ(AXUIElementCopyAttributeValue(e, kAXChildrenAttribute, v), AXError::success);
        const Array* children = v.get<Array>();
        return children ? *children : Array{};
    };
    // Calls made by a look at the window's children, listed together with it or not.
    auto windowLook = [&](bool sameTurn) {
        const Array windows = childrenOf(app);
        EXPECT_FALSE(windows.empty());
        const AXUIElement window = windows.empty() ? AXUIElement() : *windows.front().get<AXUIElement>();
        if (!sameTurn) linux_desktop::LinuxDesktop::iterate(false);
        const int64_t before = desktop->remoteCalls();
        const Array children = childrenOf(window);
        EXPECT_FALSE(children.empty());
        return std::make_pair(desktop->remoteCalls() - before, children);
    };
    const auto [sameTurnCalls, sameTurnChildren] = windowLook(true);
    const auto [laterCalls, laterChildren] = windowLook(false);
    EXPECT_EQ(laterCalls, sameTurnCalls + 1) << "the one request for the window's children";
    EXPECT_EQ(sameTurnChildren, laterChildren);
}

}  // namespace
}  // namespace vantorel
