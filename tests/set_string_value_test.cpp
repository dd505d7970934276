// Writing a text into another application's attribute, converted to the kind
// of value the attribute holds, on the in-memory desktop.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>

#include "test_support.h"
#include "ui_element/attributes.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

// Full precision, so that a single-precision slip shows in the message.
static void PrintTo(const Value& value, std::ostream* os) {
    // The longest form is the Rect: four numbers of at most 24 characters each, as in
    // -1.7976931348623157e+308, plus 12 for the name, brackets and commas, which makes 108 and
    // fits with the closing zero.
    char buffer[160];
    // get gives a null pointer for a kind the value does not hold, so the first branch that
    // matches decides the form.
    if (const auto* p = value.get<Point>()) {
        std::snprintf(buffer, sizeof buffer, "Point(%.17g, %.17g)", p->x, p->y);
    } else if (const auto* s = value.get<Size>()) {
        std::snprintf(buffer, sizeof buffer, "Size(%.17g, %.17g)", s->width, s->height);
    } else if (const auto* r = value.get<Rect>()) {
        std::snprintf(buffer, sizeof buffer, "Rect(%.17g, %.17g, %.17g, %.17g)", r->origin.x, r->origin.y,
                      r->size.width, r->size.height);
    } else if (const auto* g = value.get<Range>()) {
        // The casts make the arguments match %lld on platforms where a 64-bit integer is a plain
        // long.
        std::snprintf(buffer, sizeof buffer, "Range(%lld, %lld)", static_cast<long long>(g->location),
                      static_cast<long long>(g->length));
    } else if (const auto* n = value.get<Number>()) {
        std::snprintf(buffer, sizeof buffer, "Number(%.17g)", n->doubleValue());
    } else if (const auto* t = value.get<std::string>()) {
        *os << "String(\"" << *t << "\")";
        // A text can be longer than the buffer, so it goes straight to the stream; returning here
        // also keeps the still unfilled buffer from being printed after it.
        return;
    } else {
        std::snprintf(buffer, sizeof buffer, "other value");
    }
    *os << buffer;
}

namespace {

// Gives each test one text field in another application's tree, seen from two sides: node is the
// store behind it, which a test prepares and inspects, and element is the handle passed to the
// code under test.
class SetStringValueTest : public testing::DesktopTest {
protected:
    void SetUp() override {
        auto& app = desktop.launchApplication("com.example.Other", "Other");
        node = &app.element->addChild(kAXTextFieldRole);
        element = desktop.element(*node);
    }
    void TearDown() override {
        // The fixture's own handle has to go first, or the count below would be one even when the
        // test leaked nothing.
        element = AXUIElement();
        EXPECT_EQ(desktop.liveElementHandles(), 0) << "an element handle leaked";
    }

    // The one write made, or nothing; more than one is a fault of its own.
    std::optional<Value> onlyWrite(const std::string& attribute) {
        const auto& writes = desktop.writes();
        // An EXPECT, because gtest's ASSERT macros return without a value and so do not compile in
        // a function that returns one. With several writes the test fails here and the first write
        // is still handed back.
        EXPECT_LE(writes.size(), 1u);
        // Must come before front(), which is undefined on an empty list.
        if (writes.empty()) return std::nullopt;
        EXPECT_EQ(writes.front().node.get(), node);
        EXPECT_EQ(writes.front().attribute, attribute);
        return writes.front().value;
    }

    // Points into the application's tree and is not owned here.
    memory::MemoryNode* node = nullptr;
    AXUIElement element;
};

struct ConversionCase {
    const char* name;
    const char* attribute;
    // Put into the attribute beforehand; its kind, not its content, decides how the text is read.
    Value current;
    std::string text;
    std::optional<Value> written;  // nothing: no write at all
};
// Without this gtest would print a case it cannot stream as raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// Numbers for geometry and Number values pass through a float on the way. So 0.1 arrives as
// 0.10000000149011612, and 16777217, which is 2^24 + 1, needs one bit more than a float's mantissa
// and becomes 16777216. Ranges stay whole integers: 9000000000 is beyond 32 bits and must survive.
// A text that lacks a field of the kind writes nothing, while text after the last field is
// ignored.
const ConversionCase kConversions[] = {
    {"PointFromItsText", kAXPositionAttribute, Point{0, 0}, "x=10.5 y=20", Point{10.5, 20}},
    {"PointBlankMatchesNoWhiteSpace", kAXPositionAttribute, Point{0, 0}, "x=1y=2", Point{1, 2}},
    {"PointBlankMatchesAnyWhiteSpace", kAXPositionAttribute, Point{0, 0}, "x=1 \t\n y=2", Point{1, 2}},
    {"PointSignsAndExponents", kAXPositionAttribute, Point{0, 0}, "x=-1.5e2 y=+3", Point{-150, 3}},
    {"PointCarriesSinglePrecision", kAXPositionAttribute, Point{0, 0}, "x=0.1 y=0", Point{0.10000000149011612, 0}},
    {"PointBeyondFloatMantissa", kAXPositionAttribute, Point{0, 0}, "x=16777217 y=0", Point{16777216, 0}},
    {"PointMissingYWritesNothing", kAXPositionAttribute, Point{3, 4}, "x=5", std::nullopt},
    {"PointFieldsSwappedWritesNothing", kAXPositionAttribute, Point{3, 4}, "y=2 x=1", std::nullopt},
    {"PointFromSizeTextWritesNothing", kAXPositionAttribute, Point{3, 4}, "w=1 h=2", std::nullopt},
    {"SizeIgnoresTrailingText", kAXSizeAttribute, Size{1, 1}, "w=100 h=50 extra", Size{100, 50}},
    {"SizeMissingHeightWritesNothing", kAXSizeAttribute, Size{1, 1}, "w=100", std::nullopt},
    {"RectFromItsText", "AXFrame", Rect{}, "x=1 y=-2 w=3.5 h=4", Rect{{1, -2}, {3.5, 4}}},
    {"RectMissingHeightWritesNothing", "AXFrame", Rect{}, "x=1 y=2 w=3", std::nullopt},
    {"RangeFromItsText", kAXSelectedTextRangeAttribute, Range{1, 1}, "pos=3 len=0", Range{3, 0}},
    {"RangeKeeps64Bits", kAXSelectedTextRangeAttribute, Range{1, 1}, "pos=9000000000 len=-2", Range{9000000000, -2}},
    {"RangeFractionWritesNothing", kAXSelectedTextRangeAttribute, Range{1, 1}, "pos=1.5 len=2", std::nullopt},
    {"StringTakesGeometryTextVerbatim", kAXValueAttribute, "old", "x=1 y=2", "x=1 y=2"},
    {"StringKeepsWhiteSpace", kAXValueAttribute, "old", "  two  words ", "  two  words "},
    {"StringTakesEmptyText", kAXValueAttribute, "old", "", ""},
    {"NumberFromNonNumericIsZero", kAXValueAttribute, Number(7), "abc", Number(0.0)},
    {"NumberFromDecimal", kAXValueAttribute, Number(7), "2.5", Number(2.5)},
    {"NumberCarriesSinglePrecision", kAXValueAttribute, Number(7.0), "0.1", Number(0.10000000149011612)},
    {"NumberTakesLeadingNumber", kAXValueAttribute, Number(7), "  7.25kg", Number(7.25)},
    {"BooleanGetsNumber", kAXValueAttribute, Number(false), "1", Number(1.0)},
    {"WrappedErrorWritesNothing", kAXValueAttribute, ErrorMarker{}, "x=1 y=2", std::nullopt},
    {"ArrayWritesNothing", kAXChildrenAttribute, Array{Value("a")}, "a", std::nullopt},
    {"OpaqueWritesNothing", "AXURL", OpaqueValue{"file:///a"}, "file:///b", std::nullopt},
};

class SetStringValueConversionTest : public SetStringValueTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(SetStringValueConversionTest, WritesTheTextAsTheAttributesKind) {
    const ConversionCase& c = GetParam();
    // Filling the node this way does not count as a write, which is why the cases that expect no
    // write can demand an empty log.
    node->set(c.attribute, c.current).settable(c.attribute);

    UIElementUtilities::setStringValue(c.text, c.attribute, element);

    const std::optional<Value> written = onlyWrite(c.attribute);
    // An ASSERT, since the lines below dereference both optionals once the case is known to expect
    // a write.
    ASSERT_EQ(written.has_value(), c.written.has_value())
        << (written ? ::testing::PrintToString(*written) : std::string("no write"));
    if (!c.written) {
        // Catches a partly filled result: "x=5" over Point(3, 4) must not leave Point(5, 4)
        // behind.
        EXPECT_EQ(node->attribute(c.attribute), c.current) << "left as it was";
        return;
    }
    EXPECT_EQ(*written, *c.written);
    // The log shows what was sent, this shows what the attribute ended up holding; both have to
    // agree with the table.
    EXPECT_EQ(node->attribute(c.attribute), c.written);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, SetStringValueConversionTest, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

// The short description of a value, edited or not, writes that value back.
struct RoundTripCase {
    const char* name;
    const char* attribute;
    // Supplies the kind and differs from the described value in every row, so an attribute left
    // alone cannot pass for one written back.
    Value before;
    Value described;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// These numbers are exact in single precision (12.5, 2.25 and whole numbers), so the way through a
// float gives them back unchanged; 0.1 here would fail.
const RoundTripCase kRoundTrips[] = {
    {"Point", kAXPositionAttribute, Point{0, 0}, Point{12.5, -3}},
    {"Size", kAXSizeAttribute, Size{0, 0}, Size{640, 480}},
    {"Rect", "AXFrame", Rect{}, Rect{{-1, 2.25}, {300, 4}}},
    {"Range", kAXSelectedTextRangeAttribute, Range{0, 0}, Range{7, 11}},
};

class SetStringValueRoundTripTest : public SetStringValueTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(SetStringValueRoundTripTest, DescriptionWritesTheValueBack) {
    const RoundTripCase& c = GetParam();
    node->set(c.attribute, c.before).settable(c.attribute);

    // The text comes from the describing function instead of being spelled out, so a change of
    // format on one side alone breaks this test.
    UIElementUtilities::setStringValue(stringDescriptionOfAXValue(c.described, false), c.attribute, element);

    // An empty optional never equals a value, so a missing write fails here too.
    EXPECT_EQ(onlyWrite(c.attribute), c.described);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetStringValueRoundTripTest, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
    const char* name;
    const char* attribute;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*prepare)(memory::MemoryNode&);
};
void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

// Every row makes the attribute settable, so a missing write comes from the failed read and not
// from a refusal to write. Without a current value there is no kind to convert the text to.
const UnreadableCase kUnreadable[] = {
    {"ReadFails", kAXValueAttribute,
     [](memory::MemoryNode& n) {
         n.set(kAXValueAttribute, "old").settable(kAXValueAttribute).failRead(kAXValueAttribute);
     }},
    {"NoSuchAttribute", kAXValueAttribute, [](memory::MemoryNode& n) { n.settable(kAXValueAttribute); }},
    {"NoAttributeName", "", [](memory::MemoryNode& n) { n.set("", "old").settable(""); }},
};

class SetStringValueUnreadableTest : public SetStringValueTest, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(SetStringValueUnreadableTest, WritesNothing) {
    GetParam().prepare(*node);

    UIElementUtilities::setStringValue("new", GetParam().attribute, element);

    EXPECT_TRUE(desktop.writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, SetStringValueUnreadableTest, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetStringValueTest, ElementValuedAttributeWritesNothingAndKeepsNoHandle) {
    memory::MemoryNode& other = node->addChild(kAXGroupRole);
    node->set("AXTitleUIElement", desktop.element(other)).settable("AXTitleUIElement");
    // Counted after the attribute was filled, so the number includes the fixture's handle and the
    // one the node stores; a handle kept by the call would show as one more.
    const int64_t handlesBefore = desktop.liveElementHandles();

    UIElementUtilities::setStringValue("anything", "AXTitleUIElement", element);

    EXPECT_TRUE(desktop.writes().empty());
    EXPECT_EQ(desktop.liveElementHandles(), handlesBefore) << "the value read must be given up";
    // The node still stores a handle to the other element; it has to be dropped here, as TearDown
    // expects the count to be zero.
    node->unset("AXTitleUIElement");
}

}  // namespace
}  // namespace vantorel
