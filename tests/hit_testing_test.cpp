/*
 * Checks clicks, actions, window raising and hit-testing against an in-memory desktop that records
 * posted events, sleeps and front requests. One fixture lays out two overlapping windows, and
 * which() turns a found element into a name the expectations can compare. The recorded lists grow
 * through a test, so the loops that index into them note the size before a call and look only at
 * what it added. The system-wide element is a global that outlives a single test, so the fixture
 * clears it before and after each one. The tests for a process that cannot come forward share one
 * table of failures, each played on an application of its own.
 */
#include "ui_element/hit_testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility.h"
#include "test_support.h"

namespace vantorel {
namespace {

using memory::MemoryApplication;
using memory::MemoryDesktop;
using memory::MemoryNode;

// Two applications: an editor window with a button, and a viewer window,
// launched later, that lies over the editor's bottom-right corner.
class HitTestingTest : public testing::DesktopTest {
protected:
    // Starts from an empty handle, because the tests of lazy creation need to see the system-wide
    // element absent before their first call.
    void SetUp() override { _systemWideElement = AXUIElement(); }
    void TearDown() override {
        // Both the global and a focused-window attribute can still hold an element handle after
        // the test body. They must be let go before the count below, or it would report handles
        // that did not leak.
        _systemWideElement = AXUIElement();
        editor.element->unset(kAXFocusedWindowAttribute);
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
    }

    // Which known node `found` is, for readable failures.
    std::string which(const std::optional<AXUIElement>& found) {
        // Distinguishes no result from an element that is not in the list, so a failed expectation
        // shows whether nothing or the wrong thing was found.
        if (!found) return "none";
        // Each node is turned into a fresh element and compared by equality, so a match means the
        // same node and not the same handle. A test that adds nodes of its own must append them to
        // the list to see their names.
        for (const auto& [name, node] : named)
            if (*found == desktop.element(*node)) return name;
        return "another element";
    }

    // The members below are initialised in this order and build on each other: the window needs
    // the editor, the button needs the window. The editor is launched before the viewer, which
    // decides who lies on top.
    MemoryApplication& editor = desktop.launchApplication("com.example.Editor", "Editor");
    MemoryNode& window = editor.element->addChild(kAXWindowRole).frame(0, 0, 400, 300).addAction(kAXRaiseAction);
    MemoryNode& button = window.addChild("AXButton").frame(10, 10, 80, 20).addAction("AXPress");
    MemoryApplication& viewer = desktop.launchApplication("com.example.Viewer", "Viewer");
    // Spans x 300 to 500 and y 200 to 400, so it overlaps the editor window where x is 300 to 400
    // and y is 200 to 300. It has no raise action, and the test of a failed raise depends on that.
    MemoryNode& viewerWindow = viewer.element->addChild(kAXWindowRole).frame(300, 200, 200, 200);
    std::vector<std::pair<std::string, MemoryNode*>> named{
        {"button", &button}, {"editor window", &window}, {"viewer window", &viewerWindow}};
};

// Ways the element's process cannot be brought forward, each on a fresh
// application, with the status of the step that failed.
struct ProcessFailure {
    const char* name;
    // Receives the desktop, the application and the node, since each failure is set on a different
    // one of the three.
    std::function<void(MemoryDesktop&, MemoryApplication&, MemoryNode&)> arrange;
    // What activateUIElementProcess passes on. performAction and bringAXWindowToFront turn the
    // same failures into -1.
    OSStatus status;
};
// The first two failures stay with the application they were arranged on, but the refused front
// request is set on the whole desktop. A loop over this table therefore has to lift it after each
// case.
const ProcessFailure kProcessFailures[] = {
    {"pid unreadable", [](MemoryDesktop&, MemoryApplication&, MemoryNode& n) { n.failPid(AXError::cannotComplete); },
     code(AXError::cannotComplete)},
    {"process gone", [](MemoryDesktop& d, MemoryApplication& a, MemoryNode&) { d.quitApplication(a); },
     procNotFound},
    {"front refused", [](MemoryDesktop& d, MemoryApplication&, MemoryNode&) { d.failSetFrontProcess(noWindowManagerErr); },
     noWindowManagerErr},
};

// --- mouseClick

TEST_F(HitTestingTest, MouseClickPicksEventsAndButtonByExactName) {
    struct Case {
        const char* button;
        CGEventType press, release;
        CGMouseButton mouseButton;
    };
    // Only the exact words "right" and "middle" choose another button. "Right" with a capital, the
    // empty string and unknown words fall back to the left button.
    const Case cases[] = {
        {"right", CGEventType::rightMouseDown, CGEventType::rightMouseUp, CGMouseButton::right},
        {"Right", CGEventType::leftMouseDown, CGEventType::leftMouseUp, CGMouseButton::left},
        {"middle", CGEventType::otherMouseDown, CGEventType::otherMouseUp, CGMouseButton::center},
        {"", CGEventType::leftMouseDown, CGEventType::leftMouseUp, CGMouseButton::left},
        {"left", CGEventType::leftMouseDown, CGEventType::leftMouseUp, CGMouseButton::left},
        {"other", CGEventType::leftMouseDown, CGEventType::leftMouseUp, CGMouseButton::left},
    };
    for (const Case& c : cases) {
        // Events of earlier cases stay in the list, so this size is the index of the press the
        // next call posts, and the release follows at the next index.
        const size_t before = desktop.postedEvents().size();
        EXPECT_EQ(mouseClick(c.button, 1, "", 12.5f, 7.25f, 0), 0) << c.button;
        // Must stop the test on failure, because the two references below index into the list.
        ASSERT_EQ(desktop.postedEvents().size(), before + 2) << c.button;
        const CGEvent& press = desktop.postedEvents()[before];
        const CGEvent& release = desktop.postedEvents()[before + 1];
        EXPECT_EQ(press.type, c.press) << c.button;
        EXPECT_EQ(release.type, c.release) << c.button;
        for (const CGEvent* e : {&press, &release}) {
            EXPECT_EQ(e->button, c.mouseButton) << c.button;
            // The coordinates go in as floats and come back as doubles. 12.5 and 7.25 are exact in
            // binary, so plain equality holds.
            EXPECT_EQ(e->location, (Point{12.5, 7.25})) << c.button;
        }
    }
}

TEST_F(HitTestingTest, MouseClickSetsTheFlagsOfWordsFoundAnywhere) {
    struct Case {
        const char* modifiers;
        CGEventFlags flags;
    };
    // Words are found as substrings and without regard to case or separators: "SHIFTCOMMAND" gives
    // two flags, and "controller" counts as control because it contains it. Short forms such as
    // "ctrl", "alt" and "cmd" contain none of the four words and give no flag.
    const Case cases[] = {
        {"Command+Shift", kCGEventFlagMaskCommand | kCGEventFlagMaskShift},
        {"ctrl", 0},
        {"alt", 0},
        {"cmd", 0},
        {"controller", kCGEventFlagMaskControl},
        {"option", kCGEventFlagMaskAlternate},
        {"SHIFTCOMMAND", kCGEventFlagMaskCommand | kCGEventFlagMaskShift},
        {"control option shift command",
         kCGEventFlagMaskControl | kCGEventFlagMaskAlternate | kCGEventFlagMaskShift | kCGEventFlagMaskCommand},
        {"", 0},
    };
    for (const Case& c : cases) {
        const size_t before = desktop.postedEvents().size();
        mouseClick("left", 1, c.modifiers, 5, 5, 0);
        ASSERT_EQ(desktop.postedEvents().size(), before + 2) << c.modifiers;
        EXPECT_EQ(desktop.postedEvents()[before].flags, c.flags) << c.modifiers;
        // The modifiers belong to the press alone; the release carries no flags even when the
        // press had several.
        EXPECT_EQ(desktop.postedEvents()[before + 1].flags, 0u) << c.modifiers;
    }
}

TEST_F(HitTestingTest, MouseClickMarksOnlyThePressAndPausesOnceBetween) {
    struct Case {
        int32_t clickState;
        float pause;
    };
    // The pauses are exact in binary, so they survive the change from float to double. The zero
    // pause shows that a sleep is still requested, and -1 shows that the click state is widened
    // with its sign.
    const Case cases[] = {{2, 0.0f}, {3, 0.25f}, {-1, 1.5f}};
    for (const Case& c : cases) {
        const size_t events = desktop.postedEvents().size();
        const size_t sleeps = desktop.sleeps().size();
        EXPECT_EQ(mouseClick("right", c.clickState, "command", 40, 50, c.pause), 0);
        ASSERT_EQ(desktop.postedEvents().size(), events + 2) << c.clickState;
        const CGEvent& press = desktop.postedEvents()[events];
        const CGEvent& release = desktop.postedEvents()[events + 1];
        EXPECT_EQ(press.clickState, int64_t{c.clickState});
        EXPECT_EQ(press.flags, kCGEventFlagMaskCommand);
        // A fresh event's defaults: nothing of the press carried over.
        EXPECT_EQ(release.clickState, CGEvent{}.clickState) << c.clickState;
        EXPECT_EQ(release.flags, CGEvent{}.flags) << c.clickState;
        // One new sleep per click is expected, whatever its length; a second pause after the
        // release would make this fail.
        ASSERT_EQ(desktop.sleeps().size(), sleeps + 1) << c.clickState;
        EXPECT_EQ(desktop.sleeps().back(), double{c.pause});
    }
}

// --- activateUIElementProcess and performAction

TEST_F(HitTestingTest, PerformActionBringsTheProcessForwardAndRefusesClickActions) {
    struct Case {
        const char* action;
        int32_t result;
        bool performed;
    };
    // Refusal goes by the lower-case prefix "click", so "clickTwice" and "click" give -1 while
    // "Click" is performed. "AXShowMenu" passes that check but is not offered by the button, so
    // the status of the failed action comes back instead of -1.
    const Case cases[] = {
        {"AXPress", 0, true},
        {"clickTwice", -1, false},
        {"click", -1, false},
        {"Click", 0, true},  // the prefix is case-sensitive
        {"AXShowMenu", code(AXError::actionUnsupported), false},
    };
    for (const Case& c : cases) {
        // A new button for each case keeps its list of performed actions free of earlier ones. It
        // offers the click actions too, so that their -1 can only come from performAction and not
        // from a missing action.
        MemoryNode& target =
            window.addChild("AXButton").addAction("AXPress").addAction("clickTwice").addAction("click").addAction("Click");
        const size_t fronts = desktop.frontRequests().size();
        EXPECT_EQ(performAction(desktop.element(target), c.action), c.result) << c.action;
        EXPECT_EQ(target.performedActions(), c.performed ? std::vector<std::string>{c.action} : std::vector<std::string>{})
            << c.action;
        // Holds for the refused and failing actions as well: the process is brought forward before
        // the action is looked at.
        ASSERT_EQ(desktop.frontRequests().size(), fronts + 1) << c.action;
        EXPECT_EQ(desktop.frontRequests().back().pid, editor.pid);
        EXPECT_EQ(desktop.frontRequests().back().options, 0u) << "all windows";
    }
}

TEST_F(HitTestingTest, ActivateUIElementProcessBringsAllWindowsForwardAndPerformsNothing) {
    // The same step that performAction takes first, here on its own, so the button must have
    // performed nothing afterwards.
    EXPECT_EQ(activateUIElementProcess(desktop.element(button)), noErr);
    ASSERT_EQ(desktop.frontRequests().size(), 1u);
    EXPECT_EQ(desktop.frontRequests()[0].pid, editor.pid);
    EXPECT_EQ(desktop.frontRequests()[0].options, 0u);
    EXPECT_TRUE(button.performedActions().empty());
}

TEST_F(HitTestingTest, ProcessThatCannotComeForwardStopsActivationAndAction) {
    for (const ProcessFailure& f : kProcessFailures) {
        // A fresh application per failure, because one with an unreadable pid or a process that
        // has quit cannot serve the next case.
        MemoryApplication& app = desktop.launchApplication("com.example.Other", f.name);
        MemoryNode& target = app.element->addChild("AXButton").addAction("AXPress");
        f.arrange(desktop, app, target);
        const AXUIElement element = desktop.element(target);
        EXPECT_EQ(activateUIElementProcess(element), f.status) << f.name;
        // The precise status is lost here: whichever step failed, performAction answers -1 and
        // does not try the action, although the button offers it.
        EXPECT_EQ(performAction(element, "AXPress"), -1) << f.name;
        EXPECT_TRUE(target.performedActions().empty()) << f.name;
        // A refused front request is not recorded either, so the list stays empty through the
        // whole loop.
        EXPECT_TRUE(desktop.frontRequests().empty()) << f.name;
        // Lifts the desktop-wide refusal, which would otherwise reach into later cases if the
        // table grew or changed order.
        desktop.failSetFrontProcess(std::nullopt);
    }
}

// --- bringAXWindowToFront

TEST_F(HitTestingTest, BringAXWindowToFrontRaisesThenBringsOnlyThatWindow) {
    EXPECT_EQ(bringAXWindowToFront(desktop.element(window)), 0);
    EXPECT_EQ(window.performedActions(), std::vector<std::string>{kAXRaiseAction});
    ASSERT_EQ(desktop.frontRequests().size(), 1u);
    EXPECT_EQ(desktop.frontRequests()[0].pid, editor.pid);
    // Unlike activation for an action, which asks with options 0 for all windows, this brings only
    // the front window, the one just raised.
    EXPECT_EQ(desktop.frontRequests()[0].options, kSetFrontProcessFrontWindowOnly);
}

TEST_F(HitTestingTest, BringAXWindowToFrontPassesOnAFailedRaiseAndLeavesTheProcess) {
    // The viewer window offers no raise action, so the raise fails. Its status is returned as it
    // is, and no front request may follow.
    EXPECT_EQ(bringAXWindowToFront(desktop.element(viewerWindow)), code(AXError::actionUnsupported));
    EXPECT_TRUE(desktop.frontRequests().empty());
}

TEST_F(HitTestingTest, BringAXWindowToFrontGivesMinusOneWhenTheProcessCannotComeForward) {
    for (const ProcessFailure& f : kProcessFailures) {
        MemoryApplication& app = desktop.launchApplication("com.example.Other", f.name);
        MemoryNode& target = app.element->addChild(kAXWindowRole).addAction(kAXRaiseAction);
        f.arrange(desktop, app, target);
        EXPECT_EQ(bringAXWindowToFront(desktop.element(target)), -1) << f.name;
        // The raise has already happened when the process fails to come forward, and it is not
        // undone. Together with the failed-raise test this fixes the order of the two steps.
        EXPECT_EQ(target.performedActions(), std::vector<std::string>{kAXRaiseAction}) << f.name;
        EXPECT_TRUE(desktop.frontRequests().empty()) << f.name;
        desktop.failSetFrontProcess(std::nullopt);
    }
}

// --- the system-wide element and hit-testing

TEST_F(HitTestingTest, CopyUIElementAtXYMakesTheSystemWideElementOnceAndKeepsIt) {
    // A precondition: with the global already set, the next call could not show that it creates
    // the element itself.
    ASSERT_FALSE(_systemWideElement);
    EXPECT_EQ(which(copyUIElementAtXY(20, 15)), "button");
    ASSERT_TRUE(_systemWideElement);
    const AXUIElement first = _systemWideElement;
    EXPECT_EQ(which(copyUIElementAtXY(200, 100)), "editor window");
    // With an element in place, neither the setter nor the timeout call may exchange it for a
    // different one.
    set_systemWideElement();
    setAXUIElementSetMessagingTimeout(2);
    EXPECT_TRUE(_systemWideElement == first);
}

TEST_F(HitTestingTest, CopyUIElementAtXYFindsTheDeepestElementOfTheTopmostApplication) {
    struct Case {
        float x, y;
        const char* expected;
    };
    // The points probe the edges of the layout. At 299.5 the point lies just left of the viewer's
    // edge at 300, so the editor answers; (450, 150) is right of the editor and above the viewer,
    // so nothing does.
    const Case cases[] = {
        {20, 15, "button"},
        {200, 100, "editor window"},
        {350, 250, "viewer window"},  // launched later, so on top
        {299.5f, 250, "editor window"},
        {450, 150, "none"},
        {-1, -1, "none"},
    };
    for (const Case& c : cases) EXPECT_EQ(which(copyUIElementAtXY(c.x, c.y)), c.expected) << c.x << "," << c.y;
}

TEST_F(HitTestingTest, SystemWideElementIsMadeBySetterAndTimeout) {
    set_systemWideElement();
    EXPECT_TRUE(_systemWideElement);

    struct Case {
        float seconds;
        AXError result;
    };
    // A negative timeout is refused with illegalArgument, yet the element has been made by then
    // and remains.
    const Case cases[] = {{1.5f, AXError::success}, {-1, AXError::illegalArgument}};
    for (const Case& c : cases) {
        // Cleared in each round, so that the timeout call has to make the element again.
        _systemWideElement = AXUIElement();
        EXPECT_EQ(setAXUIElementSetMessagingTimeout(c.seconds), c.result) << c.seconds;
        EXPECT_TRUE(_systemWideElement) << c.seconds;
    }
}

TEST_F(HitTestingTest, CopyUIElementAtXYWithUIElementAsksOnlyAnExistingSystemWideElement) {
    // The point lies on the button, so "none" comes from the absent system-wide element. Unlike
    // copyUIElementAtXY, this call does not create it.
    EXPECT_EQ(which(copyUIElementAtXYWithUIElement(20, 15)), "none");
    EXPECT_FALSE(_systemWideElement);
    set_systemWideElement();
    EXPECT_EQ(which(copyUIElementAtXYWithUIElement(20, 15)), "button");
    EXPECT_EQ(which(copyUIElementAtXYWithUIElement(350, 250)), "viewer window");
}

TEST_F(HitTestingTest, CopyUIElementAtMouseHitTestsThePointerLocation) {
    struct Case {
        std::optional<Point> mouse;
        const char* expected;
    };
    const Case cases[] = {
        {Point{20.5, 15.25}, "button"},
        {Point{350, 250}, "viewer window"},
        {Point{450, 150}, "none"},
        {std::nullopt, "none"},  // no event can be made
    };
    for (const Case& c : cases) {
        desktop.setMouseLocation(c.mouse);
        EXPECT_EQ(which(copyUIElementAtMouse()), c.expected) << (c.mouse ? c.mouse->x : -1);
    }
}

TEST_F(HitTestingTest, CopyUIElementAtXYByWithBundleIdentifierHitTestsOneApplication) {
    struct Case {
        const char* bundleId;
        float x, y;
        const char* expected;
    };
    // The first point lies in the overlap, where a system-wide search gives the viewer window.
    // Asking the editor alone ignores what covers it. An application that is not running gives no
    // element.
    const Case cases[] = {
        {"com.example.Editor", 350, 250, "editor window"},  // beneath the viewer
        {"com.example.Editor", 20, 15, "button"},
        {"com.example.Viewer", 20, 15, "none"},
        {"com.example.Missing", 20, 15, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(which(copyUIElementAtXYByWithBundleIdentifier(c.bundleId, c.x, c.y)), c.expected)
            << c.bundleId << " " << c.x << "," << c.y;
}

TEST_F(HitTestingTest, CopyUIElementAtXYByWithBundleIdentifierTakesTheFirstRunningInstance) {
    MemoryApplication& second = desktop.launchApplication("com.example.Editor", "Editor");
    // The same frame as the first editor window, so the point (200, 100) lies in both and only the
    // choice of instance decides the result.
    MemoryNode& secondWindow = second.element->addChild(kAXWindowRole).frame(0, 0, 400, 300);
    named.emplace_back("second editor window", &secondWindow);

    EXPECT_EQ(which(copyUIElementAtXYByWithBundleIdentifier("com.example.Editor", 200, 100)), "editor window");
    desktop.quitApplication(editor);
    EXPECT_EQ(which(copyUIElementAtXYByWithBundleIdentifier("com.example.Editor", 200, 100)), "second editor window");
    desktop.quitApplication(second);
    EXPECT_EQ(which(copyUIElementAtXYByWithBundleIdentifier("com.example.Editor", 200, 100)), "none");
}

// --- copyActiveApplicatoinsActiveWindowUIElement

TEST_F(HitTestingTest, ActiveWindowIsTheFocusedWindowOfTheActiveApplication) {
    // A second window of the editor, so that returning just the application's first window would
    // show up as "editor window".
    MemoryNode& focused = editor.element->addChild(kAXWindowRole);
    named.emplace_back("focused window", &focused);
    // The stored value holds an element handle until the attribute is unset, which TearDown does
    // before it counts.
    editor.element->set(kAXFocusedWindowAttribute, Value(desktop.element(focused)));

    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* expected;
    };
    // The cases share one desktop and depend on their order. The failed read lasts until the next
    // case restores it, and the viewer must be tried without a focused window before the last case
    // gives it a value of the wrong type.
    const Case cases[] = {
        {"editor active", [&] { desktop.setActiveApplication(editor.pid); }, "focused window"},
        {"none active", [&] { desktop.setActiveApplication(std::nullopt); }, "none"},
        {"no focused window", [&] { desktop.setActiveApplication(viewer.pid); }, "none"},
        {"unknown process", [&] { desktop.setActiveApplication(9999); }, "none"},
        {"read fails",
         [&] {
             desktop.setActiveApplication(editor.pid);
             editor.element->failRead(kAXFocusedWindowAttribute);
         },
         "none"},
        {"not an element",
         [&] {
             editor.element->restoreReads();
             viewer.element->set(kAXFocusedWindowAttribute, Value("Main"));
             desktop.setActiveApplication(viewer.pid);
         },
         "none"},
    };
    for (const Case& c : cases) {
        c.arrange();
        EXPECT_EQ(which(copyActiveApplicatoinsActiveWindowUIElement()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vantorel
