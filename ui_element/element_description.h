// The one way values and elements are described, behind the plain functions
// of attributes.h and the class methods of UIElementUtilities. The two differ
// only in where an element's title and parent are read and in how the title
// is quoted; everything else, the walk up the lineage included, is here.
// Private to those two: the program's other code uses their functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/element.h"
#include "platform/value.h"

namespace vantorel::element_description {

// Another process decides what an element's parent is; one whose parents
// run in a circle must not take this process down. No real interface is
// nested this deep.
inline constexpr int kMaxLineageDepth = 256;

struct Rules {
    // The text shown beside an element's role; none shows the role alone.
    std::optional<Value> (*titleOf)(const AXUIElement& element);
    // None ends the lineage.
    std::optional<AXUIElement> (*parentOf)(const AXUIElement& element);
    std::string_view openQuote;
    std::string_view closeQuote;
};

// "<array of size N>", N printed as a 32-bit count.
std::string arrayOfSize(int64_t count);
// Wrapped values by stringDescriptionOfAXValue, arrays by their size,
// elements as "<role: title>" (the title quoted as the rules say) or "<role>",
// anything else by the platform's
// standard description. None only when no value is given.
std::optional<std::string> ofValue(const std::optional<Value>& value, bool verbose, const Rules& rules);
// Descriptions of the outermost ancestor reached down to the element.
std::vector<std::string> lineage(const AXUIElement& element, const Rules& rules);
// One line per entry, each indented by one blank per level.
std::string indentedLines(const std::vector<std::string>& entries);

}  // namespace vantorel::element_description
