// setStringValue on the in-memory desktop: byte 0 picks the attribute's kind
// and whether it is settable, the rest is the text. The description keeps six
// significant digits, so a value written from a text need not survive its
// description (16777216 comes back as 16777200); what it writes must survive.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/memory/memory_desktop.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {
namespace {

// The first input byte chooses a starting value and whether its attribute can be set; the
// remaining bytes are handed to setStringValue as text. A Field owns a desktop with one such
// attribute and returns the value each call wrote, or nothing. Writing nothing ends the run
// without complaint, while a write is checked against the kind. Points, sizes, rects and ranges
// then go through description and write twice more on the same Field, to show that the description
// is stable.
enum class Kind : uint8_t { point, size, rect, range, real, integer, boolean, text, error, array, opaque, element };
// Must equal the number of enumerators: a smaller count leaves the last kinds unreached, a larger
// one casts to a kind that has no case in Field's constructor.
constexpr uint8_t kKinds = 12;

bool sameReal(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Value's own equality, except that a NaN equals a NaN: "x=nan" is a text
// like any other.
bool sameValue(const Value& a, const Value& b) {
    // Each branch needs the same type on both sides; a mismatch falls through to the plain
    // comparison at the end.
    if (const auto* p = a.get<Point>(); p && b.is<Point>()) {
        const auto* q = b.get<Point>();
        return sameReal(p->x, q->x) && sameReal(p->y, q->y);
    }
    if (const auto* s = a.get<Size>(); s && b.is<Size>()) {
        const auto* t = b.get<Size>();
        return sameReal(s->width, t->width) && sameReal(s->height, t->height);
    }
    if (const auto* r = a.get<Rect>(); r && b.is<Rect>()) {
        const auto* t = b.get<Rect>();
        return sameReal(r->origin.x, t->origin.x) && sameReal(r->origin.y, t->origin.y) &&
               sameReal(r->size.width, t->size.width) && sameReal(r->size.height, t->size.height);
    }
    // Compared through doubleValue, so how the number is stored makes no difference.
    if (const auto* n = a.get<Number>(); n && b.is<Number>())
        return sameReal(n->doubleValue(), b.get<Number>()->doubleValue());
    return a == b;
}

// True when a trip through float loses nothing: 0.5 passes, 16777217 comes back as 16777216 and
// fails. NaN is tested apart because it never equals itself.
bool isSinglePrecision(double d) { return std::isnan(d) || static_cast<double>(static_cast<float>(d)) == d; }

bool isSinglePrecision(const Value& v) {
    if (const auto* p = v.get<Point>()) return isSinglePrecision(p->x) && isSinglePrecision(p->y);
    if (const auto* s = v.get<Size>()) return isSinglePrecision(s->width) && isSinglePrecision(s->height);
    if (const auto* r = v.get<Rect>())
        return isSinglePrecision(r->origin.x) && isSinglePrecision(r->origin.y) && isSinglePrecision(r->size.width) &&
               isSinglePrecision(r->size.height);
    // Types without a branch above pass unchecked, a Range among them.
    return true;
}

std::string printable(const std::string& text) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up print as two hex digits instead of a sign-extended
    // value.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

// Lives for one input. Its desktop is its own, so writes and handle counts start afresh each time.
class Field {
public:
    Field(Kind kind, bool settable) : desktop_(fuzz::scratchDir() / "unused.plist") {
        auto& app = desktop_.launchApplication("com.example.Other", "Other");
        node_ = &app.element->addChild(kAXTextFieldRole);
        switch (kind) {
            case Kind::point:
                attribute_ = kAXPositionAttribute, initial_ = Point{3, 4};
                break;
            case Kind::size:
                attribute_ = kAXSizeAttribute, initial_ = Size{5, 6};
                break;
            case Kind::rect:
                attribute_ = "AXFrame", initial_ = Rect{{1, 2}, {3, 4}};
                break;
            case Kind::range:
                attribute_ = kAXSelectedTextRangeAttribute, initial_ = Range{1, 2};
                break;
            // Real, integer, boolean, text and error share one attribute name; only the starting
            // value tells them apart.
            case Kind::real:
                attribute_ = kAXValueAttribute, initial_ = Number(7.5);
                break;
            case Kind::integer:
                attribute_ = kAXValueAttribute, initial_ = Number(7);
                break;
            case Kind::boolean:
                attribute_ = kAXValueAttribute, initial_ = Number(true);
                break;
            case Kind::text:
                attribute_ = kAXValueAttribute, initial_ = Value("old");
                break;
            case Kind::error:
                attribute_ = kAXValueAttribute, initial_ = ErrorMarker{};
                break;
            case Kind::array:
                attribute_ = kAXChildrenAttribute, initial_ = Array{Value("a")};
                break;
            case Kind::opaque:
                attribute_ = "AXURL", initial_ = OpaqueValue{"file:///a"};
                break;
            case Kind::element:
                attribute_ = "AXTitleUIElement";
                // This starting value is itself an element handle, to a child of the node, so the
                // field holds one more handle than for other kinds.
                initial_ = Value(desktop_.element(node_->addChild(kAXGroupRole)));
                break;
        }
        node_->set(attribute_, initial_);
        if (settable) node_->settable(attribute_);
        element_ = desktop_.element(*node_);
        // Counted last, once the field's own handles exist, so that write() can demand exactly
        // this number after each call.
        handlesBefore_ = desktop_.liveElementHandles();
    }
    ~Field() {
        // The handles the field itself holds go before the count is taken.
        element_ = AXUIElement();
        initial_ = Value();
        // The node has its own stored value, which for the element kind refers to an element; it
        // must go as well before the count can be expected to reach zero.
        node_->unset(attribute_);
        FUZZ_CHECK(desktop_.liveElementHandles() == 0, "%lld element handles kept",
                   static_cast<long long>(desktop_.liveElementHandles()));
    }

    // The value written by this call, or nothing; never more than one.
    std::optional<Value> write(const std::string& text) {
        // The desktop's record of writes grows over the life of the field, so a new write is found
        // by comparing its length before and after the call.
        const size_t before = desktop_.writes().size();
        UIElementUtilities::setStringValue(text, attribute_, element_);
        FUZZ_CHECK(desktop_.liveElementHandles() == handlesBefore_, "the call kept an element handle");
        const auto& writes = desktop_.writes();
        FUZZ_CHECK(writes.size() <= before + 1, "%zu writes for one text", writes.size() - before);
        if (writes.size() == before) return std::nullopt;
        FUZZ_CHECK(writes.back().node.get() == node_ && writes.back().attribute == attribute_,
                   "written somewhere else: %s", writes.back().attribute.c_str());
        // Returned as a copy, so checkRoundTrip can keep earlier values while further writes
        // extend the record.
        return writes.back().value;
    }

    const Value& initial() const { return initial_; }

private:
    // Declared first and so destroyed last, after the value and element members that came from it.
    memory::MemoryDesktop desktop_;
    memory::MemoryNode* node_ = nullptr;
    std::string attribute_;
    Value initial_;
    AXUIElement element_;
    int64_t handlesBefore_ = 0;
};

// Goes from first to description, second, again and third. First and second are compared by kind
// only, because the description rounds: an x of 1234567 kept to six digits becomes 1234570. From
// there nothing may move, so 1234570 must be described the same way and write the same value.
void checkRoundTrip(Field& field, const std::string& text, const Value& first) {
    const std::string description = UIElementUtilities::stringDescriptionOfAXValue(first, false);
    const std::optional<Value> second = field.write(description);
    FUZZ_CHECK(second, "the description \"%s\" of the value written from \"%s\" writes nothing", description.c_str(),
               printable(text).c_str());
    FUZZ_CHECK(AXValueGetType(*second) == AXValueGetType(first), "the description changed the kind");
    const std::string again = UIElementUtilities::stringDescriptionOfAXValue(*second, false);
    FUZZ_CHECK(again == description, "\"%s\" wrote a value described as \"%s\"", description.c_str(), again.c_str());
    const std::optional<Value> third = field.write(again);
    // Uses sameValue, since with == a NaN coordinate would fail although it was written
    // faithfully.
    FUZZ_CHECK(third && sameValue(*third, *second), "\"%s\" does not write the value it describes (text \"%s\")",
               again.c_str(), printable(text).c_str());
}

}  // namespace
}  // namespace vantorel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantorel;
    // Without a first byte there is no kind to pick, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const Kind kind = static_cast<Kind>(data[0] % kKinds);
    // The quotient left after picking the kind decides this. Byte 90 gives 90 % 12 = 6, boolean,
    // and 90 / 12 = 7, not settable. Only bytes 84 to 95 and 180 to 191 do so, 24 of 256.
    const bool settable = (data[0] / kKinds) % 8 != 7;  // mostly settable
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    Field field(kind, settable);
    const std::optional<Value> written = field.write(text);
    // Accepted for every kind, so a text that is turned down is no failure.
    if (!written) return 0;
    FUZZ_CHECK(settable, "an attribute that cannot be set was written");

    switch (kind) {
        case Kind::text:
            FUZZ_CHECK(written->is<std::string>() && *written->get<std::string>() == text,
                       "a text attribute got something else than the text");
            break;
        case Kind::real:
        case Kind::integer:
        case Kind::boolean:
            // The written number may differ in form from the starting one; it only has to be a
            // Number that float can hold exactly.
            FUZZ_CHECK(written->is<Number>() && isSinglePrecision(written->get<Number>()->doubleValue()),
                       "a number attribute got something else than a single-precision number");
            break;
        case Kind::point:
        case Kind::size:
        case Kind::rect:
        case Kind::range:
            FUZZ_CHECK(AXValueGetType(*written) == AXValueGetType(field.initial()), "a wrapped value changed kind");
            // Has effect for points, sizes and rects; a range passes as it is.
            FUZZ_CHECK(isSinglePrecision(*written), "a coordinate is not a single-precision value");
            checkRoundTrip(field, text, *written);
            break;
        // Error, array, opaque and element attributes end here: for them any write at all breaks
        // the invariant.
        default:
            FUZZ_CHECK(false, "a value of kind %d was written", static_cast<int>(kind));
    }
    return 0;
}
