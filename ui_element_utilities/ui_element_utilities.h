// Class methods over accessibility elements, with no state of their own.
// Elements are borrowed; every result is a plain value the caller owns, and
// nothing stands for a missing one.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace vantorel {

// Given in place of an element description that is missing or empty.
inline constexpr const char* UIElementUtilitiesNoDescription = "No Description";

class UIElementUtilities {
public:
    UIElementUtilities() = delete;

    // --- the platform's calls, with the result code hidden
    // 0 when the process cannot be told.
    static pid_t processIdentifierOfUIElement(const AXUIElement& element);
    static std::optional<std::vector<std::string>> attributeNamesOfUIElement(const AXUIElement& element);
    static std::optional<std::vector<std::string>> actionNamesOfUIElement(const AXUIElement& element);
    static std::optional<std::string> descriptionOfAction(std::string_view action, const AXUIElement& element);
    // Whether the action was carried out is not examined.
    static void performAction(std::string_view action, const AXUIElement& element);
    // No when the element cannot say.
    static bool canSetAttribute(std::string_view attribute, const AXUIElement& element);

    // --- single attributes
    // Only an attribute the element lists is read; none otherwise, and when
    // the read fails.
    static std::optional<Value> valueOfAttribute(std::string_view attribute, const AXUIElement& element);
    static std::optional<Value> titleOfUIElement(const AXUIElement& element);
    static std::optional<Value> roleOfUIElement(const AXUIElement& element);
    // A parent that is not an element counts as none.
    static std::optional<AXUIElement> parentOfUIElement(const AXUIElement& element);
    // Yes exactly when the role is the application role as a text.
    static bool isApplicationUIElement(const AXUIElement& element);
    // The description attribute's text, or UIElementUtilitiesNoDescription
    // when it is missing or empty.
    static std::string descriptionOfAXDescriptionOfUIElement(const AXUIElement& element);

    // --- descriptions
    // Points, sizes, rectangles and ranges as "x=10 y=20.5" (verbose:
    // "<AXPointValue x=10 y=20.5>"); anything else, texts and numbers
    // included, "AXValue???".
    static std::string stringDescriptionOfAXValue(const Value& value, bool beingVerbose);
    // Wrapped values as above, arrays by their size, elements as
    // "<role: “title”>" or "<role>", anything else by the platform's standard
    // description. None only when no value is given.
    static std::optional<std::string> descriptionOfValue(const std::optional<Value>& value, bool beingVerbose);
    // One attribute described; children and rows are counted, not fetched.
    // None when the attribute cannot be read.
    static std::optional<std::string> descriptionForUIElement(const AXUIElement& element, std::string_view attribute,
                                                              bool beingVerbose);
    // Descriptions of the outermost ancestor reached down to the element.
    static std::vector<std::string> lineageOfUIElement(const AXUIElement& element);
    // The lineage one line per entry, each indented by one blank per level.
    static std::string lineageDescriptionOfUIElement(const AXUIElement& element);
    // The lineage, then every listed attribute with its description ("(W)"
    // when settable), then every action with its description.
    static std::string stringDescriptionOfUIElement(const AXUIElement& element);

    // --- geometry
    // The element's frame in window-system coordinates; all zero without a
    // position or a size.
    static Rect frameOfUIElement(const AXUIElement& element);
    // Mirrors a rectangle about the main screen's top edge: from
    // accessibility to window-system coordinates and back.
    static Rect flippedScreenBounds(Rect bounds);
    // Into the coordinates of the last screen containing the point, (0, 0)
    // when none does.
    static Point carbonScreenPointFromCocoaScreenPoint(Point cocoaPoint);

    // Writes `stringValue` into `attribute` of `element`, converted to the kind
    // of value the attribute holds now: a point, size, rectangle or range is
    // read from its short description ("x=%g y=%g" and the like), a text is
    // written as it is, a number gets the text's single-precision value.
    // Anything else, and every failure, writes nothing; the caller is not told.
    static void setStringValue(const std::string& stringValue, std::string_view attribute,
                               const AXUIElement& element);
};

}  // namespace vantorel
