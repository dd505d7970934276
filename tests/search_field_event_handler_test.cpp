/*
 * Drives the observer callback with in-memory text fields and checks what it asks of the delegate
 * and what it leaves in the watcher. A change is text and selection set on a field, followed by a
 * direct call of axObserverCallback, so the effects can be checked once the call returns. Text
 * matching the trigger pattern leads to a menu request if the canShowMenu latch is open; other
 * text opens the latch and, when wholly selected, is recorded as history. Latch and remembered
 * field carry over between changes, so their order within a test matters.
 */
#include <gtest/gtest.h>

#include "app/application_watcher.h"
#include "app/search_field_delegate.h"
#include "test_support.h"

namespace vantorel {
namespace {

// Filled by position, so the order x, y, top has to stay the same in the recorder and in the
// expected values.
struct MenuRequest {
    int32_t x, y, top;
    bool operator==(const MenuRequest&) const = default;
};

// Stands in for the application delegate: records what the handler asks.
class RecordingDelegate : public SearchFieldDelegate {
public:
    const std::optional<std::string>& triggerPattern() const override { return showMenuString; }
    void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop, ApplicationWatcher& watcher) override {
        menus.push_back({x, y, searchBoxTop});
        // Copied while the request is still running, because the latch has another value once the
        // callback has returned.
        latchDuringRequest = watcher.canShowMenu;
        fieldDuringRequest = watcher.sfElement;
    }
    void addHistory(const std::string& text) override { recorded.push_back(text); }

    // As a regex this is a text of exactly one question mark: "?" matches, "a" and "" do not.
    // Tests replace or reset it between changes.
    std::optional<std::string> showMenuString = "^\\?$";
    std::vector<MenuRequest> menus;
    std::vector<std::string> recorded;
    bool latchDuringRequest = false;
    AXUIElement fieldDuringRequest;
};

class EventHandlerTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        app = &desktop.launchApplication(kServedApplication, "Served");
        w = testing::addServedWindow(*app);
        w.field->frame(100.7, 50.2, 200, 22.6);
    }
    void TearDown() override {
        // Both members outlive TearDown, so the handles they hold have to be let go here, or the
        // count below would include them.
        watcher.sfElement = AXUIElement();
        delegate.fieldDuringRequest = AXUIElement();
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
    }

    void change(const std::string& text, Range selection) { change(*w.field, text, selection); }
    void change(memory::MemoryNode& field, const std::string& text, Range selection) {
        testing::typeInto(field, text, selection);
        ApplicationWatcher::axObserverCallback(AXObserver(), desktop.element(field), kAXValueChangedNotification, &watcher);
    }
    // A notification on the field as it stands, as the observer delivers it.
    void deliver(const std::string& notification) {
        ApplicationWatcher::axObserverCallback(AXObserver(), desktop.element(*w.field), notification, &watcher);
    }

    static constexpr const char* kServedApplication = "com.evernote.Evernote";
    memory::MemoryApplication* app = nullptr;
    testing::ServedWindow w{};
    RecordingDelegate delegate;
    // Constructed from delegate, so it has to be declared after it.
    ApplicationWatcher watcher{delegate};
};

TEST_F(EventHandlerTest, MenuOpensOncePerArrivalAtATriggerMatch) {
    change("?", {1, 0});
    EXPECT_TRUE(delegate.menus.empty()) << "the latch is closed at launch";
    change("a", {1, 0});
    change("?", {1, 0});
    ASSERT_EQ(delegate.menus.size(), 1u);
    // x: 100.7 becomes 100; y: 50.2 + 22.6 + 2 = 74.8 becomes 74; top: 50.2 becomes 50. The outer
    // parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(delegate.menus[0], (MenuRequest{100, 74, 50}));
    EXPECT_TRUE(delegate.latchDuringRequest) << "the latch closes only once the request returns";
    EXPECT_EQ(delegate.fieldDuringRequest, desktop.element(*w.field)) << "the field is remembered before the request";
    EXPECT_FALSE(watcher.canShowMenu);
    // The whole text is selected this time, which would get a non-matching text recorded.
    change("?", {0, 1});
    EXPECT_EQ(delegate.menus.size(), 1u) << "still matching: nothing more";
    EXPECT_TRUE(delegate.recorded.empty()) << "a trigger match is never recorded";
}

struct GeometryCase {
    Point position;
    Size size;
    MenuRequest request;
};

class MenuPointTest : public EventHandlerTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(MenuPointTest, PointIsTwoBelowTheFieldTruncatedTowardZero) {
    const GeometryCase& c = GetParam();
    w.field->set(kAXPositionAttribute, c.position).set(kAXSizeAttribute, c.size);
    // Opened by hand, so the single change below is enough; otherwise a non-matching one would
    // have to come first.
    watcher.canShowMenu = true;
    change("?", {1, 0});
    ASSERT_EQ(delegate.menus.size(), 1u);
    EXPECT_EQ(delegate.menus[0], c.request);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuPointTest,
                         ::testing::Values(GeometryCase{{100.7, 50.2}, {200, 22.6}, {100, 74, 50}},
                                           GeometryCase{{-10.7, -30.5}, {80, 20}, {-10, -8, -30}},
                                           GeometryCase{{0, 0}, {0, 0}, {0, 2, 0}},
                                           // Far outside the 32-bit range: clamped, not undefined.
                                           GeometryCase{{1e12, -1e12}, {1, 1}, {INT32_MAX, INT32_MIN, INT32_MIN}}));

TEST_F(EventHandlerTest, UnreadableGeometryOpensNothingAndChangesNothing) {
    // A first menu on another field gives the watcher an element to remember, so that keeping it
    // can be told from never having set one.
    auto& other = testing::addServedWindow(*app, "Second").field->frame(5, 5, 10, 10);
    watcher.canShowMenu = true;
    change(other, "?", {1, 0});
    ASSERT_EQ(delegate.menus.size(), 1u);

    // The first request closed the latch; a non-matching text opens it again, so that a closed
    // latch is not what stops the next menu.
    change("x", {1, 0});
    w.field->failMultipleRead();
    change("?", {1, 0});
    EXPECT_EQ(delegate.menus.size(), 1u);
    EXPECT_TRUE(watcher.canShowMenu) << "the latch stays open";
    EXPECT_EQ(watcher.sfElement, desktop.element(other)) << "the earlier field is kept";

    w.field->restoreReads();
    w.field->unset(kAXSizeAttribute);              // one half still missing: 0 stands in
    change("?", {1, 0});
    ASSERT_EQ(delegate.menus.size(), 2u);
    // With height 0 the y is 50.2 + 0 + 2 = 52.2, cut to 52.
    EXPECT_EQ(delegate.menus[1], (MenuRequest{100, 52, 50}));
    EXPECT_EQ(watcher.sfElement, desktop.element(*w.field));
}

struct OfferCase {
    const char* name;
    std::optional<std::string> value;  // nothing: the read fails
    std::optional<Range> selection;    // nothing: the read fails
    std::optional<std::string> offered;
};

class OfferTest : public EventHandlerTest, public ::testing::WithParamInterface<OfferCase> {};

// The selection's length is compared with the text's length in UTF-16 units: {7, 3} on "abc" is
// offered since 3 = 3, but {0, 2} on the two characters taking 2 + 1 = 3 units is not. An
// unreadable value counts as empty text, so it is offered as "" only with a selection of length 0.
TEST_P(OfferTest, OffersOnlyWhenTheWholeTextIsSelected) {
    const OfferCase& c = GetParam();
    // Set attribute by attribute, because change() writes both a value and a selection and could
    // not express a failed read.
    if (c.value) w.field->set(kAXValueAttribute, *c.value); else w.field->failRead(kAXValueAttribute);
    if (c.selection) w.field->set(kAXSelectedTextRangeAttribute, *c.selection);
    else w.field->failRead(kAXSelectedTextRangeAttribute);
    deliver(kAXValueChangedNotification);

    EXPECT_TRUE(watcher.canShowMenu) << "any non-matching change opens the latch";
    if (c.offered) {
        ASSERT_EQ(delegate.recorded.size(), 1u);
        EXPECT_EQ(delegate.recorded[0], *c.offered);
    } else {
        EXPECT_TRUE(delegate.recorded.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OfferTest,
    ::testing::Values(OfferCase{"WholeSelected", "abc", Range{0, 3}, "abc"},
                      OfferCase{"Caret", "abc", Range{3, 0}, std::nullopt},
                      OfferCase{"LocationPlaysNoPart", "abc", Range{7, 3}, "abc"},
                      OfferCase{"UnreadableSelection", "abc", std::nullopt, std::nullopt},
                      OfferCase{"EmptyField", "", Range{0, 0}, ""},
                      OfferCase{"UnreadableValueEmptySelection", std::nullopt, Range{0, 0}, ""},
                      OfferCase{"UnreadableValueSelection", std::nullopt, Range{0, 2}, std::nullopt},
                      // One character outside the BMP and an a: three UTF-16 units.
                      OfferCase{"CountsUTF16Units", "\xF0\x9F\x98\x80" "a", Range{0, 3}, "\xF0\x9F\x98\x80" "a"},
                      OfferCase{"NotCodePoints", "\xF0\x9F\x98\x80" "a", Range{0, 2}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Point{0, 3} carries the same two numbers as a range covering all of "abc", so only the type of
// the value can keep the text from being recorded.
TEST_F(EventHandlerTest, SelectionThatIsNotARangeOffersNothing) {
    w.field->set(kAXSelectedTextRangeAttribute, Point{0, 3});
    w.field->set(kAXValueAttribute, "abc");
    deliver(kAXValueChangedNotification);
    EXPECT_TRUE(delegate.recorded.empty());
    EXPECT_TRUE(watcher.canShowMenu);
}

// Not even the pattern's own text matches, so each change is a non-match and, being wholly
// selected, is recorded. For the empty pattern the first change is "" with {0, 0}, length 0 on
// both sides.
TEST_F(EventHandlerTest, PatternThatDoesNotCompileNeverOpensTheMenuButRecords) {
    for (const char* pattern : {"(unbalanced", ""}) {
        delegate.showMenuString = pattern;
        delegate.recorded.clear();
        change(pattern, {0, static_cast<int64_t>(std::string(pattern).size())});
        change("?", {0, 1});
        EXPECT_TRUE(delegate.menus.empty()) << pattern;
        EXPECT_EQ(delegate.recorded, (std::vector<std::string>{pattern, "?"})) << pattern;
    }
}

TEST_F(EventHandlerTest, NoPatternDropsTheChangeWhenThereIsAValue) {
    delegate.showMenuString.reset();
    // Set beforehand, so the check after the change shows a field left alone rather than one never
    // set.
    watcher.sfElement = desktop.element(*w.field);
    change("abc", {0, 3});
    EXPECT_TRUE(delegate.recorded.empty());
    EXPECT_FALSE(watcher.canShowMenu) << "the latch keeps its state";
    EXPECT_EQ(watcher.sfElement, desktop.element(*w.field));

    // Without a value there is nothing to match: handled as a non-match.
    w.field->failRead(kAXValueAttribute);
    // Length 0 equals that of the empty text standing for the unreadable value, so "" is recorded.
    w.field->set(kAXSelectedTextRangeAttribute, Range{0, 0});
    deliver(kAXValueChangedNotification);
    EXPECT_TRUE(watcher.canShowMenu);
    EXPECT_EQ(delegate.recorded, std::vector<std::string>{""});
}

TEST_F(EventHandlerTest, OtherNotificationsDoNothing) {
    // On a value change this state would be recorded and would open the latch, so the
    // notification's name alone makes the difference. The first name below differs from the real
    // one only in case.
    testing::typeInto(*w.field, "abc", {0, 3});
    for (const char* name : {"AXvaluechanged", "AXFocusedUIElementChanged", ""})
        deliver(name);
    EXPECT_TRUE(delegate.recorded.empty());
    EXPECT_TRUE(delegate.menus.empty());
    EXPECT_FALSE(watcher.canShowMenu);
}

}  // namespace
}  // namespace vantorel
