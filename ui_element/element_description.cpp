/*
 * Turns values and elements into text, with the caller's Rules supplying the title lookup, the
 * parent lookup and the quotes. ofValue picks the form by the kind of value. lineage applies it,
 * never verbose, to an element and its ancestors, and indentedLines joins such a list into one
 * text. Nothing is kept between calls.
 */
#include "ui_element/element_description.h"

#include "platform/accessibility.h"
#include "ui_element/attributes.h"

namespace vantorel::element_description {

namespace {

std::vector<std::string> lineage(const AXUIElement& element, const Rules& rules, int depth) {
    std::string description = ofValue(Value(element), false, rules).value_or(std::string());
    std::vector<std::string> list;
    // The parent is no longer asked for at depth 255, so a list holds at most 256 descriptions and
    // the recursion goes no deeper.
    if (depth + 1 < kMaxLineageDepth)
        if (std::optional<AXUIElement> parent = rules.parentOf(element)) list = lineage(*parent, rules, depth + 1);
    list.push_back(std::move(description));
    return list;
}

}  // namespace

std::string arrayOfSize(int64_t count) {
    // As the platform's "%d" prints it.
    return "<array of size " + std::to_string(static_cast<int>(count)) + ">";
}

std::optional<std::string> ofValue(const std::optional<Value>& value, bool verbose, const Rules& rules) {
    if (!value) return std::nullopt;
    if (AXValueGetType(*value) != AXValueType::none) return stringDescriptionOfAXValue(*value, verbose);
    if (const Array* array = value->get<Array>()) return arrayOfSize(static_cast<int64_t>(array->size()));
    if (const AXUIElement* element = value->get<AXUIElement>()) {
        Value role;
        // An empty handle, or one whose role cannot be read, falls through to the standard
        // description at the end.
        if (*element && AXUIElementCopyAttributeValue(*element, kAXRoleAttribute, role) == AXError::success) {
            std::string text = "<" + CFCopyDescription(role);
            if (std::optional<Value> title = rules.titleOf(*element)) {
                text += ": ";
                text += rules.openQuote;
                text += CFCopyDescription(*title);
                text += rules.closeQuote;
            }
            return text + ">";
        }
    }
    return CFCopyDescription(*value);
}

std::vector<std::string> lineage(const AXUIElement& element, const Rules& rules) { return lineage(element, rules, 0); }

std::string indentedLines(const std::vector<std::string>& entries) {
    std::string text;
    size_t depth = 0;
    for (const std::string& entry : entries) {
        // Three entries A, B and C get zero, one and two blanks in front.
        text.append(depth++, ' ');
        text += entry;
        text += '\n';
    }
    return text;
}

}  // namespace vantorel::element_description
