// Finding elements among the direct children of an element, a window of an
// application by title, and the name of the application an element belongs
// to. Searches look at direct children only, in the platform's order, and
// take the first match. Elements are borrowed; every result is the caller's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/element.h"
#include "platform/value.h"

namespace vantorel {

// The first child whose value of `attribute` equals `value`; an absent wanted
// value matches nothing. None too when the children cannot be read.
std::optional<AXUIElement> copyElementInChildren(const AXUIElement& element, std::string_view attribute,
                                                 const std::optional<Value>& value);
// Every such child, in child order; none only when the children cannot be read.
std::optional<std::vector<AXUIElement>> copyElementsInChildren(const AXUIElement& element, std::string_view attribute,
                                                               const std::optional<Value>& value);
// The first child whose role is exactly `role`.
std::optional<AXUIElement> copyRoleElementInChildren(const AXUIElement& element, std::string_view role);
// The first child, in child order, whose title is one of `titles`.
std::optional<AXUIElement> copyTitleElementInChildren(const AXUIElement& element,
                                                      const std::vector<std::string>& titles);
// The child at `index`; none when the index is out of range.
std::optional<AXUIElement> copyIndexElementInChildren(const AXUIElement& element, int32_t index);
// The first window of process `pid` titled exactly `name`.
std::optional<AXUIElement> copyApplicationWindowWithName(pid_t pid, std::string_view name);

// The title of the element's outermost ancestor; none for an element without
// a parent, or when that title cannot be read as a text.
std::optional<std::string> copyApplicationNameOfUIElement(const AXUIElement& element);
// The program file name, less its extension, of the process owning the
// element; empty when its process id cannot be read, none when no running
// application has that id.
std::optional<std::string> copyEnglishApplicationNameOfUIElement(const AXUIElement& element);
// Kept for completeness of the toolkit: always none. Hit-testing lives with
// the input functions.
std::optional<AXUIElement> copyUIElementAtXYWithProcessName(float x, float y, const std::string& processName);

}  // namespace vantorel
