// The history pop-up: its items, where it is placed, and what choosing an
// entry or closing the menu does, on the in-memory desktop.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <variant>

#include "app/application_watcher.h"
#include "app/history_list.h"
#include "app/vantorel_app_delegate.h"
#include "platform/menu.h"
#include "platform/user_defaults.h"
#include "history_menu_fixture.h"
#include "test_support.h"

namespace vantorel {
namespace {

using Entries = std::vector<std::string>;
using Calls = std::vector<std::string>;
using memory::PopUpRecord;

// Seeds a history list, drives the delegate, then compares what the in-memory desktop recorded:
// pop-ups, field writes, beeps and the order of interface calls. A pop-up runs to its end inside
// showHistoryMenuWithX, so the scripted answer and the remembered field have to be in place before
// that call, and results can be read straight after it. Closing the menu and choosing an entry
// each add their own "hide", which is how the call lists tell the two apart. Some tests skip the
// menu and call the delegate's handlers directly, and the last one starts from accessibility
// notifications.
class HistoryMenuTest : public testing::HistoryMenuFixture {
protected:
    // Reads the value back from the field itself, which shows the end state; desktop.writes()
    // shows how often and where it was written.
    std::optional<Value> fieldValue() const { return window.field->attribute(kAXValueAttribute); }
};

// The request reaches the platform as the program made it, and the
// windowing service gets the field it describes in the same coordinates:
// nothing is counted from the bottom of the screen on the way.
void expectRequestFor(const PopUpRecord& popUp, int32_t x, int32_t y, int32_t searchBoxTop) {
    // A failed ASSERT leaves only this helper, so the calling test carries on with its remaining
    // checks.
    ASSERT_TRUE(popUp.fieldRequest.has_value()) << "asked for as a menu for a field";
    EXPECT_EQ(popUp.fieldRequest->x, x);
    EXPECT_EQ(popUp.fieldRequest->y, y);
    EXPECT_EQ(popUp.fieldRequest->searchBoxTop, searchBoxTop);
    ASSERT_TRUE(popUp.field.has_value()) << "the windowing service got a field";
    EXPECT_EQ(popUp.field->title, "historyMenu");
    EXPECT_EQ(popUp.field->focus, MenuFocus::leavesFieldFocused) << "the field keeps its keyboard";
    const auto* onScreen = std::get_if<FieldOnScreen>(&popUp.field->field);
    ASSERT_NE(onScreen, nullptr) << "on the screen";
    EXPECT_EQ(onScreen->rect.origin, (Point{double(x), double(searchBoxTop)}));
    // The height is not part of the request, so it is checked through the bottom edge: for y 74
    // and top 50 it must be 22, since 50 + 22 + 2 = 74. With top 0 and y 2 it comes out as 0.
    EXPECT_EQ(onScreen->rect.origin.y + onScreen->rect.size.height + 2, double(y)) << "its bottom edge 2 above y";
}

// x, y and searchBoxTop serve both as the arguments and as the expected result; screenHeight only
// shapes the desktop and must not influence the outcome.
struct RequestCase {
    const char* name;
    int32_t x, y, searchBoxTop;
    double screenHeight;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the struct; failures then show the case name instead of raw bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// A flip against the screen height would show up here: on a 900 high screen, y 74 would turn into
// 826. The last row has a negative x and a y beyond the 900 high screen, so clamping to the screen
// would fail it.
const RequestCase kRequests[] = {
    {"BelowTheField", 100, 74, 50, 900},          {"FieldReachingFarAbove", 100, 74, -7000, 900},
    {"TallerScreen", 300, 1000, 978, 1050},       {"TopLeftCorner", 0, 2, 0, 900},
    {"OffTheScreen", -20, 950, 930, 900},
};

class HistoryMenuRequestTest : public HistoryMenuTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(HistoryMenuRequestTest, TheFieldReachesTheWindowingServiceAsRequested) {
    const RequestCase& c = GetParam();
    desktop.setMainScreenFrame({{0, 0}, {1440, c.screenHeight}});
    seed({"one"});

    delegate.showHistoryMenuWithX(c.x, c.y, c.searchBoxTop);

    ASSERT_EQ(desktop.popUps().size(), 1u);
    expectRequestFor(desktop.popUps().front(), c.x, c.y, c.searchBoxTop);
    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"activate", "popUp", "hide"}));
    EXPECT_EQ(desktop.liveWindows(), 0) << "the menu needs no window of the program's";
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, HistoryMenuRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryMenuTest, ItemsAreTheEntriesNewestFirst) {
    seed({"gamma", "beta", "alpha"});

    delegate.showHistoryMenuWithX(100, 74, 50);

    ASSERT_EQ(desktop.popUps().size(), 1u);
    const PopUpRecord& popUp = desktop.popUps().front();
    EXPECT_EQ(popUp.title, "historyMenu");
    ASSERT_EQ(popUp.items.size(), 3u);
    for (size_t i = 0; i < popUp.items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(popUp.items[i].title, history()[i]);
        // The tag is the entry's index in the list, and it is all that a choice has to identify
        // the entry by.
        EXPECT_EQ(popUp.items[i].tag, static_cast<int64_t>(i));
        EXPECT_EQ(popUp.items[i].action, "chooseHistory:");
        EXPECT_EQ(popUp.items[i].keyEquivalent, "");
        EXPECT_EQ(popUp.items[i].target, static_cast<NSMenuItemTarget*>(&delegate));
    }
    EXPECT_EQ(desktop.beeps(), 0);
    ASSERT_NE(delegate.historyMenu, nullptr);
    EXPECT_EQ(delegate.historyMenu->delegate(), static_cast<NSMenuDelegate*>(&delegate));
}

TEST_F(HistoryMenuTest, EveryPopUpRebuildsTheMenuFromTheList) {
    seed({"beta", "alpha"});
    delegate.showHistoryMenuWithX(100, 74, 50);
    // The new entry goes to the front and shifts the others: "beta" had tag 0 in the first menu
    // and needs tag 1 in the second, so reusing old items would select the wrong entry.
    delegate.addHistory("gamma");
    delegate.showHistoryMenuWithX(100, 74, 50);

    ASSERT_EQ(desktop.popUps().size(), 2u);
    Entries titles;
    for (const auto& item : desktop.popUps()[1].items) titles.push_back(item.title);
    EXPECT_EQ(titles, (Entries{"gamma", "beta", "alpha"}));
    ASSERT_NE(delegate.historyMenu, nullptr);
    // The first menu had two items; appending to it instead of starting afresh would give five.
    EXPECT_EQ(delegate.historyMenu->items().size(), 3u) << "no item left over from the first menu";
    EXPECT_EQ(desktop.liveWindows(), 0);
}

TEST_F(HistoryMenuTest, EmptyHistoryBeepsAndPopsUpTheEmptyMenuAllTheSame) {
    seed({});

    delegate.showHistoryMenuWithX(100, 74, 50);

    ASSERT_EQ(desktop.popUps().size(), 1u);
    EXPECT_TRUE(desktop.popUps().front().items.empty());
    expectRequestFor(desktop.popUps().front(), 100, 74, 50);
    // The beep comes before the menu and does not replace it: the usual three calls still follow.
    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"beep", "activate", "popUp", "hide"}));
    EXPECT_EQ(desktop.liveWindows(), 0);
}

struct ChoiceCase {
    const char* name;
    int64_t tag;
    Entries after;
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// The chosen entry leaves its index and goes to the front while the rest keep their order: tag 2
// takes "alpha" from the end and gives alpha, gamma, beta. Tag 0 changes nothing.
const ChoiceCase kChoices[] = {
    {"Newest", 0, {"gamma", "beta", "alpha"}},
    {"Middle", 1, {"beta", "gamma", "alpha"}},
    {"Oldest", 2, {"alpha", "gamma", "beta"}},
};

class HistoryMenuChoiceTest : public HistoryMenuTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(HistoryMenuChoiceTest, ChosenEntryMovesToTheTopAndFillsTheField) {
    const ChoiceCase& c = GetParam();
    seed({"gamma", "beta", "alpha"});
    // Copied before the pop-up because the choice reorders the list: for tag 2, index 2 holds
    // "alpha" now but "beta" afterwards.
    const std::string chosen = history()[static_cast<size_t>(c.tag)];
    rememberField();
    desktop.scriptMenuAnswer(c.tag);

    delegate.showHistoryMenuWithX(100, 74, 50);

    EXPECT_EQ(history(), c.after);
    ASSERT_EQ(desktop.writes().size(), 1u);
    EXPECT_EQ(desktop.writes().front().node.get(), window.field);
    EXPECT_EQ(desktop.writes().front().attribute, kAXValueAttribute);
    EXPECT_EQ(fieldValue(), Value(chosen));
    // One "hide" comes from the choice and one from the menu closing.
    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"activate", "popUp", "hide", "hide"}));
    EXPECT_EQ(desktop.liveWindows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Tags, HistoryMenuChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HistoryMenuTest, ExcludedEntryIsWrittenButKeepsItsPlace) {
    seed({"alpha", "#draft", "beta"});
    rememberField();
    desktop.scriptMenuAnswer(1);

    delegate.showHistoryMenuWithX(100, 74, 50);

    // An ordinary entry with tag 1 would have moved up, giving #draft, alpha, beta.
    EXPECT_EQ(history(), (Entries{"alpha", "#draft", "beta"}));
    EXPECT_EQ(fieldValue(), Value("#draft"));
    EXPECT_EQ(desktop.beeps(), 0);
}

// Tags the menu never holds; chosen directly, as a stale item would be.
class HistoryMenuBadTagTest : public HistoryMenuTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(HistoryMenuBadTagTest, BeepsAndChangesNothing) {
    // Three entries make 0 to 2 the valid tags, so 3 is the first one past the end.
    seed({"gamma", "beta", "alpha"});
    rememberField();
    NSMenuItem item("bogus", "chooseHistory:", "");
    item.setTarget(&delegate);
    item.setTag(GetParam());

    delegate.chooseHistory(item);

    // Just one "hide", since no menu was open to close; it comes before the beep.
    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"hide", "beep"}));
    EXPECT_EQ(history(), (Entries{"gamma", "beta", "alpha"}));
    EXPECT_TRUE(desktop.writes().empty());
    EXPECT_EQ(fieldValue(), Value(std::string()));
}

// A minus sign is not allowed in a test name, hence the fixed word for -1. A second negative value
// would produce a duplicate name.
INSTANTIATE_TEST_SUITE_P(OutOfRange, HistoryMenuBadTagTest, ::testing::Values(-1, 3, 1000), [](const auto& info) {
    return info.param < 0 ? std::string("Negative") : "Index" + std::to_string(info.param);
});

TEST_F(HistoryMenuTest, ChoiceWithoutARememberedFieldOnlyHides) {
    seed({"gamma", "beta", "alpha"});
    desktop.scriptMenuAnswer(2);

    delegate.showHistoryMenuWithX(100, 74, 50);

    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"activate", "popUp", "hide", "hide"}));
    // Tag 2 is valid and would have moved "alpha" to the top; without a field the list is left
    // alone too.
    EXPECT_EQ(history(), (Entries{"gamma", "beta", "alpha"}));
    EXPECT_TRUE(desktop.writes().empty());
    EXPECT_EQ(desktop.pendingTimers(), 0u) << "nothing recorded, so nothing to save";
}

TEST_F(HistoryMenuTest, ClosingWithoutAChoiceHidesAndKeepsTheMenu) {
    seed({"gamma", "beta", "alpha"});
    rememberField();
    // An empty answer closes the menu with nothing picked, so the single "hide" below belongs to
    // the close.
    desktop.scriptMenuAnswer(std::nullopt);

    delegate.showHistoryMenuWithX(100, 74, 50);

    EXPECT_EQ(desktop.interfaceCalls(), (Calls{"activate", "popUp", "hide"}));
    EXPECT_EQ(history(), (Entries{"gamma", "beta", "alpha"}));
    EXPECT_TRUE(desktop.writes().empty());
    EXPECT_EQ(desktop.liveWindows(), 0);
    ASSERT_NE(delegate.historyMenu, nullptr) << "the closed menu stays until the next pop-up";
    EXPECT_EQ(delegate.historyMenu->title(), "historyMenu");
    EXPECT_EQ(delegate.historyMenu->items().size(), 3u);
}

TEST_F(HistoryMenuTest, AnotherMenuClosingIsIgnored) {
    seed({"alpha"});
    delegate.showHistoryMenuWithX(100, 74, 50);
    // Taken after the first menu has closed, so its own "hide" is already counted and any further
    // call must come from the foreign menu.
    const size_t callsBefore = desktop.interfaceCalls().size();
    // Same title, different object: only identity counts.
    NSMenu other("historyMenu");

    delegate.menuDidClose(other);

    EXPECT_EQ(desktop.interfaceCalls().size(), callsBefore);
}

TEST_F(HistoryMenuTest, OnlyTheChooseActionIsPerformed) {
    seed({"alpha"});
    rememberField();
    NSMenuItem item("alpha", "orderFront:", "");
    // The tag is valid and a field is remembered, so the action name is the only thing left that
    // can stop the choice.
    item.setTag(0);

    delegate.performMenuAction("orderFront:", item);

    EXPECT_TRUE(desktop.interfaceCalls().empty());
    EXPECT_TRUE(desktop.writes().empty());
}

// The real chain: a trigger typed into the served field pops the menu up;
// a value change posted meanwhile waits until the menu has closed, so the
// chosen tag still names the entry it was shown with.
TEST_F(HistoryMenuTest, NotificationsWaitWhileTheMenuIsUp) {
    seed({"gamma", "beta", "alpha"});
    delegate.setup_axObserverCallback();
    memory::MemoryNode& field = *window.field;
    testing::typeInto(field, "x", {1, 0});
    desktop.postNotification(field, kAXValueChangedNotification);
    // The trigger below pops the menu up only while this latch is open, so the test stops here if
    // the setup did not open it.
    ASSERT_TRUE(watcher().canShowMenu);

    size_t heldWhileUp = 0;
    Entries listWhileUp;
    // Has to be installed before the trigger is posted, because that post returns only after the
    // menu has come and gone. The captured locals outlive it.
    desktop.whileMenuIsUp([&] {
        testing::typeInto(field, "delta", {0, 5});
        desktop.postNotification(field, kAXValueChangedNotification);
        heldWhileUp = desktop.pendingNotifications();
        listWhileUp = history();
    });
    desktop.scriptMenuAnswer(1);
    testing::typeInto(field, "?", {1, 0});
    desktop.postNotification(field, kAXValueChangedNotification);

    ASSERT_EQ(desktop.popUps().size(), 1u);
    // Field at (100, 40), 22 high: the request 2 points below it.
    expectRequestFor(desktop.popUps().front(), 100, 64, 40);
    EXPECT_EQ(heldWhileUp, 1u);
    EXPECT_EQ(listWhileUp, (Entries{"gamma", "beta", "alpha"}));
    // Tag 1 still meant "beta"; an entry added in front while the menu was up would have made it
    // "gamma".
    EXPECT_EQ(history(), (Entries{"beta", "gamma", "alpha"}));
    EXPECT_EQ(fieldValue(), Value("beta"));
    EXPECT_EQ(desktop.pendingNotifications(), 0u);
    // The held change arrived after the request returned and closed the latch.
    EXPECT_TRUE(watcher().canShowMenu);
}

}  // namespace
}  // namespace vantorel
