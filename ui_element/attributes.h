// Reading attributes of accessibility elements and turning their values into
// short texts. Elements are borrowed; every result is the caller's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/element.h"
#include "platform/value.h"

namespace vantorel {

// The attribute's value, or none. Two names are served here instead of by the
// element: "lineage" (lineageDescriptionOfUIElement as text) and "actions"
// (the action names, each followed by a line feed). An empty name is none.
std::optional<Value> copyValueOfExistingAttribute(std::string_view attribute, const AXUIElement& element);

// Position and size in one request: 0, or -1 when the request as a whole
// fails. An entry the element cannot deliver leaves its output as preset.
int32_t getPositionSize(const AXUIElement& element, Point& position, Size& size);
// As getPositionSize, plus the subrole when the element has one as text.
int32_t getWindowPositionSizeSubrole(const AXUIElement& element, Point& position, Size& size, std::string& subrole);
int32_t getPositionSizeSubrole(const AXUIElement& element, Point& position, Size& size, std::string& subrole);

// Roles from the highest ancestor reached down to the element itself.
std::vector<std::string> roleLineageOfUIElement(const AXUIElement& element);

// Points, sizes, rectangles and ranges as "x=10 y=20.5" (verbose:
// "<AXPointValue x=10 y=20.5>"), texts as themselves, numbers as integers when
// whole and within 32 bits, else with six decimals; anything else "AXValue???".
std::string stringDescriptionOfAXValue(const Value& value, bool verbose);

// A short text for any value: wrapped values as above, arrays by their size,
// elements as "<role: "title">" or "<role>", anything else by the platform's
// standard description. None only when no value is given.
std::optional<std::string> descriptionOfValue(const std::optional<Value>& value, bool verbose);

// Descriptions of the element and its ancestors, outermost first.
std::vector<std::string> lineageOfUIElement(const AXUIElement& element);
// The lineage one line per entry, each indented by one blank per level.
std::string lineageDescriptionOfUIElement(const AXUIElement& element);

}  // namespace vantorel
