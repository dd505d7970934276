/*
 * Reads an accessibility element's attributes, actions, parent and frame, and turns them into
 * plain values or printable text. Most single-attribute readers go through valueOfAttribute, which
 * asks for the element's attribute list before fetching anything. The text side hands kRules to
 * the element_description helpers, so titles and parents met there are read by this class's own
 * methods. stringDescriptionOfUIElement sits on top and joins lineage, attributes and actions into
 * one report. Nothing is cached between calls, so two reads of one element can differ if its
 * application changes meanwhile.
 */
#include "platform/window.h"
#include "ui_element/attributes.h"
#include "ui_element/element_description.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace vantorel {

namespace {

// Also the answer for texts and numbers, which have no wrapped kind, so callers must not take it
// for a failed read.
constexpr const char* kUnknownAXValue = "AXValue???";

// Only listed attributes: the title and the parent as the class reads them.
const element_description::Rules kRules{UIElementUtilities::titleOfUIElement, UIElementUtilities::parentOfUIElement,
                                        "\u201C", "\u201D"};

}  // namespace

pid_t UIElementUtilities::processIdentifierOfUIElement(const AXUIElement& element) {
    pid_t pid = 0;
    // The result code decides, not pid: a failed call yields 0 whatever it left in the variable.
    if (AXUIElementGetPid(element, pid) != AXError::success) return 0;
    return pid;
}

std::optional<std::vector<std::string>> UIElementUtilities::attributeNamesOfUIElement(const AXUIElement& element) {
    std::vector<std::string> names;
    // None means the names could not be read; an empty list means the element answered with no
    // names. Callers here treat both as nothing to show.
    if (AXUIElementCopyAttributeNames(element, names) != AXError::success) return std::nullopt;
    return names;
}

std::optional<std::vector<std::string>> UIElementUtilities::actionNamesOfUIElement(const AXUIElement& element) {
    std::vector<std::string> names;
    if (AXUIElementCopyActionNames(element, names) != AXError::success) return std::nullopt;
    return names;
}

std::optional<std::string> UIElementUtilities::descriptionOfAction(std::string_view action,
                                                                   const AXUIElement& element) {
    std::string description;
    if (AXUIElementCopyActionDescription(element, action, description) != AXError::success) return std::nullopt;
    return description;
}

void UIElementUtilities::performAction(std::string_view action, const AXUIElement& element) {
    // The result code is dropped here, so a caller that must know the outcome has to read the
    // element again afterwards.
    AXUIElementPerformAction(element, action);
}

bool UIElementUtilities::canSetAttribute(std::string_view attribute, const AXUIElement& element) {
    bool settable = false;
    if (AXUIElementIsAttributeSettable(element, attribute, settable) != AXError::success) return false;
    return settable;
}

std::optional<Value> UIElementUtilities::valueOfAttribute(std::string_view attribute, const AXUIElement& element) {
    // Asks for the names first, so each read through here costs two calls to the platform. An
    // attribute the element answers for but does not list gives none.
    const std::optional<std::vector<std::string>> names = attributeNamesOfUIElement(element);
    if (!names || names->empty()) return std::nullopt;
    bool listed = false;
    for (const std::string& name : *names) {
        if (name == attribute) {
            listed = true;
            break;
        }
    }
    // The comparison is exact and respects case: "axtitle" does not find "AXTitle".
    if (!listed) return std::nullopt;
    Value value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    return value;
}

std::optional<Value> UIElementUtilities::titleOfUIElement(const AXUIElement& element) {
    return valueOfAttribute(kAXTitleAttribute, element);
}

std::optional<Value> UIElementUtilities::roleOfUIElement(const AXUIElement& element) {
    return valueOfAttribute(kAXRoleAttribute, element);
}

std::optional<AXUIElement> UIElementUtilities::parentOfUIElement(const AXUIElement& element) {
    const std::optional<Value> value = valueOfAttribute(kAXParentAttribute, element);
    if (!value) return std::nullopt;
    const AXUIElement* parent = value->get<AXUIElement>();
    // Two cases end here: get gives null when the value is of another kind, and an element value
    // may itself be empty. Passing either on would give a walk up the parents an element it cannot
    // ask.
    if (parent == nullptr || !*parent) return std::nullopt;
    return *parent;
}

bool UIElementUtilities::isApplicationUIElement(const AXUIElement& element) {
    const std::optional<Value> role = roleOfUIElement(element);
    if (!role) return false;
    // A role held as anything but a text gives null here, and the null test must come before the
    // comparison reads through the pointer.
    const std::string* text = role->get<std::string>();
    return text != nullptr && *text == kAXApplicationRole;
}

std::string UIElementUtilities::descriptionOfAXDescriptionOfUIElement(const AXUIElement& element) {
    const std::optional<Value> description = valueOfAttribute(kAXDescriptionAttribute, element);
    if (!description) return UIElementUtilitiesNoDescription;
    if (const std::string* text = description->get<std::string>(); text != nullptr && text->empty())
        return UIElementUtilitiesNoDescription;
    // Left open what a description of another kind reads; the platform's
    // standard description serves.
    return CFCopyDescription(*description);
}

std::string UIElementUtilities::stringDescriptionOfAXValue(const Value& value, bool beingVerbose) {
    // The toolkit's texts for wrapped values, without its branch for texts and numbers.
    switch (AXValueGetType(value)) {
        case AXValueType::cgPoint:
        case AXValueType::cgSize:
        case AXValueType::cgRect:
        case AXValueType::cfRange:
            // The namespace qualifier is needed: without it the name finds this very method, which
            // would call itself without end.
            return vantorel::stringDescriptionOfAXValue(value, beingVerbose);
        default:
            return kUnknownAXValue;
    }
}

std::optional<std::string> UIElementUtilities::descriptionOfValue(const std::optional<Value>& value,
                                                                  bool beingVerbose) {
    // Wrapped values are described alike here and there: the texts and numbers
    // this class leaves undescribed have no wrapped kind.
    return element_description::ofValue(value, beingVerbose, kRules);
}

std::optional<std::string> UIElementUtilities::descriptionForUIElement(const AXUIElement& element,
                                                                       std::string_view attribute,
                                                                       bool beingVerbose) {
    if (attribute == kAXChildrenAttribute || attribute == kAXRowsAttribute) {
        // Another application's children may be many; their number will do.
        int64_t count = 0;
        // A failed count is not the end: control falls through to the plain read below, which may
        // still succeed.
        if (AXUIElementGetAttributeValueCount(element, attribute, count) == AXError::success)
            return element_description::arrayOfSize(count);
    }
    Value value;
    // Reads directly, without the list check of valueOfAttribute. The report takes its names from
    // the list already, and checking again would fetch the whole list once per attribute.
    if (AXUIElementCopyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    return descriptionOfValue(value, beingVerbose);
}

std::vector<std::string> UIElementUtilities::lineageOfUIElement(const AXUIElement& element) {
    return element_description::lineage(element, kRules);
}

std::string UIElementUtilities::lineageDescriptionOfUIElement(const AXUIElement& element) {
    return element_description::indentedLines(lineageOfUIElement(element));
}

std::string UIElementUtilities::stringDescriptionOfUIElement(const AXUIElement& element) {
    // How the platform's formatting prints a missing object.
    static const std::string kNull = "(null)";
    std::string report = lineageDescriptionOfUIElement(element);

    // An unreadable list and an empty one both leave the heading out, so the report never shows
    // "Attributes:" with nothing below it.
    if (const auto names = attributeNamesOfUIElement(element); names && !names->empty()) {
        report += "\nAttributes:\n";
        for (const std::string& name : *names) {
            report += "   ";
            report += name;
            // A settable position at 10, 20 comes out as "   AXPosition (W):  “x=10 y=20”". An
            // attribute that was listed but cannot be read keeps its line and shows (null).
            if (canSetAttribute(name, element)) report += " (W)";
            report += ":  \u201C";
            report += descriptionForUIElement(element, name, false).value_or(kNull);
            report += "\u201D\n";
        }
    }
    if (const auto actions = actionNamesOfUIElement(element); actions && !actions->empty()) {
        report += "\nActions:\n";
        for (const std::string& action : *actions) {
            report += "   ";
            report += action;
            report += " - ";
            report += descriptionOfAction(action, element).value_or(kNull);
            report += '\n';
        }
    }
    return report;
}

Rect UIElementUtilities::frameOfUIElement(const AXUIElement& element) {
    const std::optional<Value> position = valueOfAttribute(kAXPositionAttribute, element);
    const std::optional<Value> size = valueOfAttribute(kAXSizeAttribute, element);
    // Both halves are required; a position alone would otherwise pass for a real frame of size
    // zero.
    if (!position || !size) return Rect{};
    // The kinds are not checked: a value of another kind leaves its fields 0.
    Rect frame;
    AXValueGetValue(*position, AXValueType::cgPoint, frame.origin);
    AXValueGetValue(*size, AXValueType::cgSize, frame.size);
    return flippedScreenBounds(frame);
}

Rect UIElementUtilities::flippedScreenBounds(Rect bounds) {
    const std::vector<NSScreen> screens = NSScreen::screens();
    // Without any screen the top edge counts as 0 rather than failing.
    float screenTop = 0;
    if (!screens.empty()) {
        // The first screen is the main one, the one holding the origin of window-system
        // coordinates.
        const Rect& main = screens.front().frame;
        screenTop = static_cast<float>(main.origin.y + main.size.height);
    }
    // The far edge is subtracted because the origin moves from the top left corner to the bottom
    // left. With a screen top of 900, y 100 and height 50 give 750; applying it again gives 900 -
    // (750 + 50) = 100, so one method serves both directions.
    bounds.origin.y = screenTop - (bounds.origin.y + bounds.size.height);
    return bounds;
}

Point UIElementUtilities::carbonScreenPointFromCocoaScreenPoint(Point cocoaPoint) {
    const NSScreen* found = nullptr;
    // Kept in a local because found points into this vector and is read after the loop.
    const std::vector<NSScreen> screens = NSScreen::screens();
    for (const NSScreen& screen : screens) {
        const Rect& f = screen.frame;
        // Minimum edges inside, maximum edges outside.
        if (cocoaPoint.x >= f.origin.x && cocoaPoint.x < f.origin.x + f.size.width && cocoaPoint.y >= f.origin.y &&
            cocoaPoint.y < f.origin.y + f.size.height)
            found = &screen;
    }
    if (found == nullptr) return Point{0, 0};
    // The extra 1 makes rows count from 0 at the top: on a screen 900 high with its origin at 0, y
    // 0 becomes 899 and y 899 becomes 0.
    return Point{cocoaPoint.x, found->frame.size.height - cocoaPoint.y - 1};
}

}  // namespace vantorel
