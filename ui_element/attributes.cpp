/*
 * Reads attributes of accessibility elements and turns values into text. Single reads go through
 * copyValueOfExistingAttribute, which also answers two names computed here, "lineage" and
 * "actions". Where several attributes are read at once, each result is picked by its place in the
 * list of names asked for, and a missing position, size or subrole leaves the caller's variable as
 * it was. Descriptions and lineages are left to element_description, which is given the lookups in
 * kRules.
 */
#include "ui_element/attributes.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/accessibility.h"
#include "ui_element/element_description.h"

namespace vantorel {

namespace {

bool isErrorMarker(const Value& value) { return AXValueGetType(value) == AXValueType::axError; }

// The entry at `index` of a multi-attribute read, unless the platform could
// not deliver it. A short list counts as missing entries rather than a fault.
const Value* deliveredEntry(const Array& values, size_t index) {
    // index is the attribute's place in the list passed to the read, so reordering such a list
    // means changing the indexes used with it. The size is tested first, before the entry is
    // touched.
    if (index >= values.size() || isErrorMarker(values[index])) return nullptr;
    return &values[index];
}

// Unpacks into a temporary so that a value of the wrong kind cannot disturb
// what the caller preset.
template <typename T>
void unpackInto(const Value* entry, AXValueType kind, T& out) {
    if (entry == nullptr) return;
    T unpacked;
    if (AXValueGetValue(*entry, kind, unpacked)) out = unpacked;
}

// snprintf returns the length without the ending zero, so 255 characters still fit the buffer and
// 256 do not. A longer text is printed again into a string with room for that zero, which resize
// then cuts off. The pattern must match the argument types, as with printf.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    // Only "%f" of a huge double gets this long.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, args...);
    text.resize(static_cast<size_t>(n));
    return text;
}

// Whole numbers within int32_t print without a fraction, others with six decimals: 3.0 gives "3",
// 2.5 gives "2.500000" and 3000000000 gives "3000000000.000000". The range test also keeps the
// cast to int defined.
std::string numberText(const Number& number) {
    const double d = number.doubleValue();
    // NaN fails every comparison and so takes the "%f" form.
    if (std::trunc(d) == d && d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
        return format("%d", static_cast<int>(d));
    }
    return format("%f", d);
}

// The title, or the description where the title is missing or an empty
// text; a title of another kind is shown by its description.
std::optional<Value> titleOrDescription(const AXUIElement& element) {
    // With an empty title and no description the empty title is returned, not nothing. A title
    // that is not text is returned as it is, without asking for the description.
    std::optional<Value> title = copyValueOfExistingAttribute(kAXTitleAttribute, element);
    const std::string* titleText = title ? title->get<std::string>() : nullptr;
    if (!title || (titleText != nullptr && titleText->empty()))
        if (std::optional<Value> description = copyValueOfExistingAttribute(kAXDescriptionAttribute, element))
            return description;
    return title;
}

// A parent that is not an element ends the walk like a missing one.
std::optional<AXUIElement> parentOf(const AXUIElement& element) {
    const std::optional<Value> value = copyValueOfExistingAttribute(kAXParentAttribute, element);
    if (!value) return std::nullopt;
    const AXUIElement* parent = value->get<AXUIElement>();
    if (parent == nullptr || !*parent) return std::nullopt;
    return *parent;
}

const element_description::Rules kRules{titleOrDescription, parentOf, "\"", "\""};

}  // namespace

std::optional<Value> copyValueOfExistingAttribute(std::string_view attribute, const AXUIElement& element) {
    if (attribute.empty()) return std::nullopt;
    if (attribute == "lineage") return Value(lineageDescriptionOfUIElement(element));
    if (attribute == "actions") {
        // An element without actions gives an empty text; a failed read gives nothing. Each name
        // ends with a line break, the last one too.
        std::vector<std::string> names;
        if (AXUIElementCopyActionNames(element, names) != AXError::success) return std::nullopt;
        std::string text;
        for (const std::string& name : names) {
            text += name;
            text += '\n';
        }
        return Value(std::move(text));
    }
    Value value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    return value;
}

// -1 means the read as a whole failed and neither variable was written. 0 does not promise both
// values: one that was not delivered keeps what the caller preset.
int32_t getPositionSize(const AXUIElement& element, Point& position, Size& size) {
    static const std::vector<std::string> attrArray{kAXPositionAttribute, kAXSizeAttribute};
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element, attrArray, 0, values) != AXError::success) return -1;
    unpackInto(deliveredEntry(values, 1), AXValueType::cgSize, size);
    unpackInto(deliveredEntry(values, 0), AXValueType::cgPoint, position);
    return 0;
}

int32_t getWindowPositionSizeSubrole(const AXUIElement& element, Point& position, Size& size, std::string& subrole) {
    // The subrole comes first here, so position and size sit at 1 and 2 rather than 0 and 1. A
    // subrole that is missing or not text leaves the caller's string as it was.
    static const std::vector<std::string> attrArray{kAXSubroleAttribute, kAXPositionAttribute, kAXSizeAttribute};
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element, attrArray, 0, values) != AXError::success) return -1;
    unpackInto(deliveredEntry(values, 2), AXValueType::cgSize, size);
    unpackInto(deliveredEntry(values, 1), AXValueType::cgPoint, position);
    if (const Value* entry = deliveredEntry(values, 0)) {
        if (const std::string* text = entry->get<std::string>()) subrole = *text;
    }
    return 0;
}

int32_t getPositionSizeSubrole(const AXUIElement& element, Point& position, Size& size, std::string& subrole) {
    return getWindowPositionSizeSubrole(element, position, size, subrole);
}

namespace {

using element_description::kMaxLineageDepth;

// Climbs to the top before adding this element's own role, so a button in a group in a window
// gives window, group, button. depth is 0 for the starting element and at most kMaxLineageDepth
// elements are read, which also ends a loop of parents. A failed read gives the level below an
// empty list, to which it still adds its own role.
std::vector<std::string> roleLineage(const AXUIElement& element, int depth) {
    static const std::vector<std::string> attrArray{kAXRoleAttribute, kAXParentAttribute};
    std::vector<std::string> lineage;
    Array values;
    if (AXUIElementCopyMultipleAttributeValues(element, attrArray, 0, values) != AXError::success) return lineage;
    const Value* role = deliveredEntry(values, 0);
    const Value* parentEntry = deliveredEntry(values, 1);
    if (parentEntry != nullptr) {
        if (const AXUIElement* parent = parentEntry->get<AXUIElement>();
            parent != nullptr && *parent && depth + 1 < kMaxLineageDepth) {
            lineage = roleLineage(*parent, depth + 1);
        }
    }
    // An element whose role is absent, or not a text, adds no entry: the list
    // holds only roles actually read, and its ancestors still count.
    if (role != nullptr) {
        if (const std::string* text = role->get<std::string>()) lineage.push_back(*text);
    }
    return lineage;
}

}  // namespace

std::vector<std::string> roleLineageOfUIElement(const AXUIElement& element) { return roleLineage(element, 0); }

// A point at 10 and 20 gives "x=10 y=20"; verbose adds the kind and angle brackets. %g keeps six
// significant digits, so 1234567 shows as 1.23457e+06.
std::string stringDescriptionOfAXValue(const Value& value, bool verbose) {
    static const char* const kUnknown = "AXValue???";
    switch (AXValueGetType(value)) {
        case AXValueType::cgPoint: {
            Point p;
            if (!AXValueGetValue(value, AXValueType::cgPoint, p)) return kUnknown;
            return format(verbose ? "<AXPointValue x=%g y=%g>" : "x=%g y=%g", p.x, p.y);
        }
        case AXValueType::cgSize: {
            Size s;
            if (!AXValueGetValue(value, AXValueType::cgSize, s)) return kUnknown;
            return format(verbose ? "<AXSizeValue w=%g h=%g>" : "w=%g h=%g", s.width, s.height);
        }
        case AXValueType::cgRect: {
            Rect r;
            if (!AXValueGetValue(value, AXValueType::cgRect, r)) return kUnknown;
            return format(verbose ? "<AXRectValue  x=%g y=%g w=%g h=%g>" : "x=%g y=%g w=%g h=%g", r.origin.x,
                          r.origin.y, r.size.width, r.size.height);
        }
        case AXValueType::cfRange: {
            Range r;
            if (!AXValueGetValue(value, AXValueType::cfRange, r)) return kUnknown;
            return format(verbose ? "<AXRangeValue pos=%" PRId64 " len=%" PRId64 ">" : "pos=%" PRId64 " len=%" PRId64,
                          r.location, r.length);
        }
        default:
            break;
    }
    // verbose plays no part from here on: text is returned without quotes, numbers by numberText,
    // and what is neither as kUnknown.
    if (const std::string* text = value.get<std::string>()) return *text;
    if (const Number* number = value.get<Number>()) return numberText(*number);
    return kUnknown;
}

std::optional<std::string> descriptionOfValue(const std::optional<Value>& value, bool verbose) {
    return element_description::ofValue(value, verbose, kRules);
}

std::vector<std::string> lineageOfUIElement(const AXUIElement& element) {
    return element_description::lineage(element, kRules);
}

std::string lineageDescriptionOfUIElement(const AXUIElement& element) {
    return element_description::indentedLines(lineageOfUIElement(element));
}

}  // namespace vantorel
