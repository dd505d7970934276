// The facade translates the program's window-system shapes once: points in a
// numbered window counted from the bottom, preference panes, process serial
// numbers, workspace notifications. What reaches the backend is checked on
// the in-memory desktop, which reads back both sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/events.h"
#include "platform/backend/integration.h"
#include "platform/backend/menu_tracking.h"
#include "platform/menu.h"
#include "platform/run_loop.h"
#include "platform/window.h"
#include "platform/workspace.h"
#include "test_support.h"

namespace vantorel {
namespace {

class PlatformFacadeTest : public testing::DesktopTest {};

// location is relative to the window's bottom-left corner, or to the screen's when there is no
// window; topLeft is the expected result, counted from the top of the main screen.
struct MenuPlacement {
    const char* name;
    std::optional<Rect> window;  // none: the event names no live window
    Point location;
    double screenHeight;
    Point topLeft;
};

// x is window x plus location x; y is the screen height minus window y minus location y. The first
// case gives -1 + 100 = 99 and 900 - (-1 + 826) = 75, the second 900 - (300 + 7) = 593. With no
// window the point is only flipped: 900 - 826 = 74.
TEST_F(PlatformFacadeTest, MenuGoesToTheEventsScreenPointCountedFromTheTop) {
    const MenuPlacement cases[] = {
        {"anchor window off the corner", Rect{{-1, -1}, {1, 1}}, {100, 826}, 900, {99, 75}},
        {"window inside the screen", Rect{{200, 300}, {50, 40}}, {5, 7}, 900, {205, 593}},
        {"taller screen", Rect{{-1, -1}, {1, 1}}, {300, 50}, 1050, {299, 1001}},
        {"no window: screen point", std::nullopt, {100, 826}, 900, {100, 74}},
    };
    for (const MenuPlacement& c : cases) {
        desktop.setMainScreenFrame({{0, 0}, {1440, c.screenHeight}});
        // Has to live until the menu has popped up, since the event carries only the window's
        // number and the frame is looked up from it.
        std::unique_ptr<NSWindow> window;
        if (c.window) window = NSWindow::initWithContentRect(*c.window, NSBorderlessWindowMask, NSBackingStoreBuffered, false);
        const int64_t number = window ? window->windowNumber() : 4242;
        NSMenu menu("placed");
        menu.addItem(NSMenuItem("one", "choose:", ""));
        NSMenu::popUpContextMenu(menu, NSEvent::mouseEventWithType(NSEventType::leftMouseDown, c.location, 0, 0, number,
                                                                   nullptr, 0, 0, 1.0f));
        // Records pile up over the cases, so the newest is the last; back() on an empty list would
        // be undefined.
        ASSERT_FALSE(desktop.popUps().empty()) << c.name;
        const memory::PopUpRecord& record = desktop.popUps().back();
        EXPECT_EQ(record.topLeft, c.topLeft) << c.name;
        EXPECT_EQ(record.eventWindowFrame, c.window) << c.name;
        EXPECT_EQ(record.title, "placed") << c.name;
    }
}

// What a desktop lacks, the facade does not ask of it: each capability
// taken away in turn stops its own calls and no other.
TEST_F(PlatformFacadeTest, WhatTheDesktopLacksIsNotAskedOfIt) {
    struct Use {
        PlatformCapability capability;
        const char* name;
    };
    const Use uses[] = {{PlatformCapability::syntheticKeys, "keys"},
                        {PlatformCapability::keyListening, "listening"},
                        {PlatformCapability::tray, "tray"}};
    for (const Use& missing : uses) {
        SCOPED_TRACE(missing.name);
        // Switched on again at the end of the round, so exactly one of the three capabilities is
        // missing at a time.
        desktop.setCapability(missing.capability, false);
        // Strokes and calls accumulate over the rounds, so differences are compared, not totals.
        const size_t strokesBefore = desktop.keyStrokes().size();
        // A reference to the desktop's own list, so the count taken further down includes the
        // calls made in between.
        const auto& calls = desktop.interfaceCalls();
        const auto presencesBefore = std::count(calls.begin(), calls.end(), "foreground");
        // Making the event must succeed even in the round without syntheticKeys; only posting it
        // depends on that capability.
        std::optional<CGEvent> key = CGEventCreateKeyboardEvent(nullptr, kVK_ANSI_A, true);
        ASSERT_TRUE(key);
        CGEventPost(CGEventTapLocation::kCGHIDEventTap, *key);
        // 0 means no monitor was installed, which is expected only in the round without
        // keyListening.
        const NSEventMonitor monitor = NSEventAddGlobalKeyDownMonitor({NSKey::returnKey}, [](NSKey) {});
        NSApp().transformToForegroundApplication();

        const bool keys = missing.capability != PlatformCapability::syntheticKeys;
        const bool listening = missing.capability != PlatformCapability::keyListening;
        const bool tray = missing.capability != PlatformCapability::tray;
        EXPECT_EQ(CGPreflightPostEventAccess(), keys);
        EXPECT_EQ(CGPreflightListenEventAccess(), listening);
        EXPECT_EQ(desktop.keyStrokes().size() - strokesBefore, keys ? 1u : 0u);
        EXPECT_EQ(monitor != 0, listening);
        // An absolute count, which holds only because each round removes its monitor before the
        // next begins.
        EXPECT_EQ(desktop.liveKeyMonitors(), listening ? 1 : 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "foreground") - presencesBefore, tray ? 1 : 0);
        NSEventRemoveMonitor(monitor);
        desktop.setCapability(missing.capability, true);
    }
}

// Records the order of what the menu's closing causes.
class Recorder : public NSMenuDelegate, public NSMenuItemTarget {
public:
    explicit Recorder(memory::MemoryDesktop& desktop) : desktop_(desktop) {}
    void menuDidClose(NSMenu&) override { calls.push_back(mode("close")); }
    void performMenuAction(std::string_view selector, const NSMenuItem& sender) override {
        calls.push_back(mode(std::string(selector) + sender.title));
    }
    std::vector<std::string> calls;

private:
    // Reads the mode at the moment of the callback; anything but eventTracking is written as
    // default.
    std::string mode(const std::string& what) {
        return what + (desktop_.runLoopMode() == CFRunLoopMode::eventTracking ? " (tracking)" : " (default)");
    }
    memory::MemoryDesktop& desktop_;
};

TEST_F(PlatformFacadeTest, MenuClosesThenTheChosenItemActsWhileTheLoopStillTracks) {
    Recorder recorder(desktop);
    NSMenu menu("choice");
    // The menu and its items are given plain pointers, so the recorder has to outlive them; it is
    // declared first and thus destroyed last.
    menu.setDelegate(&recorder);
    for (int64_t tag : {7, 8}) {
        NSMenuItem item(tag == 7 ? "seven" : "eight", "pick:", "");
        item.setTarget(&recorder);
        item.setTag(tag);
        menu.addItem(item);
    }
    // Starts empty, so the check below also fails if the callback was not run.
    std::optional<CFRunLoopMode> modeWhileUp;
    desktop.whileMenuIsUp([&] { modeWhileUp = desktop.runLoopMode(); });
    // The answer is an item's tag, not its position: 8 picks the item titled "eight".
    desktop.scriptMenuAnswer(8);
    NSMenu::popUpContextMenu(menu, NSEvent{});
    EXPECT_EQ(modeWhileUp, CFRunLoopMode::eventTracking);
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"close (tracking)", "pick:eight (tracking)"}));
    EXPECT_EQ(desktop.runLoopMode(), CFRunLoopMode::defaultMode);

    recorder.calls.clear();
    desktop.scriptMenuAnswer(99);  // no such item: closed without a choice
    NSMenu::popUpContextMenu(menu, NSEvent{});
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"close (tracking)"}));
}

// A placed menu whose delegate leaves filtering to the menu: the items it
// opened with whose titles hold the typed text as it is; the row chosen
// acts as its own item, and a deletion the delegate allows stays gone while
// the filter changes.
class LettingGo : public Recorder {
public:
    using Recorder::Recorder;
    // The removal itself happens here, in the delegate. The title is read first, because
    // afterwards the index names another item or none.
    void menuDeleteItem(NSMenu& menu, size_t index) override {
        calls.push_back("delete " + menu.items().at(index).title);
        menu.removeItemAtIndex(index);
    }
};

TEST_F(PlatformFacadeTest, PlacedMenuFiltersItsOwnItemsWhenTheDelegateDoesNot) {
    using Key = MenuTracking::Key;
    LettingGo delegate(desktop);
    NSMenu menu("placed");
    menu.setDelegate(&delegate);
    for (const char* title : {"Paris", "panama", "Lisbon", "parma"}) {
        NSMenuItem item(title, "pick:", "");
        item.setTarget(&delegate);
        menu.addItem(item);
    }
    menu.setScreenPlacement(NSMenu::ScreenPlacement{{10, 10}, {200, 100}});
    // The rows change as follows: "pa" leaves panama and parma; down moves to parma and
    // shiftDelete removes it; one backspace leaves "p", the next clears the filter; "r" then
    // matches Paris alone, since parma is gone; returnKey picks it.
    desktop.scriptMenuInput({memory::MenuInput::typed("pa"), memory::MenuInput::pressed(Key::down),
                             memory::MenuInput::pressed(Key::shiftDelete), memory::MenuInput::pressed(Key::backspace),
                             memory::MenuInput::pressed(Key::backspace), memory::MenuInput::typed("r"),
                             memory::MenuInput::pressed(Key::returnKey)});
    NSMenu::popUpContextMenu(menu, NSEvent{});

    const auto& states = desktop.popUps().back().states;
    // The opening state plus one for each of the seven inputs, so states[n] is what input n led
    // to. Asserted because the checks below index into it.
    ASSERT_EQ(states.size(), 8u);
    EXPECT_EQ(states[1].rows, (std::vector<std::string>{"panama", "parma"})) << "as typed: case counts";
    EXPECT_EQ(states[3].rows, (std::vector<std::string>{"panama"})) << "parma deleted";
    EXPECT_EQ(states[5].rows, (std::vector<std::string>{"Paris", "panama", "Lisbon"})) << "and gone unfiltered too";
    EXPECT_EQ(states[6].rows, (std::vector<std::string>{"Paris"}));
    EXPECT_EQ(delegate.calls,
              (std::vector<std::string>{"delete parma", "close (tracking)", "pick:Paris (tracking)"}));
}

TEST_F(PlatformFacadeTest, ThePaneOpensTheAccessibilitySettingsAndAnythingElseAsAFile) {
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().openURL(NSURL::fileURLWithPath("/p/UniversalAccessPref.prefPane", true)));
    EXPECT_EQ(desktop.accessibilitySettingsOpened(), 1);
    EXPECT_TRUE(desktop.openedFiles().empty());

    // A path below the pane and a pane of another name both go the ordinary way, so the pane's
    // name somewhere in the path isn't enough.
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().openURL(NSURL::fileURLWithPath("/p/UniversalAccessPref.prefPane/x")));
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().openURL(NSURL::fileURLWithPath("/p/Other.prefPane", true)));
    EXPECT_EQ(desktop.accessibilitySettingsOpened(), 1);
    EXPECT_EQ(desktop.openedFiles(), (std::vector<std::string>{"/p/UniversalAccessPref.prefPane/x", "/p/Other.prefPane"}));
    EXPECT_EQ(desktop.openedURLs().size(), 3u);
}

TEST_F(PlatformFacadeTest, PaneFoldersOnlyForTheSystemDomain) {
    desktop.setSearchPaths({"/panes"});
    EXPECT_EQ(NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSPreferencePanesDirectory, NSSystemDomainMask,
                                                  true),
              (std::vector<std::string>{"/panes"}));
    // 1 is a different domain mask, and the result is empty although the desktop has a search path
    // set.
    EXPECT_TRUE(NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory::NSPreferencePanesDirectory, 1, true).empty());
}

TEST_F(PlatformFacadeTest, SerialNumbersCarryTheProcessToTheBackend) {
    const pid_t pid = desktop.launchApplication("org.example.Editor", "Editor").pid;
    ProcessSerialNumber psn;
    ASSERT_EQ(GetProcessForPID(pid, psn), noErr);
    // The pid travels in the low word, from which the requests below get back to the process.
    EXPECT_EQ(psn.lowLongOfPSN, static_cast<uint32_t>(pid));
    // Filled with 7 so that a write on failure would show: with procNotFound the output must stay
    // as it was.
    ProcessSerialNumber untouched{7, 7};
    EXPECT_EQ(GetProcessForPID(pid + 1000, untouched), procNotFound);
    EXPECT_EQ(untouched.lowLongOfPSN, 7u);

    EXPECT_EQ(SetFrontProcess(psn), noErr);
    EXPECT_EQ(SetFrontProcessWithOptions(psn, kSetFrontProcessFrontWindowOnly), noErr);
    ASSERT_EQ(desktop.frontRequests().size(), 2u);
    EXPECT_EQ(desktop.frontRequests()[0].pid, pid);
    EXPECT_EQ(desktop.frontRequests()[0].options, 0u);
    EXPECT_EQ(desktop.frontRequests()[1].options, kSetFrontProcessFrontWindowOnly);
}

TEST_F(PlatformFacadeTest, ScreensCountFromTheBottomOfTheMainOneAndBackendsFromItsTop) {
    const std::vector<Rect> frames{{{0, 0}, {1440, 900}}, {{1440, 0}, {1920, 1200}}, {{0, -768}, {1024, 768}}};
    // The first frame is the main screen, and its height of 900 turns the others over: the top is
    // 900 - (y + height). The second gives 900 - 1200 = -300, the third 900 - (-768 + 768) = 900.
    desktop.setScreens(frames);
    const std::vector<Rect> fromTop = desktop.screens();
    EXPECT_EQ(fromTop, (std::vector<Rect>{{{0, 0}, {1440, 900}}, {{1440, -300}, {1920, 1200}}, {{0, 900}, {1024, 768}}}));
    std::vector<Rect> seen;
    for (const NSScreen& s : NSScreen::screens()) seen.push_back(s.frame);
    EXPECT_EQ(seen, frames);
    EXPECT_EQ(NSScreen::mainScreen().frame, frames.front());

    desktop.setScreens({});
    EXPECT_TRUE(NSScreen::screens().empty());
    // With no screens, mainScreen still answers, with an empty frame.
    EXPECT_EQ(NSScreen::mainScreen().frame, Rect{});
}

TEST_F(PlatformFacadeTest, LaunchesAndTerminationsCarryIdentityAndProcessWhereKnown) {
    using Info = std::map<std::string, std::string>;
    std::vector<std::pair<std::string, Info>> heard;
    auto record = [&](const NSNotification& n) { heard.emplace_back(n.name, n.userInfo); };
    NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidLaunchApplicationNotification, record);
    NSWorkspace::sharedWorkspace().addObserver(NSWorkspaceDidTerminateApplicationNotification, record);
    // Neither launching nor quitting may reach this one; a stray call would add an entry to heard.
    NSWorkspace::sharedWorkspace().addObserver("NSWorkspaceDidWakeNotification", record);
    memory::MemoryApplication& editor = desktop.launchApplication("org.example.Editor", "Editor");
    // Launching alone sends nothing; the announcement does. Quitting, in contrast, notifies by
    // itself.
    desktop.announceLaunch(editor);
    // An empty bundle identifier must lead to a missing key, not to an empty value.
    memory::MemoryApplication& nameless = desktop.launchApplication("", "Nameless");
    desktop.announceLaunch(nameless);
    desktop.quitApplication(editor);
    const std::string pid = std::to_string(editor.pid);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, Info>>{
                         {NSWorkspaceDidLaunchApplicationNotification,
                          {{NSApplicationBundleIdentifierKey, "org.example.Editor"}, {NSApplicationProcessIdentifierKey, pid}}},
                         {NSWorkspaceDidLaunchApplicationNotification,
                          {{NSApplicationProcessIdentifierKey, std::to_string(nameless.pid)}}},
                         {NSWorkspaceDidTerminateApplicationNotification,
                          {{NSApplicationBundleIdentifierKey, "org.example.Editor"}, {NSApplicationProcessIdentifierKey, pid}}},
                     }));
}

TEST_F(PlatformFacadeTest, ActiveApplicationIsDescribedInTheWorkspacesKeys) {
    EXPECT_TRUE(NSWorkspace::sharedWorkspace().activeApplication().empty());
    const pid_t pid = desktop.launchApplication("org.example.Editor", "Editor").pid;
    desktop.setActiveApplication(pid);
    auto info = NSWorkspace::sharedWorkspace().activeApplication();
    EXPECT_EQ(info["NSApplicationProcessIdentifier"], Value(int64_t{pid}));
    EXPECT_EQ(info["NSApplicationBundleIdentifier"], Value("org.example.Editor"));
    // No application was launched with this process number, so the bundle identifier has to be
    // left out; one entry remains.
    desktop.setActiveApplication(pid + 50);
    info = NSWorkspace::sharedWorkspace().activeApplication();
    EXPECT_EQ(info.size(), 1u) << "an unknown process has no identity";
}

}  // namespace
}  // namespace vantorel
