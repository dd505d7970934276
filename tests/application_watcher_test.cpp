// From the served application's launch to a recorded search, on the
// in-memory desktop.
#include "app/application_watcher.h"

#include <gtest/gtest.h>

#include "app/search_field_delegate.h"
#include "app/vantorel_app_delegate.h"
#include "platform/run_loop.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using testing::ServedWindow;

// The real history behind the handler; menu requests are only counted here.
class ChainDelegate : public SearchFieldDelegate {
public:
    // Returned by reference to an optional: tests swap or clear the pattern between notifications,
    // and an empty optional means there is no pattern to match.
    const std::optional<std::string>& triggerPattern() const override { return showMenuString; }
    void showHistoryMenuWithX(int32_t, int32_t, int32_t, ApplicationWatcher&) override { ++menus; }
    void addHistory(const std::string& text) override { history.addHistory(text); }
    std::optional<std::string> showMenuString = "^\\?$";
    // A complete application delegate that is never launched; it serves only as the history store,
    // so entries pass through its real filtering and limit.
    VantorelAppDelegate history;
    int menus = 0;
};

class WatcherTest : public testing::DesktopTest {
protected:
    // The history is loaded before any notification can arrive. The workspace observer is what
    // carries announceLaunch() to the watcher; launchApplication() by itself is not relied on to
    // reach it.
    void SetUp() override {
        desktop.setLocalizedString("NG Pattern", "^\\s+$");
        delegate.history.loadHistory();
        NSWorkspace::sharedWorkspace().addObserver(
            NSWorkspaceDidLaunchApplicationNotification,
            [this](const NSNotification& n) { watcher.didLaunchApplication(n); });
    }
    // The observer and the remembered field must be released before the counts are taken, because
    // the watcher itself still lives at this point and sfElement holds an element handle of its
    // own.
    void TearDown() override {
        watcher.removeAXObserverCallback();
        watcher.sfElement = AXUIElement();
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
        EXPECT_EQ(desktop.liveObservers(), 0);
    }

    // Kept out of SetUp so that each test can first decide what is already running and which
    // windows exist when the watcher looks for them.
    void attach() { watcher.setup_axObserverCallback(); }
    memory::MemoryApplication& launchServed() { return desktop.launchApplication(kServedApplicationBundleIdentifier, "Served"); }

    // Types `text` and commits it as the served application does.
    void search(memory::MemoryNode& field, const std::string& text) {
        // Two changes make a recorded search: first the text with the caret behind it, then the
        // same text wholly selected. For "alpha" the ranges are {5, 0} and {0, 5}. The selection
        // covering the whole text is what sets a commit apart from typing.
        testing::typeInto(field, text, {static_cast<int64_t>(text.size()), 0});
        desktop.postNotification(field, kAXValueChangedNotification);
        testing::typeInto(field, text, {0, static_cast<int64_t>(text.size())});
        desktop.postNotification(field, kAXValueChangedNotification);
    }
    // Types `text` with the caret at its end, as each keystroke leaves it.
    void type(memory::MemoryNode& field, const std::string& text) {
        // For "?" the selection is {1, 0}, an empty range at the end, so the change can trigger
        // the menu but is not a commit.
        testing::typeInto(field, text, {static_cast<int64_t>(text.size()), 0});
        desktop.postNotification(field, kAXValueChangedNotification);
    }
    // Newest entry first, which is why the tests look at front() for the latest search.
    const Entries& history() const { return delegate.history.historyArray().entries(); }

    // Declared before the watcher, which is built with a reference to it. Members are destroyed in
    // reverse order, so the delegate outlives its watcher.
    ChainDelegate delegate;
    ApplicationWatcher watcher{delegate};
};

TEST_F(WatcherTest, AttachesWhenTheServedApplicationLaunchesLater) {
    attach();
    // Attaching while the served application is not running is an ordinary state: pid stays -1,
    // there is no observer and nothing is logged.
    EXPECT_EQ(watcher.pid, -1);
    EXPECT_FALSE(watcher.observer);
    EXPECT_TRUE(desktop.logLines().empty());

    auto& app = launchServed();
    ServedWindow first = testing::addServedWindow(app, "One");
    ServedWindow second = testing::addServedWindow(app, "Two");
    // Both windows exist before the launch is announced, so a single attachment has to register
    // the fields of both.
    desktop.announceLaunch(app);
    EXPECT_EQ(watcher.pid, app.pid);

    search(*first.field, "alpha");
    search(*second.field, "beta");
    EXPECT_EQ(history(), (Entries{"beta", "alpha"}));

    // A window created afterwards is registered on its notification.
    ServedWindow third = testing::addServedWindow(app, "Three");
    // The notification names the new window as its subject, and the watcher takes the field from
    // that window without searching the others again.
    desktop.postNotification(*app.element, kAXWindowCreatedNotification, third.window);
    search(*third.field, "gamma");
    EXPECT_EQ(history().front(), "gamma");
}

TEST_F(WatcherTest, RelaunchReplacesTheObserver) {
    auto& old = launchServed();
    ServedWindow oldWindow = testing::addServedWindow(old);
    attach();
    search(*oldWindow.field, "before");

    desktop.quitApplication(old);
    auto& fresh = launchServed();
    ServedWindow freshWindow = testing::addServedWindow(fresh);
    desktop.announceLaunch(fresh);
    EXPECT_EQ(watcher.pid, fresh.pid);
    // Replacing must release as well as create: with the old observer still held the count would
    // be 2.
    EXPECT_EQ(desktop.liveObservers(), 1) << "the old observer is released";

    // The old window still receives a change, but its observer is gone, so this text must not
    // reach the history.
    search(*oldWindow.field, "from the dead");
    search(*freshWindow.field, "after");
    EXPECT_EQ(history(), (Entries{"after", "before"}));
}

TEST_F(WatcherTest, OnlyTheFirstInstanceIsWatched) {
    auto& first = launchServed();
    auto& second = launchServed();
    ServedWindow a = testing::addServedWindow(first);
    ServedWindow b = testing::addServedWindow(second);
    attach();
    // With two instances running, the one launched first is taken. The search in the second is
    // made first below, so an entry from it would show up in the list.
    EXPECT_EQ(watcher.pid, first.pid);
    search(*b.field, "second");
    search(*a.field, "first");
    EXPECT_EQ(history(), Entries{"first"});
}

// Each notification comes back to the watcher that registered for it, with
// that watcher's latch and owner, however many watch the same field.
TEST_F(WatcherTest, WatchersKeepTheirOwnDeliveriesAndLatches) {
    auto& app = launchServed();
    ServedWindow w = testing::addServedWindow(app);
    // A second owner with a history and a menu count of its own, so a delivery that went to the
    // wrong watcher would show up in one count or list and be missing from the other.
    ChainDelegate otherOwner;
    ApplicationWatcher other{otherOwner};
    attach();
    other.setup_axObserverCallback();
    EXPECT_EQ(desktop.liveObservers(), 2);

    search(*w.field, "both");
    EXPECT_EQ(history(), Entries{"both"});
    EXPECT_EQ(otherOwner.history.historyArray().entries(), Entries{"both"});

    // Both latches are open now: close one by hand, then the other.
    auto type = [&](const std::string& text) {
        testing::typeInto(*w.field, text, {static_cast<int64_t>(text.size()), 0});
        desktop.postNotification(*w.field, kAXValueChangedNotification);
    };
    // Closing one latch by hand makes the two watchers differ, so the same "?" must open a menu
    // for one owner and not for the other.
    watcher.canShowMenu = false;
    type("?");
    EXPECT_EQ(delegate.menus, 0) << "a closed latch of its own";
    EXPECT_EQ(otherOwner.menus, 1);
    // The field is remembered when the menu is shown, so the watcher with the closed latch still
    // has none.
    EXPECT_FALSE(watcher.sfElement);
    EXPECT_EQ(other.sfElement, desktop.element(*w.field));

    // Text that does not match the trigger opens both latches again. The other watcher's is then
    // closed by hand, which reverses the roles for the next "?".
    type("x");
    other.canShowMenu = false;
    type("?");
    EXPECT_EQ(delegate.menus, 1);
    EXPECT_EQ(otherOwner.menus, 1) << "a closed latch of its own";
    EXPECT_EQ(watcher.sfElement, desktop.element(*w.field));

    // Detaching one watcher must leave the other's registration for the same field working.
    other.removeAXObserverCallback();
    search(*w.field, "one");
    EXPECT_EQ(history().front(), "one");
    EXPECT_EQ(otherOwner.history.historyArray().entries(), Entries{"both"}) << "detached";
}

TEST_F(WatcherTest, OtherLaunchesChangeNothing) {
    auto& app = launchServed();
    ServedWindow w = testing::addServedWindow(app);
    attach();
    const AXObserver before = watcher.observer;
    desktop.announceLaunch(desktop.launchApplication("com.example.Other", "Other"));
    // An identifier in all-lowercase letters does not count as the served application's either, so
    // neither launch may touch the observer or the pid.
    desktop.announceLaunch(desktop.launchApplication("com.evernote.evernote", "Lowercase"));
    EXPECT_EQ(watcher.observer, before);
    EXPECT_EQ(watcher.pid, app.pid);
    search(*w.field, "still");
    EXPECT_EQ(history(), Entries{"still"});
}

TEST_F(WatcherTest, ObserverCreationFailureIsLoggedOnce) {
    auto& app = launchServed();
    testing::addServedWindow(app);
    // The failure is set up before attaching. The pid is recorded even so, while the observer and
    // the application element stay empty; the logged -25204 is the numeric value of
    // cannotComplete.
    desktop.failObserverCreate(AXError::cannotComplete);
    attach();
    EXPECT_EQ(watcher.pid, app.pid);
    EXPECT_FALSE(watcher.observer);
    EXPECT_FALSE(watcher.appElement);
    EXPECT_EQ(desktop.logLines(), std::vector<std::string>{"AXObserverCreate Error -25204"});
}

TEST_F(WatcherTest, NotificationsWaitWhileTheMenuTracks) {
    auto& app = launchServed();
    ServedWindow w = testing::addServedWindow(app);
    attach();
    // While the loop is in event tracking mode the notifications are held. They are delivered on
    // the change back to the default mode, and the two held changes still make one entry.
    desktop.setRunLoopMode(NSEventTrackingRunLoopMode);
    search(*w.field, "held");
    EXPECT_TRUE(history().empty());
    desktop.setRunLoopMode(kCFRunLoopDefaultMode);
    EXPECT_EQ(history(), Entries{"held"});
}

TEST_F(WatcherTest, WindowWhoseToolbarComesLaterIsNotLookedAtAgain) {
    auto& app = launchServed();
    attach();
    auto& window = app.element->addChild(kAXWindowRole);
    // The window is announced while it has no toolbar, so nothing in it can be registered. Adding
    // the field later sends no window notification, and the watcher does not come back by itself.
    desktop.postNotification(*app.element, kAXWindowCreatedNotification, &window);
    auto& field = window.addChild(kAXToolbarRole).addChild(kAXGroupRole).addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
    search(field, "missed");
    EXPECT_TRUE(history().empty());
}

TEST_F(WatcherTest, NoLeaksAcrossAttachDetachReattach) {
    auto& app = launchServed();
    ServedWindow w = testing::addServedWindow(app);
    for (int round = 0; round < 3; ++round) {
        attach();
        search(*w.field, "round " + std::to_string(round));
        watcher.removeAXObserverCallback();
        // The counts are checked inside the loop, so a handle lost in the first round fails there
        // and is not hidden by later rounds.
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "round " << round;
        EXPECT_EQ(desktop.liveObservers(), 0);
    }
    EXPECT_EQ(history().size(), 3u);
}

// The first trigger typed into a field needs no change before it: what the
// field holds when the watcher first takes it decides the latch.
struct FirstSightCase {
    // The name doubles as the test's parameter name, so it has to consist of letters, digits or
    // underscores and be unique in the suite.
    const char* name;
    std::optional<std::string> held;  // nothing: the field's value cannot be read
    bool windowComesLater;            // taken on its window's creation, not at attachment
    bool patternAtAttachment;
    int menus;                        // after one change to "?"
};
// Without this overload GoogleTest would print the raw bytes of the struct in failure messages.
void PrintTo(const FirstSightCase& c, std::ostream* os) { *os << c.name; }

class FirstSightTest : public WatcherTest, public ::testing::WithParamInterface<FirstSightCase> {};

TEST_P(FirstSightTest, FirstTriggerOpensTheMenuUnlessTheFieldHeldOne) {
    const FirstSightCase& c = GetParam();
    auto& app = launchServed();
    // Its pointers stay null until addWindow runs. The lambda holds it by reference, so the window
    // made early or late is the one used below.
    ServedWindow w{};
    auto addWindow = [&] {
        w = testing::addServedWindow(app);
        if (c.held) w.field->set(kAXValueAttribute, *c.held); else w.field->failRead(kAXValueAttribute);
    };
    if (!c.windowComesLater) addWindow();
    // With no pattern at the first look, the watcher cannot tell whether the field's content is a
    // trigger.
    if (!c.patternAtAttachment) delegate.showMenuString.reset();
    attach();
    if (c.windowComesLater) {
        addWindow();
        desktop.postNotification(*app.element, kAXWindowCreatedNotification, w.window);
    }
    ASSERT_EQ(watcher.watchedFields().size(), 1u);
    // The pattern and readable values are put back only after the field has been taken. From here
    // on, the cases differ solely in how that first look left the latch.
    delegate.showMenuString = "^\\?$";
    w.field->restoreReads();

    // For "Empty" the latch is open and the count goes 1, 1, 2 over the checks below. For
    // "HoldingTheTrigger" it is closed and the count goes 0, 0, 1, because typing "a" is the first
    // change that opens it.
    type(*w.field, "?");
    EXPECT_EQ(delegate.menus, c.menus);
    // Once it has been shown, only a change away from the trigger opens it again.
    type(*w.field, "?");
    EXPECT_EQ(delegate.menus, c.menus);
    type(*w.field, "a");
    type(*w.field, "?");
    EXPECT_EQ(delegate.menus, c.menus + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSightTest,
    ::testing::Values(FirstSightCase{"Empty", "", false, true, 1},
                      FirstSightCase{"HoldingASearch", "alpha", false, true, 1},
                      FirstSightCase{"EmptyInAWindowCreatedLater", "", true, true, 1},
                      // Matched before any change was seen: no menu for it.
                      FirstSightCase{"HoldingTheTrigger", "?", false, true, 0},
                      FirstSightCase{"HoldingTheTriggerInAWindowCreatedLater", "?", true, true, 0},
                      // Nothing seen to go by: the latch waits for a change.
                      FirstSightCase{"Unreadable", std::nullopt, false, true, 0},
                      FirstSightCase{"NoPatternToTell", "", false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// After a menu in one field, the keyboard entering another that holds no
// trigger makes its first "?" open the menu; entering one that still holds
// the trigger does not.
TEST_F(WatcherTest, KeyboardEnteringAFieldOpensTheLatchByWhatItHolds) {
    auto& app = launchServed();
    ServedWindow one = testing::addServedWindow(app, "One");
    ServedWindow two = testing::addServedWindow(app, "Two");
    // Gives the second field an ordinary search before the watcher attaches, so that it differs
    // from the first, which will be left holding "?".
    two.field->set(kAXValueAttribute, std::string("beta"));
    attach();
    desktop.focus(*one.field);
    type(*one.field, "?");
    ASSERT_EQ(delegate.menus, 1);

    // The latch belongs to the watcher, not to a field, and the menu in the first field has closed
    // it. Moving the keyboard here opens it because "beta" does not match the trigger.
    desktop.focus(*two.field);
    type(*two.field, "?");
    EXPECT_EQ(delegate.menus, 2) << "the keyboard entered a field holding a search";

    // The first field still holds "?", so entering it leaves the latch closed and the repeated "?"
    // shows nothing. Only the "b" typed next opens it.
    desktop.focus(*one.field);
    type(*one.field, "?");
    EXPECT_EQ(delegate.menus, 2) << "the keyboard entered a field that still holds the trigger";
    type(*one.field, "b");
    type(*one.field, "?");
    EXPECT_EQ(delegate.menus, 3);
    EXPECT_TRUE(history().empty()) << "no trigger is recorded when the keyboard leaves it";
}

// The path's corners: which field of a window, if any, gets registered.
// Where the path finds nothing, the rule looks below the window: a field
// marked as a search field anywhere there is found by it.
enum class FoundBy { nothing, path, rule };
struct PathCase {
    const char* name;
    std::function<std::vector<memory::MemoryNode*>(memory::MemoryNode& window)> build;  // fields, the watched one first
    FoundBy found;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class SearchFieldPathTest : public WatcherTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SearchFieldPathTest, RegistersOnlyThePathsField) {
    auto& app = launchServed();
    auto& window = app.element->addChild(kAXWindowRole);
    const auto fields = GetParam().build(window);
    attach();
    // Each field gets a text with its own index, and the watched one is first in the list. A
    // registration of the wrong field would therefore appear as "field 1" or as an extra entry.
    for (size_t i = 0; i < fields.size(); ++i) search(*fields[i], "field " + std::to_string(i));
    EXPECT_EQ(history(), GetParam().found != FoundBy::nothing ? Entries{"field 0"} : Entries{});
    // The number of registered fields is checked for the path alone, where one field per window is
    // the rule; the wider search is not held to a count here.
    if (GetParam().found == FoundBy::path) {
        EXPECT_EQ(watcher.watchedFields().size(), 1u) << "the path wins";
    }
}

memory::MemoryNode* searchField(memory::MemoryNode& parent) {
    return &parent.addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFieldPathTest,
    ::testing::Values(
        PathCase{"FirstGroupsFieldOnly",
                 [](memory::MemoryNode& w) {
                     // Two groups with a search field each: the path stops at the first match, so
                     // the second field must stay silent.
                     auto& toolbar = w.addChild(kAXToolbarRole);
                     auto* a = searchField(toolbar.addChild(kAXGroupRole));
                     auto* b = searchField(toolbar.addChild(kAXGroupRole));
                     return std::vector{a, b};
                 },
                 FoundBy::path},
        PathCase{"GroupWithoutFieldIsPassed",
                 [](memory::MemoryNode& w) {
                     auto& toolbar = w.addChild(kAXToolbarRole);
                     // A group holding only a button must not end the path; the next group is
                     // tried.
                     toolbar.addChild(kAXGroupRole).addChild("AXButton");
                     auto& group = toolbar.addChild(kAXGroupRole);
                     // A plain text field comes first in the group. It lacks the search field
                     // subrole, so it has to be passed over rather than taken for its role alone.
                     group.addChild(kAXTextFieldRole);
                     return std::vector{searchField(group)};
                 },
                 FoundBy::path},
        PathCase{"FirstToolbarOnly",
                 [](memory::MemoryNode& w) {
                     // The empty first toolbar ends the path, which does not go on to a second
                     // one. The field is then found by the search below the window.
                     w.addChild(kAXToolbarRole);
                     return std::vector{searchField(w.addChild(kAXToolbarRole).addChild(kAXGroupRole))};
                 },
                 FoundBy::rule},
        PathCase{"FieldDirectlyInToolbar",
                 [](memory::MemoryNode& w) { return std::vector{searchField(w.addChild(kAXToolbarRole))}; }, FoundBy::rule},
        PathCase{"FieldOneLevelDeeper",
                 [](memory::MemoryNode& w) {
                     // One group too many between toolbar and field breaks the path, while the
                     // wider search does not depend on depth in this way.
                     auto& group = w.addChild(kAXToolbarRole).addChild(kAXGroupRole);
                     return std::vector{searchField(group.addChild(kAXGroupRole))};
                 },
                 FoundBy::rule},
        PathCase{"UnreadableChildren",
                 [](memory::MemoryNode& w) {
                     auto& toolbar = w.addChild(kAXToolbarRole);
                     // The toolbar's children cannot be listed, so the path and the wider search
                     // are both blocked at the same place and no field is found.
                     toolbar.failChildren();
                     return std::vector{searchField(toolbar.addChild(kAXGroupRole))};
                 },
                 FoundBy::nothing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// A window too large for the search below it (more objects above the field
// than the search visits): the field is not found, yet taken the moment it
// gets the keyboard, and its searches are recorded from then on.
TEST_F(WatcherTest, AFieldBeyondTheSearchBudgetIsTakenWhenItGetsTheKeyboard) {
    auto& app = launchServed();
    auto& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, std::string("Wide"));
    auto& rows = window.addChild(kAXGroupRole);
    // Taken from the default limits rather than written as a number, so the window stays too large
    // if the limit is changed.
    const int budget = AXSubtreeLimits{}.maxObjects;
    // These groups alone use up the whole budget, and the field's own group comes after them. The
    // search has therefore run out before it can reach the field.
    for (int i = 0; i < budget; ++i) rows.addChild(kAXGroupRole);
    auto& field = rows.addChild(kAXGroupRole).addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
    // The field gets a readable value, a selection, a writable value and a frame, so that its
    // place in the window is the one thing that keeps it from being taken.
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    field.settable(kAXValueAttribute).frame(100, 40, 200, 22);
    attach();
    search(field, "unseen");
    ASSERT_TRUE(history().empty()) << "found by the search after all: the window is not too large for it";

    // Getting the keyboard registers the field directly, without a search through the window. The
    // earlier "unseen" is not recorded afterwards.
    desktop.focus(field);
    search(field, "taken");
    EXPECT_EQ(history(), Entries{"taken"});
}

}  // namespace
}  // namespace vantorel
