// The program's one regular-expression operation, on ICU.
#pragma once

#include <string>

namespace vantorel {

// Whether `pattern` (ICU syntax, no flags) matches anywhere in `text`. A
// pattern that does not compile, the empty one included, matches nothing.
// A match that runs out of time counts as none (logged once per pattern).
// Compiled patterns are cached; the cache changes no result.
bool regexMatches(const std::string& pattern, const std::string& text);
// Whether ICU compiles `pattern`; the empty pattern does not.
bool regexCompiles(const std::string& pattern);

}  // namespace vantorel
