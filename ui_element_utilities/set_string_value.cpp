/*
 * Writes a text into an element's attribute after converting it to the kind of value the attribute
 * holds at that moment. setStringValue reads the current value only to learn its kind, and
 * wrappedFromText parses the four wrapped kinds. The attribute must therefore be readable before
 * it can be written.
 */
#include <cstdio>
#include <optional>
#include <cstdlib>

#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

namespace {

// A text that supplies only some of a wrapped value's fields writes nothing:
// better no change than a made-up coordinate.
std::optional<Value> wrappedFromText(AXValueType kind, const char* text) {
    switch (kind) {
        case AXValueType::cgPoint: {
            float x, y;
            // sscanf returns the number of fields filled: "x=10 y=20" gives 2, "x=10" gives 1 and
            // is refused. Text after the last number is ignored, so "x=10 y=20 z" passes.
            if (std::sscanf(text, "x=%g y=%g", &x, &y) != 2) return std::nullopt;
            return AXValueCreate(Point{x, y});
        }
        case AXValueType::cgSize: {
            float w, h;
            if (std::sscanf(text, "w=%g h=%g", &w, &h) != 2) return std::nullopt;
            return AXValueCreate(Size{w, h});
        }
        case AXValueType::cgRect: {
            float x, y, w, h;
            if (std::sscanf(text, "x=%g y=%g w=%g h=%g", &x, &y, &w, &h) != 4) return std::nullopt;
            return AXValueCreate(Rect{{x, y}, {w, h}});
        }
        case AXValueType::cfRange: {
            long location, length;
            if (std::sscanf(text, "pos=%ld len=%ld", &location, &length) != 2) return std::nullopt;
            return AXValueCreate(Range{location, length});
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

void UIElementUtilities::setStringValue(const std::string& stringValue, std::string_view attribute,
                                        const AXUIElement& element) {
    if (attribute.empty()) return;
    Value current;
    if (AXUIElementCopyAttributeValue(element, attribute, current) != AXError::success) return;

    // The kind of the old value, not the look of the new text, picks the branch.
    const AXValueType kind = AXValueGetType(current);
    if (kind == AXValueType::cgPoint || kind == AXValueType::cgSize || kind == AXValueType::cgRect ||
        kind == AXValueType::cfRange) {
        if (auto value = wrappedFromText(kind, stringValue.c_str()))
            AXUIElementSetAttributeValue(element, attribute, *value);
    } else if (current.is<std::string>()) {
        AXUIElementSetAttributeValue(element, attribute, Value(stringValue));
    } else if (current.is<Number>()) {
        // Leading white space skipped, the leading number taken, 0 without one.
        const float f = std::strtof(stringValue.c_str(), nullptr);
        // This branch writes even when nothing parses: "12.5 px" stores 12.5 and "abc" stores 0.
        AXUIElementSetAttributeValue(element, attribute, Value(Number(static_cast<double>(f))));
    }
}

}  // namespace vantorel
