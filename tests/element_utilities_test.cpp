// Inspecting elements through the utility class, on the in-memory desktop and
// on scripted elements that record what they are asked.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/integration.h"
#include "platform/src/accessibility_terms.h"
#include "test_support.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

// Full precision, so that a single-precision slip shows in the message.
static void PrintTo(const Rect& r, std::ostream* os) {
    // At 17 significant digits a double takes at most 24 characters, so four of them with the
    // fixed text need about 110 bytes. A longer format needs a larger buffer, as snprintf cuts the
    // text off at the end.
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "Rect(%.17g, %.17g, %.17g, %.17g)", r.origin.x, r.origin.y, r.size.width,
                  r.size.height);
    *os << buffer;
}
// Like the Rect printer, this stands in vantorel and not in the unnamed namespace below:
// googletest finds PrintTo through argument-dependent lookup, which does not follow into an
// unnamed namespace.
static void PrintTo(const Point& p, std::ostream* os) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Point(%.17g, %.17g)", p.x, p.y);
    *os << buffer;
}

namespace {

using U = UIElementUtilities;
using memory::MemoryNode;

// An element whose answers are set by the test and which records the
// attributes it is asked to fetch or count. It answers the service's terms
// and keeps what it is told in the program's names, as the test gives them.
class ScriptedElement : public ElementImpl, public std::enable_shared_from_this<ScriptedElement> {
public:
    // The attribute names the element reports. They are independent of the values below, so a test
    // can list an attribute that has no value, or give a value to one that is not listed.
    std::vector<std::string> listed;
    // The transparent comparison lets find take the string_view of an attribute name without
    // building a string.
    std::map<std::string, Value, std::less<>> values;
    // An attribute without an entry makes the count fail as unsupported, which is how a test
    // forces a caller to fetch the value instead.
    std::map<std::string, int64_t, std::less<>> counts;
    std::vector<std::pair<std::string, std::optional<std::string>>> actions;  // nothing: no description
    bool parentIsSelf = false;  // a circle of parents, one long
    std::vector<std::string> fetched;
    std::vector<std::string> counted;

    // Needs an object that a shared_ptr already owns, because shared_from_this throws otherwise;
    // create the element with std::make_shared. The handle shares ownership, so the element lives
    // as long as a handle to it does.
    AXUIElement handle() { return AXUIElement(std::static_pointer_cast<ElementImpl>(shared_from_this())); }

    bool isSameElement(const ElementImpl& other) const override { return this == &other; }
    std::string description() const override { return "<scripted>"; }
    AccessResult copyAttributeValue(const PropertyKey& property, ElementValue& value) override {
        const std::string_view attribute = attributeNameOf(property);
        // Recorded before the answer is chosen, so that a read which ends in noValue still shows
        // up as a request.
        fetched.emplace_back(attribute);
        // The handle is made anew at each read. Storing it in values would make the element own
        // itself, and its reference count could then not drop to zero.
        if (parentIsSelf && property.property == Property::parent) {
            value = handle();
            return AccessResult::success;
        }
        auto it = values.find(attribute);
        if (it == values.end()) return AccessResult::noValue;
        value = elementValueOf(it->second, property.property);
        return AccessResult::success;
    }
    AccessResult getAttributeValueCount(const PropertyKey& property, int64_t& count) override {
        const std::string_view attribute = attributeNameOf(property);
        counted.emplace_back(attribute);
        auto it = counts.find(attribute);
        if (it == counts.end()) return AccessResult::propertyUnsupported;
        count = it->second;
        return AccessResult::success;
    }
    AccessResult copyAttributeNames(std::vector<PropertyKey>& names) override {
        names.clear();
        for (const std::string& name : listed) names.push_back(propertyKeyNamed(name));
        return AccessResult::success;
    }
    AccessResult copyActionNames(std::vector<ActionKey>& names) override {
        names.clear();
        for (const auto& action : actions) names.push_back(actionKeyNamed(action.first));
        return AccessResult::success;
    }
    AccessResult copyActionDescription(const ActionKey& action, std::string& description) override {
        // An action whose text is absent is passed over here and ends as actionUnsupported,
        // although copyActionNames still lists it. An empty text, by contrast, is returned as a
        // success.
        for (const auto& [name, text] : actions)
            if (name == actionNameOf(action) && text) {
                description = *text;
                return AccessResult::success;
            }
        return AccessResult::actionUnsupported;
    }
    // The answer is a plain no, so a report on a scripted element carries no mark for writable
    // attributes.
    AccessResult isAttributeSettable(const PropertyKey&, bool& settable) override {
        settable = false;
        return AccessResult::success;
    }
    // The remaining calls refuse. A test that comes to depend on one of them sees a failure result
    // instead of an invented value.
    AccessResult copyMultipleAttributeValues(const std::vector<PropertyKey>&, std::vector<PropertyRead>&) override {
        return AccessResult::notImplemented;
    }
    AccessResult setAttributeValue(const PropertyKey&, const ElementValue&) override {
        return AccessResult::notImplemented;
    }
    AccessResult performAction(const ActionKey&) override { return AccessResult::notImplemented; }
    AccessResult getPid(pid_t&) override { return AccessResult::notImplemented; }
    AccessResult copyElementAtPosition(float, float, AXUIElement&) override { return AccessResult::notImplemented; }
    AccessResult setMessagingTimeout(float) override { return AccessResult::notImplemented; }
};

// An application "Other" with a window "Notes".
class ElementUtilitiesTest : public testing::DesktopTest {
protected:
    void TearDown() override {
        // The fixture's own handles have to go first, otherwise the count below would include them
        // in each test that used handle().
        handles.clear();
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
    }

    // A handle that lives until TearDown.
    const AXUIElement& handle(MemoryNode& node) { return handles.emplace_back(desktop.element(node)); }

    memory::MemoryApplication& app = desktop.launchApplication("com.example.Other", "Other");
    MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Notes");
    // Has to be a deque: emplace_back leaves references to existing entries valid, and tests hold
    // on to the reference returned by handle() while asking for more. A vector could move its
    // entries as it grows and leave those references dangling.
    std::deque<AXUIElement> handles;
};

// Two entries, chosen to differ from the counts scripted further down, so that "<array of size 2>"
// reveals that the array itself was fetched.
const Array kTwoEntries{Value("a"), Value("b")};

// --- the platform's calls

TEST_F(ElementUtilitiesTest, ProcessIdentifierIsZeroWhenItCannotBeTold) {
    // Zero stands for each failure alike, be it a null handle or a process id that cannot be read,
    // so a caller can't tell them apart by the result.
    EXPECT_EQ(U::processIdentifierOfUIElement(handle(window)), app.pid);
    EXPECT_EQ(U::processIdentifierOfUIElement(AXUIElement()), 0);
    window.failPid();
    EXPECT_EQ(U::processIdentifierOfUIElement(handle(window)), 0);
}

TEST_F(ElementUtilitiesTest, AttributeNamesAreTheElementsList) {
    // Set after the role and title, yet expected between AXParent and AXRole: the in-memory
    // element lists its names alphabetically, not in the order they were set.
    window.set(kAXPositionAttribute, Point{1, 2});
    EXPECT_EQ(U::attributeNamesOfUIElement(handle(window)),
              (std::vector<std::string>{"AXChildren", "AXParent", "AXPosition", "AXRole", "AXTitle"}));
    EXPECT_EQ(U::attributeNamesOfUIElement(AXUIElementCreateSystemWide()), std::nullopt);
}

TEST_F(ElementUtilitiesTest, ActionNamesInTheElementsOrder) {
    // The names are added out of alphabetical order, so the expected list shows that they come
    // back as added and not sorted.
    MemoryNode& button = window.addChild("AXButton").addAction("AXPress", "press").addAction("AXCancel", "cancel");
    EXPECT_EQ(U::actionNamesOfUIElement(handle(button)), (std::vector<std::string>{"AXPress", "AXCancel"}));
    // No actions is an empty list, not a failure.
    EXPECT_EQ(U::actionNamesOfUIElement(handle(window)), std::vector<std::string>{});
    button.failActionNames();
    EXPECT_EQ(U::actionNamesOfUIElement(handle(button)), std::nullopt);
}

TEST_F(ElementUtilitiesTest, DescriptionOfActionOrNothing) {
    // AXRaise is offered without a text and gives an empty description, while AXShowMenu is not
    // offered at all and gives none. The two results must stay distinct.
    MemoryNode& button = window.addChild("AXButton").addAction("AXPress", "press").addAction("AXRaise");
    const AXUIElement& element = handle(button);
    EXPECT_EQ(U::descriptionOfAction("AXPress", element), "press");
    EXPECT_EQ(U::descriptionOfAction("AXRaise", element), "");
    EXPECT_EQ(U::descriptionOfAction("AXShowMenu", element), std::nullopt);
}

TEST_F(ElementUtilitiesTest, PerformActionCarriesOutOnlyTheNamedAction) {
    MemoryNode& button = window.addChild("AXButton").addAction("AXPress").addAction("AXCancel");
    U::performAction("AXPress", handle(button));
    U::performAction("AXZoom", handle(button));  // refused, and nobody is told
    // The node's own record is what is checked here, since the calls report nothing. AXCancel is
    // offered but was not asked for, so it must be missing from the list.
    EXPECT_EQ(button.performedActions(), std::vector<std::string>{"AXPress"});
}

TEST_F(ElementUtilitiesTest, CanSetAttributeIsNoUnlessTheElementSaysYes) {
    MemoryNode& field = window.addChild(kAXTextFieldRole);
    field.set(kAXValueAttribute, "x").settable(kAXValueAttribute);
    // The range is marked settable and then made to fail, so a no can come only from the failed
    // question and not from the setting itself.
    field.set(kAXSelectedTextRangeAttribute, Range{0, 0}).settable(kAXSelectedTextRangeAttribute);
    field.failRead(kAXSelectedTextRangeAttribute);
    const AXUIElement& element = handle(field);
    EXPECT_TRUE(U::canSetAttribute(kAXValueAttribute, element));
    EXPECT_FALSE(U::canSetAttribute(kAXTitleAttribute, element));
    EXPECT_FALSE(U::canSetAttribute(kAXSelectedTextRangeAttribute, element));  // the element cannot answer
    EXPECT_FALSE(U::canSetAttribute(kAXValueAttribute, AXUIElement()));
}

// --- single attributes

TEST_F(ElementUtilitiesTest, ValueOfAttributeReadsOnlyListedAttributes) {
    window.set(kAXDescriptionAttribute, "main").failRead(kAXDescriptionAttribute);
    const AXUIElement& application = handle(*app.element);
    Value windows;
    // Establishes the premise for the AXWindows check below: the application does answer when
    // asked directly. Without this, the missing result could just as well mean that there is no
    // such value.
    ASSERT_EQ(AXUIElementCopyAttributeValue(application, kAXWindowsAttribute, windows), AXError::success)
        << "the application element should answer AXWindows without listing it";

    EXPECT_EQ(U::valueOfAttribute(kAXTitleAttribute, application), Value("Other"));
    EXPECT_EQ(U::valueOfAttribute(kAXWindowsAttribute, application), std::nullopt);
    EXPECT_EQ(U::valueOfAttribute(kAXDescriptionAttribute, handle(window)), std::nullopt);  // listed, read fails
    EXPECT_EQ(U::valueOfAttribute("AXHelp", handle(window)), std::nullopt);
    EXPECT_EQ(U::valueOfAttribute(kAXRoleAttribute, AXUIElementCreateSystemWide()), std::nullopt);
}

TEST_F(ElementUtilitiesTest, ValueOfAttributeDoesNotAskForUnlistedValues) {
    struct Case {
        std::vector<std::string> listed;
        const char* attribute;
        std::optional<Value> expected;
        // The exact reads expected of the element. An empty list means that the value must not
        // even be requested, which the returned value alone could not show.
        std::vector<std::string> fetched;
    };
    const Case cases[] = {
        {{}, kAXRoleAttribute, std::nullopt, {}},
        {{kAXRoleAttribute}, kAXTitleAttribute, std::nullopt, {}},
        {{kAXRoleAttribute}, "AXRol", std::nullopt, {}},  // equality, not a prefix
        {{kAXRoleAttribute, kAXTitleAttribute}, kAXTitleAttribute, Value("T"), {kAXTitleAttribute}},
    };
    for (const Case& c : cases) {
        // A new element for each case starts with an empty record; sharing one would carry fetched
        // names over into the next comparison.
        auto scripted = std::make_shared<ScriptedElement>();
        scripted->listed = c.listed;
        scripted->values = {{kAXRoleAttribute, Value("AXGroup")}, {kAXTitleAttribute, Value("T")}};
        EXPECT_EQ(U::valueOfAttribute(c.attribute, scripted->handle()), c.expected) << c.attribute;
        EXPECT_EQ(scripted->fetched, c.fetched) << c.attribute;
    }
}

TEST_F(ElementUtilitiesTest, TitleRoleAndParent) {
    const AXUIElement& element = handle(window);
    EXPECT_EQ(U::titleOfUIElement(element), Value("Notes"));
    EXPECT_EQ(U::roleOfUIElement(element), Value(kAXWindowRole));
    // An independent handle, held by a local and so released before the leak check. The comparison
    // below therefore tests that both handles refer to the same element.
    const std::optional<AXUIElement> parent = U::parentOfUIElement(element);
    ASSERT_TRUE(parent.has_value());
    EXPECT_TRUE(*parent == handle(*app.element));
    EXPECT_EQ(U::parentOfUIElement(handle(*app.element)), std::nullopt);
}

TEST_F(ElementUtilitiesTest, ParentThatIsNoElementCountsAsNone) {
    // A text naming a role and a null element are both present values of the listed attribute, so
    // neither presence nor the element type alone is enough for a parent.
    const Value notElements[] = {Value("AXApplication"), Value(AXUIElement())};
    for (const Value& value : notElements) {
        auto scripted = std::make_shared<ScriptedElement>();
        scripted->listed = {kAXParentAttribute};
        scripted->values = {{kAXParentAttribute, value}};
        EXPECT_EQ(U::parentOfUIElement(scripted->handle()), std::nullopt) << CFCopyDescription(value);
    }
}

TEST_F(ElementUtilitiesTest, IsApplicationOnlyForTheApplicationRoleAsText) {
    // These three put the role to the test: one cannot be read, one is a number, and one says
    // application although it sits inside a window. Only the last counts as an application,
    // because its role is a matching text.
    MemoryNode& unreadable = window.addChild(kAXGroupRole).failRead(kAXRoleAttribute);
    MemoryNode& numeric = window.addChild(kAXGroupRole).set(kAXRoleAttribute, 1);
    MemoryNode& claimsIt = window.addChild(kAXApplicationRole);
    struct Case {
        const char* name;
        MemoryNode* node;
        bool expected;
    };
    const Case cases[] = {
        {"application", app.element.get(), true},
        {"window", &window, false},
        {"role unreadable", &unreadable, false},
        {"role not a text", &numeric, false},
        {"role decides, not the place", &claimsIt, true},
    };
    for (const Case& c : cases) EXPECT_EQ(U::isApplicationUIElement(handle(*c.node)), c.expected) << c.name;
}

TEST_F(ElementUtilitiesTest, DescriptionAttributeOrNoDescription) {
    struct Case {
        const char* name;
        std::optional<Value> description;
        bool readFails;
        std::string expected;
    };
    // The placeholder covers a missing, an empty and an unreadable description alike. A single
    // blank is kept as it is, and a number is turned into text, so 7 gives "7".
    const Case cases[] = {
        {"missing", std::nullopt, false, "No Description"},
        {"empty", Value(""), false, "No Description"},
        {"unreadable", Value("Search"), true, "No Description"},
        {"text", Value("Search"), false, "Search"},
        {"a blank is not empty", Value(" "), false, " "},
        {"number", Value(7), false, "7"},
    };
    for (const Case& c : cases) {
        MemoryNode& node = window.addChild(kAXGroupRole);
        // Skipped for a missing description, so that the attribute is absent from the element's
        // list and not merely empty.
        if (c.description) node.set(kAXDescriptionAttribute, *c.description);
        if (c.readFails) node.failRead(kAXDescriptionAttribute);
        EXPECT_EQ(U::descriptionOfAXDescriptionOfUIElement(handle(node)), c.expected) << c.name;
    }
    EXPECT_STREQ(UIElementUtilitiesNoDescription, "No Description");
}

// --- descriptions of values

struct AXValueCase {
    const char* name;
    Value value;
    bool verbose;
    const char* expected;
};
// Lets googletest show the case by name in messages, where it would otherwise fall back to dumping
// the bytes of the struct.
void PrintTo(const AXValueCase& c, std::ostream* os) { *os << c.name; }

class StringDescriptionOfAXValueTest : public ::testing::TestWithParam<AXValueCase> {};

TEST_P(StringDescriptionOfAXValueTest, DescribesWrappedValuesByKind) {
    EXPECT_EQ(U::stringDescriptionOfAXValue(GetParam().value, GetParam().verbose), GetParam().expected);
}

const AXValueCase kAXValueCases[] = {
    {"PointVerbose", Point{10, 20.5}, true, "<AXPointValue x=10 y=20.5>"},
    {"PointShort", Point{10, 20.5}, false, "x=10 y=20.5"},
    {"PointSixSignificantDigits", Point{1234567, -0.000012345678}, false, "x=1.23457e+06 y=-1.23457e-05"},
    {"SizeVerbose", Size{200, 22}, true, "<AXSizeValue w=200 h=22>"},
    {"SizeShort", Size{200, 22}, false, "w=200 h=22"},
    {"RectVerboseTwoBlanks", Rect{{1, 2}, {3, 4.25}}, true, "<AXRectValue  x=1 y=2 w=3 h=4.25>"},
    {"RectShort", Rect{{1, 2}, {3, 4.25}}, false, "x=1 y=2 w=3 h=4.25"},
    {"RangeVerbose", Range{2, 7}, true, "<AXRangeValue pos=2 len=7>"},
    {"RangeShortSixtyFourBits", Range{5000000000, -3}, false, "pos=5000000000 len=-3"},
    {"ErrorVerbose", ErrorMarker{AXError::noValue}, true, "AXValue???"},
    {"ErrorShort", ErrorMarker{AXError::noValue}, false, "AXValue???"},
    {"Text", Value("x=1 y=2"), false, "AXValue???"},
    {"Number", Value(5), true, "AXValue???"},
    {"Array", Array{Value(1)}, false, "AXValue???"},
    {"Opaque", OpaqueValue{"https://example.com"}, false, "AXValue???"},
};
// The case name becomes part of the test's name, which googletest limits to letters, digits and
// underscores. That is why these names have no blanks, unlike those in the tables that are looped
// over inside a test.
INSTANTIATE_TEST_SUITE_P(Kinds, StringDescriptionOfAXValueTest, ::testing::ValuesIn(kAXValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DescriptionOfValueTest, DispatchesOnTheKindOfValue) {
    struct Case {
        const char* name;
        std::optional<Value> value;
        bool verbose;
        std::optional<std::string> expected;
    };
    // The verbose flag matters just for the wrapped kinds. An array is reduced to its size without
    // describing its entries, and no value stays none instead of turning into a text.
    const Case cases[] = {
        {"no value", std::nullopt, true, std::nullopt},
        {"wrapped, verbose", Point{1, 2}, true, "<AXPointValue x=1 y=2>"},
        {"wrapped, short", Point{1, 2}, false, "x=1 y=2"},
        {"wrapped error", ErrorMarker{}, false, "AXValue???"},
        {"array", Array{Value(1), Value("b"), Value(Point{})}, true, "<array of size 3>"},
        {"empty array", Array{}, false, "<array of size 0>"},
        {"text", Value("plain"), true, "plain"},
        {"number", Value(2.5), false, "2.5"},
        {"opaque", OpaqueValue{"https://example.com"}, false, "https://example.com"},
        {"null element", Value(AXUIElement()), false, "<AXUIElement null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(U::descriptionOfValue(c.value, c.verbose), c.expected) << c.name;
}

TEST_F(ElementUtilitiesTest, DescriptionOfElementIsRoleAndListedTitle) {
    struct Case {
        const char* name;
        std::optional<Value> title;
        std::optional<Value> description;
        bool failTitle;
        bool failRole;
        const char* expected;  // nothing: the element's own description
    };
    // A title that can be read is put in quotes even if it is empty, and a number is converted
    // first. Without a readable title the role stands alone, even when a description exists.
    const Case cases[] = {
        {"titled", Value("OK"), std::nullopt, false, false, "<AXButton: \u201COK\u201D>"},
        {"empty title keeps the quotes", Value(""), Value("Close"), false, false, "<AXButton: \u201C\u201D>"},
        {"no title", std::nullopt, std::nullopt, false, false, "<AXButton>"},
        {"the description is no stand-in", std::nullopt, Value("Close"), false, false, "<AXButton>"},
        {"title unreadable", Value("OK"), std::nullopt, true, false, "<AXButton>"},
        {"title not a text", Value(3), std::nullopt, false, false, "<AXButton: \u201C3\u201D>"},
        {"role unreadable", Value("OK"), std::nullopt, false, true, nullptr},
    };
    for (const Case& c : cases) {
        MemoryNode& node = window.addChild("AXButton");
        if (c.title) node.set(kAXTitleAttribute, *c.title);
        if (c.description) node.set(kAXDescriptionAttribute, *c.description);
        if (c.failTitle) node.failRead(kAXTitleAttribute);
        if (c.failRole) node.failRead(kAXRoleAttribute);
        const Value element(handle(node));
        // With the role unreadable, the expected text is the platform's description of the same
        // handle, which can't be written down in the table beforehand.
        const std::string expected = c.expected ? c.expected : CFCopyDescription(element);
        for (bool verbose : {false, true})
            EXPECT_EQ(U::descriptionOfValue(element, verbose), expected) << c.name << ", verbose " << verbose;
    }
}

// --- describing one attribute

TEST_F(ElementUtilitiesTest, DescriptionForAttributeOfTheDesktop) {
    // Five children against two rows make the sizes in the results traceable to the attribute that
    // was asked for. The empty group must give size 0, whereas the group with unreadable children
    // gives none.
    MemoryNode& list = window.addChild(kAXGroupRole);
    for (int i = 0; i < 5; ++i) list.addChild(kAXGroupRole);
    list.set(kAXPositionAttribute, Point{10, 20}).set(kAXRowsAttribute, kTwoEntries);
    MemoryNode& empty = window.addChild(kAXGroupRole);
    MemoryNode& unreadable = window.addChild(kAXGroupRole).failRead(kAXChildrenAttribute);
    struct Case {
        MemoryNode* node;
        const char* attribute;
        bool verbose;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {&list, kAXChildrenAttribute, false, "<array of size 5>"},
        {&empty, kAXChildrenAttribute, false, "<array of size 0>"},
        {&unreadable, kAXChildrenAttribute, false, std::nullopt},
        {&list, kAXRowsAttribute, false, "<array of size 2>"},
        {&list, kAXPositionAttribute, false, "x=10 y=20"},
        {&list, kAXPositionAttribute, true, "<AXPointValue x=10 y=20>"},
        {&window, kAXTitleAttribute, true, "Notes"},
        {&window, kAXParentAttribute, false, "<AXApplication: \u201COther\u201D>"},
        {&list, "AXHelp", false, std::nullopt},
        // Read although the element does not list it.
        {app.element.get(), kAXWindowsAttribute, false, "<array of size 1>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::descriptionForUIElement(handle(*c.node), c.attribute, c.verbose), c.expected) << c.attribute;
}

TEST_F(ElementUtilitiesTest, ChildrenAndRowsAreCountedNotFetched) {
    struct Case {
        const char* name;
        const char* attribute;
        std::optional<int64_t> count;
        std::optional<Value> value;
        std::optional<std::string> expected;
        bool fetched;
    };
    // Count and array differ on purpose. Children counted as 5 with an array of two must read
    // "size 5", and "size 2" appears only once the count has failed. AXVisibleChildren has a count
    // of 9 that must go unused.
    const Case cases[] = {
        {"children counted", kAXChildrenAttribute, 5, kTwoEntries, "<array of size 5>", false},
        {"rows counted", kAXRowsAttribute, 40, kTwoEntries, "<array of size 40>", false},
        {"count fails, children fetched", kAXChildrenAttribute, std::nullopt, kTwoEntries, "<array of size 2>", true},
        {"count fails, rows fetched", kAXRowsAttribute, std::nullopt, Point{1, 2}, "x=1 y=2", true},
        {"count and read fail", kAXRowsAttribute, std::nullopt, std::nullopt, std::nullopt, true},
        {"other arrays fetched", "AXVisibleChildren", 9, kTwoEntries, "<array of size 2>", true},
    };
    for (const Case& c : cases) {
        // The elements built here list no attributes, so the descriptions also show that this call
        // reads a value without consulting the list first.
        auto scripted = std::make_shared<ScriptedElement>();
        if (c.count) scripted->counts[c.attribute] = *c.count;
        if (c.value) scripted->values[c.attribute] = *c.value;
        EXPECT_EQ(U::descriptionForUIElement(scripted->handle(), c.attribute, false), c.expected) << c.name;
        EXPECT_EQ(!scripted->fetched.empty(), c.fetched) << c.name;
        const bool countable = std::string(c.attribute) != "AXVisibleChildren";
        // Compares the whole record: one count request for children or rows, whether it succeeds
        // or not, and none for other attributes.
        EXPECT_EQ(scripted->counted, countable ? std::vector<std::string>{c.attribute} : std::vector<std::string>{})
            << c.name;
    }
}

// --- lineage

TEST_F(ElementUtilitiesTest, LineageRunsFromTheApplicationDownToTheElement) {
    MemoryNode& button = window.addChild("AXButton").set(kAXTitleAttribute, "OK");
    EXPECT_EQ(U::lineageOfUIElement(handle(*app.element)), std::vector<std::string>{"<AXApplication: \u201COther\u201D>"});
    EXPECT_EQ(U::lineageOfUIElement(handle(button)),
              (std::vector<std::string>{"<AXApplication: \u201COther\u201D>", "<AXWindow: \u201CNotes\u201D>",
                                        "<AXButton: \u201COK\u201D>"}));
    // Each level is indented by one blank more than its parent and ends with a line break,
    // including the last, so the button at depth 2 has two blanks.
    EXPECT_EQ(U::lineageDescriptionOfUIElement(handle(button)),
              "<AXApplication: \u201COther\u201D>\n <AXWindow: \u201CNotes\u201D>\n  <AXButton: \u201COK\u201D>\n");

    // A parent that cannot be read ends the walk there.
    window.failRead(kAXParentAttribute);
    EXPECT_EQ(U::lineageOfUIElement(handle(button)),
              (std::vector<std::string>{"<AXWindow: \u201CNotes\u201D>", "<AXButton: \u201COK\u201D>"}));
}

TEST_F(ElementUtilitiesTest, LineageFollowsOnlyListedElementParents) {
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        std::optional<Value> parent;
    };
    // The first case holds a real, live parent, so a lineage of one entry can only come from the
    // attribute not being listed. Its handle belongs to this local table and is released before
    // the leak check.
    const Case cases[] = {
        {"parent not listed", {kAXRoleAttribute}, Value(desktop.element(window))},
        {"parent not an element", {kAXRoleAttribute, kAXParentAttribute}, Value("AXWindow")},
        {"no parent", {kAXRoleAttribute, kAXParentAttribute}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto scripted = std::make_shared<ScriptedElement>();
        scripted->listed = c.listed;
        scripted->values = {{kAXRoleAttribute, Value("AXGroup")}};
        if (c.parent) scripted->values[kAXParentAttribute] = *c.parent;
        EXPECT_EQ(U::lineageOfUIElement(scripted->handle()), std::vector<std::string>{"<AXGroup>"}) << c.name;
    }
}

TEST_F(ElementUtilitiesTest, LineageOfACircleOfParentsIsBounded) {
    auto scripted = std::make_shared<ScriptedElement>();
    scripted->listed = {kAXRoleAttribute, kAXParentAttribute};
    scripted->values = {{kAXRoleAttribute, Value("AXGroup")}};
    scripted->parentIsSelf = true;
    const std::vector<std::string> lineage = U::lineageOfUIElement(scripted->handle());
    // The element is its own parent, so the walk would not end by itself. It has to stop at 256
    // entries, counting the starting element.
    EXPECT_EQ(lineage, std::vector<std::string>(256, "<AXGroup>"));
    const std::string text = U::lineageDescriptionOfUIElement(scripted->handle());
    // The last of the 256 lines is at depth 255, hence 255 blanks. The leading line break in the
    // pattern rules out a longer indentation.
    EXPECT_TRUE(text.ends_with("\n" + std::string(255, ' ') + "<AXGroup>\n"));
}

// --- the report

TEST_F(ElementUtilitiesTest, ReportListsAttributesThenActions) {
    MemoryNode& button = window.addChild("AXButton");
    // One attribute for each way a line can look: a settable title gains " (W)", a position is
    // given in its short form, and the description that fails to read is printed as "(null)".
    button.set(kAXTitleAttribute, "OK").settable(kAXTitleAttribute).set(kAXPositionAttribute, Point{10, 20});
    button.set(kAXDescriptionAttribute, "Close").failRead(kAXDescriptionAttribute);
    button.addAction("AXPress", "press").addAction("AXShowMenu", "show menu");
    EXPECT_EQ(U::stringDescriptionOfUIElement(handle(button)),
              "<AXApplication: \u201COther\u201D>\n"
              " <AXWindow: \u201CNotes\u201D>\n"
              "  <AXButton: \u201COK\u201D>\n"
              "\nAttributes:\n"
              "   AXChildren:  \u201C<array of size 0>\u201D\n"
              "   AXDescription:  \u201C(null)\u201D\n"
              "   AXParent:  \u201C<AXWindow: \u201CNotes\u201D>\u201D\n"
              "   AXPosition:  \u201Cx=10 y=20\u201D\n"
              "   AXRole:  \u201CAXButton\u201D\n"
              "   AXTitle (W):  \u201COK\u201D\n"
              "\nActions:\n"
              "   AXPress - press\n"
              "   AXShowMenu - show menu\n");
}

TEST_F(ElementUtilitiesTest, ReportLeavesOutEmptySections) {
    using Actions = std::vector<std::pair<std::string, std::optional<std::string>>>;
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        Actions actions;
        std::string expected;
    };
    // With no role listed, the heading falls back to the element's own "<scripted>". A section
    // without entries loses its heading as well as its lines, and an action without a description
    // shows "(null)".
    const Case cases[] = {
        {"neither", {}, {}, "<scripted>\n"},
        {"attributes only", {kAXRoleAttribute}, {}, "<AXGroup>\n\nAttributes:\n   AXRole:  \u201CAXGroup\u201D\n"},
        {"actions only", {}, {{"AXPress", "press"}, {"AXRaise", std::nullopt}},
         "<scripted>\n\nActions:\n   AXPress - press\n   AXRaise - (null)\n"},
    };
    for (const Case& c : cases) {
        auto scripted = std::make_shared<ScriptedElement>();
        scripted->listed = c.listed;
        scripted->actions = c.actions;
        // The role gets a value only in the case that lists it, so the other cases have neither a
        // name nor a value to report.
        if (!c.listed.empty()) scripted->values = {{kAXRoleAttribute, Value("AXGroup")}};
        EXPECT_EQ(U::stringDescriptionOfUIElement(scripted->handle()), c.expected) << c.name;
    }
}

// --- geometry

const Rect kMain{{0, 0}, {1440, 900}};

struct FlipCase {
    const char* name;
    // The first entry is taken as the main screen; an empty list stands for a desktop without
    // screens.
    std::vector<Rect> screens;
    Rect bounds;
    Rect expected;
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

class FlippedScreenBoundsTest : public testing::DesktopTest, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlippedScreenBoundsTest, MirrorsAboutTheMainScreensTop) {
    desktop.setScreens(GetParam().screens);
    // With the main screen's top edge at 900, the new y is 900 - 20 - 50 = 830. Applying the
    // formula again gives 900 - 830 - 50 = 20, which is why the second check expects the original
    // bounds.
    const Rect flipped = U::flippedScreenBounds(GetParam().bounds);
    EXPECT_EQ(flipped, GetParam().expected);
    // The same formula leads back.
    EXPECT_EQ(U::flippedScreenBounds(flipped), GetParam().bounds);
}

// The top edge is the screen's y plus its height, so a screen at y 100 with height 800 also gives
// 900. A second screen that reaches up to 1200 changes nothing, and bounds above the top turn out
// below it: 900 + 100 - 10 = 990.
const FlipCase kFlipCases[] = {
    {"SingleScreen", {kMain}, {{10, 20}, {100, 50}}, {{10, 830}, {100, 50}}},
    {"TopEdgeNotHeight", {{{0, 100}, {1440, 800}}}, {{10, 20}, {100, 50}}, {{10, 830}, {100, 50}}},
    {"OtherScreensIgnored", {kMain, {{1440, 0}, {1920, 1200}}}, {{1500, 20}, {100, 50}}, {{1500, 830}, {100, 50}}},
    {"AboveTheTop", {kMain}, {{0, -100}, {10, 10}}, {{0, 990}, {10, 10}}},
    // 900.1 held in single precision is 900.0999755859375.
    {"TopEdgeSinglePrecision", {{{0, 0}, {1440, 900.1}}}, {{10, 20}, {100, 50}}, {{10, 830.0999755859375}, {100, 50}}},
    // Without a screen the top edge counts as 0.
    {"NoScreen", {}, {{10, 20}, {100, 50}}, {{10, -70}, {100, 50}}},
};
INSTANTIATE_TEST_SUITE_P(Screens, FlippedScreenBoundsTest, ::testing::ValuesIn(kFlipCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ElementUtilitiesTest, FrameInWindowSystemCoordinates) {
    MemoryNode& field = window.addChild(kAXTextFieldRole).frame(100, 40, 200, 22);
    MemoryNode& noPosition = window.addChild(kAXTextFieldRole).set(kAXSizeAttribute, Size{200, 22});
    MemoryNode& noSize = window.addChild(kAXTextFieldRole).set(kAXPositionAttribute, Point{100, 40});
    MemoryNode& unreadable = window.addChild(kAXTextFieldRole).frame(100, 40, 200, 22).failRead(kAXPositionAttribute);
    struct Case {
        const char* name;
        MemoryNode* node;
        Rect expected;
    };
    // The framed field is flipped about 900: 900 - 40 - 22 = 838. If position or size is missing
    // or unreadable, the whole frame is zero, so the half that is known is not returned either.
    const Case cases[] = {
        {"framed", &field, {{100, 838}, {200, 22}}},
        {"no position", &noPosition, {}},
        {"no size", &noSize, {}},
        {"position unreadable", &unreadable, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(U::frameOfUIElement(handle(*c.node)), c.expected) << c.name;

    // The screens change while the field stays put. The new result, 800 - 40 - 22 = 738, shows
    // that the screen height is looked up at the call and not remembered from the earlier one.
    desktop.setScreens({{{0, 0}, {1280, 800}}});
    EXPECT_EQ(U::frameOfUIElement(handle(field)), (Rect{{100, 738}, {200, 22}}));
}

struct CarbonCase {
    const char* name;
    std::vector<Rect> screens;
    Point cocoa;
    Point expected;
};
void PrintTo(const CarbonCase& c, std::ostream* os) { *os << c.name; }

class CarbonPointTest : public testing::DesktopTest, public ::testing::WithParamInterface<CarbonCase> {};

TEST_P(CarbonPointTest, UsesTheHeightOfTheScreenHoldingThePoint) {
    // Has to precede the conversion, which picks its screen from the list in force at that moment.
    desktop.setScreens(GetParam().screens);
    EXPECT_EQ(U::carbonScreenPointFromCocoaScreenPoint(GetParam().cocoa), GetParam().expected);
}

const Rect kRightScreen{{1440, 0}, {1920, 1200}};
// Lies directly under the main screen, with its top edge at 0 and a height of 768, so that height
// and top edge give different answers.
const Rect kBelowScreen{{0, -768}, {1024, 768}};

// The result is height - y - 1, as in 900 - 0 - 1 = 899. A screen includes its left and bottom
// edges but not its right and top ones, and a point on no screen gives (0, 0). For the lower
// screen, 768 + 100 - 1 = 867; its top edge would have given 99. Where two screens overlap, the
// later one decides: 768 - 10 - 1 = 757, not 889.
const CarbonCase kCarbonCases[] = {
    {"BottomEdgeInside", {kMain}, {100, 0}, {100, 899}},
    {"TopEdgeOutside", {kMain}, {100, 900}, {0, 0}},
    {"JustBelowTheTop", {kMain}, {100, 899.5}, {100, -0.5}},
    {"LeftEdgeInside", {kMain}, {0, 10}, {0, 889}},
    {"RightEdgeOutside", {kMain}, {1440, 10}, {0, 0}},
    {"LeftOfEveryScreen", {kMain}, {-1, 10}, {0, 0}},
    {"SecondScreensHeight", {kMain, kRightScreen}, {2000, 100}, {2000, 1099}},
    {"HeightNotTopEdge", {kMain, kBelowScreen}, {10, -100}, {10, 867}},
    {"LastContainingScreenWins", {kMain, {{0, 0}, {1024, 768}}}, {10, 10}, {10, 757}},
    {"NoScreen", {}, {100, 0}, {0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Screens, CarbonPointTest, ::testing::ValuesIn(kCarbonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
