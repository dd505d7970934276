// The history menu on a desktop of two screens side by side (one X screen,
// two RandR monitors, as scripts/headless-desktop --screens 2 makes it): a
// field near the bottom right of the second screen gets its menu on that
// screen, above the field, inside the screen's edges, at the program's scale
// for that screen. Runs only in such a desktop (the real_desktop_two_screens
// test). Each run leaves a screenshot beside the test binary's working
// folder: two-screens-menu-<scale>x.png.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "../test_support.h"
#include "desktop_support.h"
#include "sample_field.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "ui_element/attributes.h"

namespace vantorel {
namespace {

using testing::ChildProcess;

constexpr double kScreenWidth = 1280, kScreenHeight = 800;

std::string firstLineOf(const std::string& command) {
    FILE* out = popen(command.c_str(), "r");
    char line[256] = {};
    const bool read = out && std::fgets(line, sizeof line, out);
    if (out) pclose(out);
    return read ? std::string(line, std::strcspn(line, "\n")) : std::string();
}

class TwoScreens : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
        ASSERT_EQ(firstLineOf("/usr/bin/xrandr --listmonitors"), "Monitors: 2")
            << "needs a desktop of two screens: scripts/headless-desktop run --screens 2";
        const std::string second = firstLineOf("/usr/bin/xrandr --listmonitors | sed -n 3p");
        ASSERT_NE(second.find("x800/212+1280+0"), std::string::npos) << "side by side: " << second;
    }
    void TearDown() override {
        program.reset();
        served.reset();
        desktop.reset();
    }

    std::filesystem::path settingsFile() const { return testing::settingsFileIn(dir / "config"); }
    void seed() {
        NSUserDefaults settings(settingsFile());
        PropertyArray history;
        for (int i = 0; i < 12; ++i)
            history.emplace_back("an earlier search, number " + std::to_string(i) +
                                 ", long enough to make the menu wider than the room right of the field at twice the"
                                 " scale");
        settings.setObject(history, "historyTextArray");
        settings.setBool(false, "ShowSettingsOnLaunch");
        settings.setBool(true, "HideDockIcon");
        // Both runs show as many rows: each records one search, the oldest goes.
        settings.setInteger(13, "maxHistoryNum");
        settings.synchronize();
    }
    // The program, with `scale` on the second screen.
    void startProgram(double scale) {
        program = std::make_unique<ChildProcess>(
            std::vector<std::string>{testing::programPath()},
            std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir / "config").string(),
                                     "QT_SCREEN_SCALE_FACTORS=screen-1=1;screen-2=" + std::to_string(scale)});
    }
    void stopProgram() {
        const int status = program->stop(SIGTERM);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        program.reset();
    }
    std::optional<AXUIElement> searchField() { return testing::firstSearchFieldOf(served->pid()); }
    std::vector<std::string> stored() const { return testing::storedHistoryIn(settingsFile()); }
    // Commits searches until the program has attached and recorded one.
    void searchUntilRecorded(const std::string& text) {
        ASSERT_TRUE(testing::commitUntilRecorded(text, [&] { return stored(); })) << "the program did not record " << text;
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(TwoScreens, MenuOpensAboveAFieldAtTheSecondScreensBottomInsideThatScreenAtItsScale) {
    VANTOREL_REQUIRE_CAPABILITY(*desktop, placeWindowAtScreenPoint);
    VANTOREL_REQUIRE_CAPABILITY(*desktop, windowScreenOrigin);
    seed();
    served = std::make_unique<ChildProcess>(std::vector<std::string>{testing::sampleAppPath()});
    ASSERT_TRUE(testing::pumpUntil([&] { return searchField().has_value(); })) << "the sample application did not come up";
    const std::string window = firstLineOf("/usr/bin/xdotool search --onlyvisible --pid " + std::to_string(served->pid()));
    ASSERT_FALSE(window.empty());
    const std::string width = firstLineOf("/usr/bin/xdotool getwindowgeometry --shell " + window + " | sed -n 's/^WIDTH=//p'");
    ASSERT_FALSE(width.empty());
    // Flush with the second screen's right edge, near its bottom: the menu
    // must go up, and would run past the edge unless kept inside.
    const int left = int(2 * kScreenWidth) - std::stoi(width);
    ASSERT_TRUE(testing::xdotool({"windowmove", "--sync", window, std::to_string(left), "740"}));
    Point field{0, 0};
    Size fieldSize{0, 0};
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return getPositionSize(*searchField(), field, fieldSize) == 0 && field.y > 700 && field.x > kScreenWidth; }))
        << "the field did not move to the second screen's bottom";

    std::map<double, Rect> menus;
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        startProgram(scale);
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
        searchUntilRecorded(scale == 1.0 ? "newest" : "newer still");

        ASSERT_TRUE(testing::pressKey("ctrl+a"));
        ASSERT_TRUE(testing::typeText("?"));
        std::optional<Rect> menu;
        ASSERT_TRUE(testing::pumpUntil([&] { return (menu = testing::shownMenuOf(program->pid())).has_value(); }))
            << "no menu came up";
        const std::string shot = "two-screens-menu-" + std::to_string(int(scale)) + "x.png";
        EXPECT_EQ(std::system(("/usr/bin/import -window root " + shot + " 2>/dev/null").c_str()), 0) << shot;

        EXPECT_GE(menu->origin.x, kScreenWidth) << "on the second screen";
        if (scale == 1.0) {
            EXPECT_NEAR(menu->origin.x, field.x, 1.0) << "below the field's left edge";
            EXPECT_LE(menu->origin.x + menu->size.width, 2 * kScreenWidth) << "past the screen's right edge";
        } else {
            ASSERT_GT(menu->size.width, 2 * kScreenWidth - field.x) << "no wider than the room: nothing to keep inside";
            EXPECT_NEAR(menu->origin.x + menu->size.width, 2 * kScreenWidth, 1.0) << "kept inside the right edge";
        }
        EXPECT_GE(menu->origin.y, 0);
        EXPECT_LE(menu->origin.y + menu->size.height, field.y) << "not above the field, or over it";
        EXPECT_GE(menu->size.width, fieldSize.width) << "at least as wide as the field";
        menus[scale] = *menu;

        ASSERT_TRUE(testing::pressKey("Escape"));
        ASSERT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }));
        stopProgram();
    }
    // The same rows at twice the scale: twice the pixels, nothing cut off.
    EXPECT_NEAR(menus[2.0].size.height / menus[1.0].size.height, 2.0, 0.2)
        << menus[1.0].size.height << " then " << menus[2.0].size.height;
}

}  // namespace
}  // namespace vantorel
