// Class methods over accessibility elements, with no state of their own.
#pragma once

#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace vantorel {

class UIElementUtilities {
public:
    UIElementUtilities() = delete;

    // Writes `stringValue` into `attribute` of `element`, converted to the kind
    // of value the attribute holds now: a point, size, rectangle or range is
    // read from its short description ("x=%g y=%g" and the like), a text is
    // written as it is, a number gets the text's single-precision value.
    // Anything else, and every failure, writes nothing; the caller is not told.
    static void setStringValue(const std::string& stringValue, std::string_view attribute,
                               const AXUIElement& element);
};

}  // namespace vantorel
