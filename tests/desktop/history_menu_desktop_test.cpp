// The history menu on the real desktop: filtering and choosing with the
// keyboard, deleting an entry, clearing from the tray, the menu above a field
// at the screen's bottom, and the entry typed into a field that ignores the
// accessibility write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../test_support.h"
#include "desktop_support.h"
#include "sample_field.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "status_notifier_host.h"
#include "ui_element/attributes.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using testing::ChildProcess;

class HistoryMenuDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
    }
    void TearDown() override {
        program.reset();
        served.reset();
        host.reset();
        desktop.reset();
    }

    std::filesystem::path historyFile() const { return testing::settingsFileIn(dir / "config"); }
    void seed(const Entries& entries) {
        NSUserDefaults settings(historyFile());
        PropertyArray history;
        for (const auto& e : entries) history.emplace_back(e);
        settings.setObject(history, "historyTextArray");
        settings.synchronize();
    }
    void startProgram(bool tray = false) {
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}, {"HideDockIcon", !tray}});
    }
    void startServed(std::vector<std::string> argv) {
        served = std::make_unique<ChildProcess>(std::move(argv));
        ASSERT_TRUE(testing::pumpUntil([&] { return searchField().has_value(); }))
            << "the sample application did not come up";
        ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    }
    std::optional<AXUIElement> searchField() { return testing::firstSearchFieldOf(served->pid()); }
    std::string fieldValue() { return testing::searchFieldTextOf(served->pid()); }
    Entries stored() const { return testing::storedHistoryIn(historyFile()); }
    bool storedIs(const Entries& expected) {
        return testing::waitUntil([&] { return stored() == expected; });
    }
    // Commits searches until the program has attached and recorded one.
    void searchUntilRecorded(const std::string& text) {
        ASSERT_TRUE(testing::commitUntilRecorded(text, [&] { return stored(); })) << "the program did not record " << text;
    }
    std::optional<Rect> openMenu() {
        EXPECT_TRUE(testing::pressKey("ctrl+a"));
        EXPECT_TRUE(testing::typeText("?"));
        std::optional<Rect> menu;
        EXPECT_TRUE(testing::pumpUntil([&] { return (menu = testing::shownMenuOf(program->pid())).has_value(); }))
            << "no menu came up";
        return menu;
    }
    void stopProgram() {
        const int status = program->stop(SIGTERM);
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::StatusNotifierHost> host;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(HistoryMenuDesktop, TypedFilterNarrowsTheMenuAndReturnWritesTheFirstMatch) {
    seed({"alpha", "Straße", "beta"});
    startProgram();
    startServed({testing::sampleAppPath()});
    searchUntilRecorded("gamma");

    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(testing::typeText("STRASSE"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "Straße"; })) << fieldValue();
    EXPECT_TRUE(storedIs({"Straße", "gamma", "alpha", "beta"}));

    // No match: Return writes nothing; Escape then closes.
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(testing::typeText("xyz"));
    ASSERT_TRUE(testing::pressKey("Return"));
    ASSERT_TRUE(testing::pressKey("Escape"));
    ASSERT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }));
    EXPECT_EQ(fieldValue(), "?");
    stopProgram();
    EXPECT_EQ(stored(), (Entries{"Straße", "gamma", "alpha", "beta"}));
}

// The mouse: the row under the pointer is the one a click writes.
TEST_F(HistoryMenuDesktop, ClickedRowIsWritten) {
    seed({"alpha", "beta"});
    startProgram();
    startServed({testing::sampleAppPath()});
    searchUntilRecorded("gamma");

    const std::optional<Rect> menu = openMenu();
    ASSERT_TRUE(menu);
    // The last row, "beta": a few pixels above the list's slack under the rows.
    const int x = static_cast<int>(menu->origin.x + menu->size.width / 3);
    const int y = static_cast<int>(menu->origin.y + menu->size.height - 14);
    ASSERT_TRUE(testing::xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}));
    ASSERT_TRUE(testing::xdotool({"click", "1"}));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "beta"; })) << fieldValue();
    EXPECT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }))
        << "the menu stayed up";
    stopProgram();
    EXPECT_EQ(stored(), (Entries{"beta", "gamma", "alpha"}));
}

// A short menu is as tall as its rows: each entry adds one row's height, and
// no blank room is left under them.
TEST_F(HistoryMenuDesktop, ShortMenuGrowsByOneRowPerEntry) {
    startProgram();
    startServed({testing::sampleAppPath()});
    std::vector<double> heights;
    for (const char* search : {"one", "two", "three"}) {
        searchUntilRecorded(search);
        const std::optional<Rect> menu = openMenu();
        ASSERT_TRUE(menu);
        heights.push_back(menu->size.height);
        ASSERT_TRUE(testing::pressKey("Escape"));
        ASSERT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }));
    }
    const double row = heights[1] - heights[0];
    EXPECT_GT(row, 10) << heights[0] << " " << heights[1];
    EXPECT_NEAR(heights[2] - heights[1], row, 1) << heights[1] << " " << heights[2];
    stopProgram();
}

TEST_F(HistoryMenuDesktop, ShiftDeleteTakesTheEntryOutOfTheMenuAndTheFile) {
    seed({"alpha", "secret", "beta"});
    startProgram();
    startServed({testing::sampleAppPath()});
    searchUntilRecorded("gamma");

    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("shift+Delete"));
    EXPECT_TRUE(storedIs({"gamma", "alpha", "beta"})) << "written through within a second";
    EXPECT_TRUE(testing::shownMenuOf(program->pid()).has_value()) << "the menu stays up";
    // The highlight moved to the next entry.
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "beta"; })) << fieldValue();
    stopProgram();
    EXPECT_EQ(stored(), (Entries{"beta", "gamma", "alpha"}));
}

TEST_F(HistoryMenuDesktop, ClearHistoryFromTheTrayAsksOnceAndLeavesNoCopy) {
    VANTOREL_REQUIRE_CAPABILITY(*desktop, tray);
    // Qt looks for a tray host once, when the icon is made.
    host = std::make_unique<testing::StatusNotifierHost>();
    ASSERT_TRUE(host->ok()) << host->error();
    seed({"secret one", "secret two"});
    const auto aside = historyFile().string() + ".corrupt-1700000000";
    std::ofstream(aside) << "<plist><array><string>secret three</string></array></plist>";
    startProgram(true);

    const auto item = host->waitForItemOf(program->pid(), std::chrono::seconds(10));
    ASSERT_TRUE(item) << "the program showed no tray icon";
    std::string error;
    const auto clear = host->menuEntryId(*item, "Clear History…", &error);
    ASSERT_TRUE(clear) << error;
    ASSERT_TRUE(host->menuEntryId(*item, "Pause Recording", &error)) << error;
    ASSERT_TRUE(host->click(*item, *clear, &error)) << error;

    // The question, in a window of its own: Return answers its default button.
    std::string window;
    ASSERT_TRUE(testing::waitUntil([&] {
        FILE* out = popen("/usr/bin/xdotool search --onlyvisible --name 'Clear the search history' 2>/dev/null", "r");
        char line[64] = {};
        if (out && std::fgets(line, sizeof line, out)) window = std::string(line, std::strcspn(line, "\n"));
        if (out) pclose(out);
        return !window.empty();
    })) << "no question came up";
    EXPECT_EQ(stored(), (Entries{"secret one", "secret two"})) << "nothing cleared before the answer";
    ASSERT_TRUE(testing::xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(testing::pressKey("Return"));

    EXPECT_TRUE(storedIs({})) << "empty on disk";
    // The copies go right after the empty history is written.
    const auto listing = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(historyFile().parent_path()))
            files.push_back(entry.path());
        return files;
    };
    EXPECT_TRUE(testing::waitUntil([&] { return listing() == std::vector{historyFile()}; }))
        << "a copy is left: " << ::testing::PrintToString(listing());
    std::ifstream file(historyFile());
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content.find("secret"), std::string::npos);
    stopProgram();
}

TEST_F(HistoryMenuDesktop, MenuGoesAboveAFieldAtTheScreensBottom) {
    VANTOREL_REQUIRE_CAPABILITY(*desktop, placeWindowAtScreenPoint);
    VANTOREL_REQUIRE_CAPABILITY(*desktop, windowScreenOrigin);
    Entries many;
    for (int i = 0; i < 12; ++i) many.push_back("search " + std::to_string(i));
    seed(many);
    startProgram();
    startServed({testing::sampleAppPath()});
    searchUntilRecorded("newest");

    // No window manager: the window goes where it is moved.
    FILE* out = popen(("/usr/bin/xdotool search --onlyvisible --pid " + std::to_string(served->pid())).c_str(), "r");
    char line[64] = {};
    ASSERT_TRUE(out && std::fgets(line, sizeof line, out));
    pclose(out);
    const std::string window(line, std::strcspn(line, "\n"));
    ASSERT_TRUE(testing::xdotool({"windowmove", "--sync", window, "0", "740"}));
    Point field{0, 0};
    Size fieldSize{0, 0};
    ASSERT_TRUE(testing::pumpUntil([&] {
        return getPositionSize(*searchField(), field, fieldSize) == 0 && field.y > 700;
    })) << "the field did not move down";
    ASSERT_TRUE(testing::focusWindowOf(served->pid()));

    const std::optional<Rect> menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_LE(menu->origin.y + menu->size.height, field.y) << "the menu covers the field";
    EXPECT_GE(menu->origin.y, 0);
    EXPECT_GE(menu->size.width, fieldSize.width) << "at least as wide as the field";
    EXPECT_NEAR(menu->origin.x, field.x, 1.0);
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "newest"; })) << fieldValue();
    stopProgram();
}

// The first menu of the program's life, with nothing before it to warm up:
// once it has closed, with a choice or with Escape, the next keys the user
// types go into the field. Under a window manager a menu that took the
// keyboard left it nowhere now and then.
TEST_F(HistoryMenuDesktop, KeysTypedRightAfterTheMenuClosesReachTheField) {
    seed({"alpha", "beta"});
    startProgram();
    startServed({testing::sampleAppPath()});
    // The program may not be watching yet: the trigger again until it is.
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
        ASSERT_TRUE(testing::pressKey("ctrl+a"));
        ASSERT_TRUE(testing::pressKey("BackSpace"));
        ASSERT_TRUE(testing::typeText("?"));
        shown = testing::pumpUntil([&] { return testing::shownMenuOf(program->pid()).has_value(); },
                                   std::chrono::seconds(2));
    }
    ASSERT_TRUE(shown) << "no menu came up";
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    ASSERT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha"; })) << fieldValue();
    ASSERT_TRUE(testing::typeText(" notes"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha notes"; }, std::chrono::seconds(5)))
        << "the keys after the choice went elsewhere: " << fieldValue();

    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(testing::pressKey("Escape"));
    ASSERT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }));
    ASSERT_TRUE(testing::typeText("x"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "?x"; }, std::chrono::seconds(5)))
        << "the keys after Escape went elsewhere: " << fieldValue();
    stopProgram();
}

// Under a window manager, the user switches to another window while the
// menu is up: the menu closes and the keyboard stays where the user put it.
TEST_F(HistoryMenuDesktop, MenuClosesWhenTheKeyboardMovesToAnotherWindowAndLeavesItThere) {
    startProgram();
    startServed({testing::sampleAppPath()});
    searchUntilRecorded("gamma");
    ChildProcess other({testing::gtkSampleAppPath()});
    std::vector<std::string> windows;
    ASSERT_TRUE(testing::pumpUntil([&] { return !(windows = testing::windowsOf(other.pid())).empty(); }));
    ASSERT_TRUE(testing::focusWindowOf(served->pid()));
    ASSERT_TRUE(openMenu());
    // Asked of the window manager, as a task bar asks: without one there is none to ask.
    if (!testing::xdotool({"windowactivate", "--sync", windows.front()})) GTEST_SKIP() << "no window manager";
    EXPECT_TRUE(testing::pumpUntil([&] { return !testing::shownMenuOf(program->pid()).has_value(); }))
        << "the menu stayed up for a window without the keyboard";
    const auto focused = [] {
        FILE* out = popen("/usr/bin/xdotool getwindowfocus getwindowpid 2>/dev/null", "r");
        char line[32] = {};
        const bool read = out && std::fgets(line, sizeof line, out);
        if (out) pclose(out);
        return read ? std::atoi(line) : -1;
    };
    testing::pumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(focused(), other.pid()) << "the keyboard was taken back from the window the user chose";
    stopProgram();
}

TEST_F(HistoryMenuDesktop, EntryIsTypedIntoAFieldThatIgnoresTheAccessibilityWrite) {
    VANTOREL_REQUIRE_CAPABILITY(*desktop, syntheticKeys);
    seed({"alpha", "beta"});
    startProgram();
    startServed({testing::gtkSampleAppPath(), "--refuse-accessible-writes"});
    searchUntilRecorded("gamma");

    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Down"));
    ASSERT_TRUE(testing::pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha"; }))
        << "the typed entry did not arrive: " << fieldValue();
    stopProgram();
    EXPECT_EQ(stored(), (Entries{"alpha", "gamma", "beta"}));
}

}  // namespace
}  // namespace vantorel
