/*
 * Checks how attribute reads on interface elements become values, geometry, role lists and text,
 * using elements built in an in-memory desktop. Most cases configure a node, let chosen reads
 * fail, then pass its element handle to a function and compare the result or the output arguments.
 * The fixture's application, window and button form the chain that the lineage tests climb. Output
 * arguments start from preset values, so an untouched one can be told from one that was filled.
 * The fixture also checks after each of its tests that no element handle is left alive.
 */
#include "ui_element/attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/memory/memory_desktop.h"
#include "test_support.h"
#include "ui_element/element_lookup.h"

namespace vantorel {
namespace {

using memory::MemoryApplication;
using memory::MemoryDesktop;
using memory::MemoryNode;

// An application "Example" with a window "Main" holding a button "OK".
class AttributesTest : public ::testing::Test {
protected:
    // Runs while the desktop still exists. The handles a test holds in local variables are gone by
    // then, so a count above zero means a function under test kept one.
    void TearDown() override { EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked"; }

    // Has to be declared before the three references below, which are initialized in declaration
    // order and point to objects reached through it.
    MemoryDesktop desktop{std::filesystem::path(::testing::TempDir()) / "vantorel-attributes-test.plist"};
    MemoryApplication& app = desktop.launchApplication("com.example.App", "Example");
    MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, Value("Main"));
    MemoryNode& button = window.addChild("AXButton").set(kAXTitleAttribute, Value("OK"));
};

// --- copyValueOfExistingAttribute

TEST_F(AttributesTest, CopyValueReadsTheNamedAttributeOnly) {
    // The texts under "" and "Lineage" are decoys: the empty name must give no value although one
    // is stored, while the capitalised name must be read as an ordinary attribute.
    button.set(kAXValueAttribute, Value("hello"))
        .failRead(kAXDescriptionAttribute)
        .set("", Value("stored under the empty name"))
        .set("Lineage", Value("stored under Lineage"));
    struct Case {
        const char* attribute;
        // No value covers both a failed read and an absent attribute; the function does not tell
        // them apart.
        std::optional<Value> expected;
    };
    const Case cases[] = {
        {"AXValue", Value("hello")},
        {"AXTitle", Value("OK")},
        {"AXDescription", std::nullopt},             // the read fails
        {"AXHelp", std::nullopt},                    // the element has no such attribute
        {"", std::nullopt},                          // never asked for
        {"Lineage", Value("stored under Lineage")},  // the pseudo-attributes are case-sensitive
    };
    const AXUIElement element = desktop.element(button);
    for (const Case& c : cases) {
        EXPECT_EQ(copyValueOfExistingAttribute(c.attribute, element), c.expected)
            << "attribute \"" << c.attribute << '"';
    }
}

TEST_F(AttributesTest, CopyValueOfLineageIsTheLineageTextNotAnAttribute) {
    // A real attribute with the reserved name is stored on purpose. The computed text must win,
    // which shows that the name is handled before any attribute is read.
    button.set("lineage", Value("stored under lineage"));
    const std::optional<Value> value = copyValueOfExistingAttribute("lineage", desktop.element(button));
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, Value("<AXApplication: \"Example\">\n <AXWindow: \"Main\">\n  <AXButton: \"OK\">\n"));
}

TEST_F(AttributesTest, CopyValueOfActionsListsActionNamesOnePerLine) {
    // One action has a description and the other has none; only the names appear in the result,
    // each followed by a line break, including the last.
    MemoryNode& twoActions = window.addChild("AXButton").addAction("AXPress", "press").addAction("AXShowMenu");
    MemoryNode& noActions = window.addChild("AXStaticText");
    // Unreadable action names give no value, whereas an element with no actions gives an empty
    // text. Callers can tell the two apart.
    MemoryNode& unreadable = window.addChild("AXButton").addAction("AXPress").failActionNames();
    struct Case {
        const char* name;
        MemoryNode& node;
        std::optional<Value> expected;
    };
    const Case cases[] = {
        {"two actions", twoActions, Value("AXPress\nAXShowMenu\n")},
        {"no actions", noActions, Value("")},
        {"action names unreadable", unreadable, std::nullopt},
    };
    for (const Case& c : cases) {
        // A stored attribute of that name must not be what comes back.
        c.node.set("actions", Value("stored under actions"));
        EXPECT_EQ(copyValueOfExistingAttribute("actions", desktop.element(c.node)), c.expected) << c.name;
    }
}

// --- geometry

struct GeometryCase {
    const char* name;
    std::function<void(MemoryNode&)> configure;
    int32_t result;
    // What the output arguments hold after the call: the preset where nothing was delivered, even
    // when the result is 0.
    Point position;
    Size size;
};

// Negative values that none of the cases delivers, so finding them after a call proves that the
// argument was left alone.
const Point kPresetPosition{-7, -7};
const Size kPresetSize{-9, -9};

// Position and size come from one request for several attributes. The result is -1 only when that
// request fails as a whole. An entry that is missing, unreadable or of the wrong kind still gives
// 0 and leaves its own argument unchanged, so a caller cannot take 0 to mean that both were
// filled.
TEST_F(AttributesTest, GetPositionSizeFillsWhatTheElementDelivers) {
    const GeometryCase cases[] = {
        {"both delivered", [](MemoryNode& n) { n.frame(10, 20.5, 300, 40); }, 0, {10, 20.5}, {300, 40}},
        {"size missing",
         [](MemoryNode& n) { n.frame(10, 20, 300, 40).unset(kAXSizeAttribute); },
         0,
         {10, 20},
         kPresetSize},
        {"size read fails",
         [](MemoryNode& n) { n.frame(10, 20, 300, 40).failRead(kAXSizeAttribute); },
         0,
         {10, 20},
         kPresetSize},
        {"position read fails",
         [](MemoryNode& n) { n.frame(10, 20, 300, 40).failRead(kAXPositionAttribute); },
         0,
         kPresetPosition,
         {300, 40}},
        {"entries of the wrong kind",
         [](MemoryNode& n) {
             // The kinds are swapped: a size stored as the position and a point stored as the
             // size. Both are pairs of numbers, but neither may be converted to the other.
             n.set(kAXPositionAttribute, Value(Size{1, 2})).set(kAXSizeAttribute, Value(Point{3, 4}));
         },
         0, kPresetPosition, kPresetSize},
        {"nothing delivered", [](MemoryNode&) {}, 0, kPresetPosition, kPresetSize},
        {"request fails", [](MemoryNode& n) { n.frame(10, 20, 300, 40).failMultipleRead(); }, -1, kPresetPosition,
         kPresetSize},
    };
    for (const GeometryCase& c : cases) {
        // A fresh node for each case keeps one case's attributes and failures from reaching the
        // next.
        MemoryNode& node = window.addChild("AXTextField");
        c.configure(node);
        Point position = kPresetPosition;
        Size size = kPresetSize;
        EXPECT_EQ(getPositionSize(desktop.element(node), position, size), c.result) << c.name;
        EXPECT_EQ(position, c.position) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
    }
}

TEST_F(AttributesTest, GetPositionSizeSubroleUnderBothNames) {
    struct Case {
        const char* name;
        std::function<void(MemoryNode&)> configure;
        int32_t result;
        Point position;
        Size size;
        std::string subrole;
    };
    // Stands in the subrole argument before each call and must survive whenever no text is
    // delivered, as with the number 5 below.
    const std::string preset = "preset";
    const Case cases[] = {
        {"all delivered",
         [](MemoryNode& n) { n.frame(1, 2, 3, 4).set(kAXSubroleAttribute, Value("AXSearchField")); },
         0,
         {1, 2},
         {3, 4},
         "AXSearchField"},
        {"no subrole", [](MemoryNode& n) { n.frame(1, 2, 3, 4); }, 0, {1, 2}, {3, 4}, preset},
        {"subrole not a text",
         [](MemoryNode& n) { n.frame(1, 2, 3, 4).set(kAXSubroleAttribute, Value(5)); },
         0,
         {1, 2},
         {3, 4},
         preset},
        {"subrole only", [](MemoryNode& n) { n.set(kAXSubroleAttribute, Value("AXStandardWindow")); }, 0,
         kPresetPosition, kPresetSize, "AXStandardWindow"},
        {"request fails",
         [](MemoryNode& n) { n.frame(1, 2, 3, 4).set(kAXSubroleAttribute, Value("AXSearchField")).failMultipleRead(); },
         -1, kPresetPosition, kPresetSize, preset},
    };
    using Function = int32_t (*)(const AXUIElement&, Point&, Size&, std::string&);
    // Both functions are held to the same table, so a change to one that is not made to the other
    // fails here and is reported under its name.
    const std::pair<const char*, Function> functions[] = {
        {"getWindowPositionSizeSubrole", &getWindowPositionSizeSubrole},
        {"getPositionSizeSubrole", &getPositionSizeSubrole},
    };
    for (const auto& [functionName, function] : functions) {
        for (const Case& c : cases) {
            MemoryNode& node = window.addChild("AXTextField");
            c.configure(node);
            Point position = kPresetPosition;
            Size size = kPresetSize;
            std::string subrole = preset;
            EXPECT_EQ(function(desktop.element(node), position, size, subrole), c.result)
                << functionName << ": " << c.name;
            EXPECT_EQ(position, c.position) << functionName << ": " << c.name;
            EXPECT_EQ(size, c.size) << functionName << ": " << c.name;
            EXPECT_EQ(subrole, c.subrole) << functionName << ": " << c.name;
        }
    }
}

// --- roleLineageOfUIElement

TEST_F(AttributesTest, RoleLineageRunsFromTheTopMostAncestorReached) {
    using Roles = std::vector<std::string>;
    EXPECT_EQ(roleLineageOfUIElement(desktop.element(button)), (Roles{"AXApplication", "AXWindow", "AXButton"}));
    // The element itself is part of its lineage, so the application at the top gives a list of
    // one.
    EXPECT_EQ(roleLineageOfUIElement(desktop.element(*app.element)), (Roles{"AXApplication"}));
}

TEST_F(AttributesTest, RoleLineageStopsAtAnAncestorWhoseReadFails) {
    // Here the window's whole request fails, so its role and its parent are both lost. The climb
    // cannot go past it, and the application is missing from the list as well.
    window.failMultipleRead();
    EXPECT_EQ(roleLineageOfUIElement(desktop.element(button)), (std::vector<std::string>{"AXButton"}));
}

TEST_F(AttributesTest, RoleLineageIsEmptyWhenTheElementsOwnReadFails) {
    // The failure is at the very first element, so nothing has been collected and the list is
    // empty.
    button.failMultipleRead();
    EXPECT_TRUE(roleLineageOfUIElement(desktop.element(button)).empty());
}

TEST_F(AttributesTest, RoleLineageSkipsAnElementWithoutRoleButGoesOnUpwards) {
    // Only the role fails here; the request still delivers the parent. The window is left out and
    // the climb goes on, so the list can be shorter than the real chain, with no mark at the gap.
    window.failRead(kAXRoleAttribute);
    EXPECT_EQ(roleLineageOfUIElement(desktop.element(button)), (std::vector<std::string>{"AXApplication", "AXButton"}));
    // With the button's role gone too, even the starting element is left out and the application
    // alone remains.
    button.unset(kAXRoleAttribute);
    EXPECT_EQ(roleLineageOfUIElement(desktop.element(button)), (std::vector<std::string>{"AXApplication"}));
}

// --- stringDescriptionOfAXValue

TEST(StringDescriptionOfAXValue, FormatsEachKind) {
    struct Case {
        Value value;
        bool verbose;
        std::string expected;
    };
    // Coordinates take six significant digits, so 1234567 becomes 1.23457e+06, while range numbers
    // are written in full. A whole number that fits in 32 signed bits is written as an integer;
    // any other number gets six decimals, so 2147483647 stays as it is and 2147483648 becomes
    // 2147483648.000000. Verbose adds the kind's name for geometry and ranges and changes nothing
    // for texts and numbers. Kinds without a text form share one placeholder.
    const Case cases[] = {
        {Point{10, 20.5}, false, "x=10 y=20.5"},
        {Point{10, 20.5}, true, "<AXPointValue x=10 y=20.5>"},
        {Point{1234567, 0.0001}, false, "x=1.23457e+06 y=0.0001"},
        {Size{1.5, 2}, false, "w=1.5 h=2"},
        {Size{1.5, 2}, true, "<AXSizeValue w=1.5 h=2>"},
        {Rect{{1, 2}, {3, 4.25}}, false, "x=1 y=2 w=3 h=4.25"},
        {Rect{{1, 2}, {3, 4.25}}, true, "<AXRectValue  x=1 y=2 w=3 h=4.25>"},
        {Range{3, 0}, false, "pos=3 len=0"},
        {Range{3, 0}, true, "<AXRangeValue pos=3 len=0>"},
        {Range{-1, 5000000000}, false, "pos=-1 len=5000000000"},
        {Value("some text"), false, "some text"},
        {Value("some text"), true, "some text"},
        {Value(""), false, ""},
        {Value(3), false, "3"},
        {Value(3.0), true, "3"},
        {Value(2.5), false, "2.500000"},
        {Value(-0.5), false, "-0.500000"},
        {Value(true), false, "1"},
        {Value(false), false, "0"},
        {Value(int64_t{4294967296}), false, "4294967296.000000"},
        {Value(int64_t{2147483647}), false, "2147483647"},
        {Value(int64_t{2147483648}), false, "2147483648.000000"},
        {Value(int64_t{-2147483648}), false, "-2147483648"},
        {Value(int64_t{-2147483649}), false, "-2147483649.000000"},
        {Value(ErrorMarker{AXError::noValue}), false, "AXValue???"},
        {Value(ErrorMarker{AXError::noValue}), true, "AXValue???"},
        {Value(Array{Value(1)}), false, "AXValue???"},
        {Value(OpaqueValue{"file:///tmp/x"}), false, "AXValue???"},
        {Value(AXUIElement()), false, "AXValue???"},
    };
    for (const Case& c : cases) {
        // The standard description is used for the failure message because it also tells apart the
        // values that share the placeholder text.
        EXPECT_EQ(stringDescriptionOfAXValue(c.value, c.verbose), c.expected)
            << CFCopyDescription(c.value) << (c.verbose ? " (verbose)" : "");
    }
}

// --- descriptionOfValue

TEST(DescriptionOfValue, NoValueGivesNone) { EXPECT_EQ(descriptionOfValue(std::nullopt, true), std::nullopt); }

TEST(DescriptionOfValue, DescribesValuesThatAreNotElements) {
    struct Case {
        Value value;
        bool verbose;
        std::string expected;
    };
    // Geometry and error markers come out as in the table of short forms. An array is reduced to
    // its size whatever its items are, and an empty one still reports size 0.
    const Case cases[] = {
        {Point{1, 2}, false, "x=1 y=2"},
        {Point{1, 2}, true, "<AXPointValue x=1 y=2>"},
        {Range{4, 2}, true, "<AXRangeValue pos=4 len=2>"},
        {Value(ErrorMarker{}), false, "AXValue???"},
        {Value(Array{Value(1), Value("a"), Value(2.5)}), false, "<array of size 3>"},
        {Value(Array{}), true, "<array of size 0>"},
        // Numbers take the standard description, not the short forms above.
        {Value(2.5), false, "2.5"},
        {Value(int64_t{4294967296}), false, "4294967296"},
        {Value("text"), true, "text"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descriptionOfValue(c.value, c.verbose), c.expected) << CFCopyDescription(c.value);
    }
}

TEST_F(AttributesTest, DescriptionOfAnArrayOfElementsCountsThem) {
    // Elements inside an array are counted like other items and not described one by one, so no
    // role or title may appear.
    const Value elements(Array{desktop.element(*app.element), desktop.element(window), desktop.element(button)});
    EXPECT_EQ(descriptionOfValue(elements, false), "<array of size 3>");
}

TEST_F(AttributesTest, DescriptionOfAnElementShowsRoleAndTitleOrDescription) {
    struct Case {
        const char* name;
        std::function<void(MemoryNode&)> configure;
        std::string expected;
    };
    // A title that is not empty comes first, then the description. If neither has any text but at
    // least one of them could be read, the quotes appear with nothing between them; if neither
    // exists, the quotes are left out. A title that cannot be read counts as absent and does not
    // stop the description from being used.
    const Case cases[] = {
        {"title", [](MemoryNode& n) { n.set(kAXTitleAttribute, Value("OK")); }, "<AXButton: \"OK\">"},
        {"title wins over description",
         [](MemoryNode& n) { n.set(kAXTitleAttribute, Value("OK")).set(kAXDescriptionAttribute, Value("Close")); },
         "<AXButton: \"OK\">"},
        {"empty title, description",
         [](MemoryNode& n) { n.set(kAXTitleAttribute, Value("")).set(kAXDescriptionAttribute, Value("Close")); },
         "<AXButton: \"Close\">"},
        {"no title, description", [](MemoryNode& n) { n.set(kAXDescriptionAttribute, Value("Close")); },
         "<AXButton: \"Close\">"},
        {"title read fails, description",
         [](MemoryNode& n) { n.failRead(kAXTitleAttribute).set(kAXDescriptionAttribute, Value("Close")); },
         "<AXButton: \"Close\">"},
        {"empty title, no description", [](MemoryNode& n) { n.set(kAXTitleAttribute, Value("")); }, "<AXButton: \"\">"},
        {"empty title, description read fails",
         [](MemoryNode& n) { n.set(kAXTitleAttribute, Value("")).failRead(kAXDescriptionAttribute); },
         "<AXButton: \"\">"},
        {"no title, empty description", [](MemoryNode& n) { n.set(kAXDescriptionAttribute, Value("")); },
         "<AXButton: \"\">"},
        {"neither", [](MemoryNode&) {}, "<AXButton>"},
    };
    for (const Case& c : cases) {
        MemoryNode& node = window.addChild("AXButton");
        c.configure(node);
        EXPECT_EQ(descriptionOfValue(Value(desktop.element(node)), true), c.expected) << c.name;
    }
}

TEST_F(AttributesTest, DescriptionOfAnElementWithoutReadableRoleIsItsStandardDescription) {
    // The short form needs a role. Without one the result falls back to the element's standard
    // description, although the title "OK" could still be read.
    button.failRead(kAXRoleAttribute);
    const AXUIElement element = desktop.element(button);
    const std::optional<std::string> description = descriptionOfValue(Value(element), false);
    EXPECT_EQ(description, CFCopyDescription(Value(element)));
    // The title must not slip into the fallback text, which would mix the two forms.
    EXPECT_EQ(description->find("OK"), std::string::npos);
}

// --- lineage

TEST_F(AttributesTest, LineageListsAncestorsOutermostFirst) {
    using Lines = std::vector<std::string>;
    // The climb starts at the button and goes upwards, but the list is turned round so that the
    // outermost ancestor comes first.
    EXPECT_EQ(lineageOfUIElement(desktop.element(button)),
              (Lines{"<AXApplication: \"Example\">", "<AXWindow: \"Main\">", "<AXButton: \"OK\">"}));
    EXPECT_EQ(lineageOfUIElement(desktop.element(*app.element)), (Lines{"<AXApplication: \"Example\">"}));
}

TEST_F(AttributesTest, LineageDescriptionIndentsOneBlankPerLevel) {
    // The blanks count the position in the list: none for the application, one for the window, two
    // for the button. Each line ends in a break, the last one too.
    EXPECT_EQ(lineageDescriptionOfUIElement(desktop.element(button)),
              "<AXApplication: \"Example\">\n <AXWindow: \"Main\">\n  <AXButton: \"OK\">\n");
}

TEST_F(AttributesTest, LineageEndsWhereAParentCannotBeRead) {
    // The window itself can still be described, so it is listed and the climb ends after it.
    // Indentation starts at the first element reached, which puts the window at no blanks instead
    // of one.
    window.failRead(kAXParentAttribute);
    EXPECT_EQ(lineageDescriptionOfUIElement(desktop.element(button)), "<AXWindow: \"Main\">\n <AXButton: \"OK\">\n");
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// Parents come from another process; a chain deeper than any real interface
// (as a circle of parents would be) is cut rather than followed for ever.
TEST(LineageDepthTest, WalksUpwardsABoundedNumberOfLevels) {
    testing::TempDir dir;
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    auto& app = desktop.launchApplication("com.example.Deep", "Deep");
    memory::MemoryNode* node = app.element.get();
    // With the application on top this makes a chain of 301 elements, longer than the limit
    // checked below.
    for (int i = 0; i < 300; ++i) node = &node->addChild("AXGroup");
    const AXUIElement deepest = desktop.element(*node);
    const auto roles = roleLineageOfUIElement(deepest);
    // The cut is made at the far end: the 256 elements nearest to the deepest one are kept, that
    // one is last, and the application at the top is not reached.
    EXPECT_EQ(roles.size(), 256u);
    EXPECT_EQ(roles.back(), "AXGroup");
    EXPECT_EQ(lineageOfUIElement(deepest).size(), 256u);
    // The first group sits directly below the application, so a climb of one level finds the name.
    // The limit must not get in the way of ordinary depths.
    EXPECT_EQ(copyApplicationNameOfUIElement(desktop.element(*app.element->children().front())), "Deep")
        << "a shallow climb still reaches the application";
}

}  // namespace
}  // namespace vantorel
