// libplist parses nested arrays and dictionaries by recursion: a file nested
// deeply enough overflows the stack. Files are checked before it sees them.
#pragma once

#include <string>

namespace vantorel {

// Nesting no deeper than this is parsed.
inline constexpr int kMaxPlistNesting = 256;
// A binary file with more containers than this is not a settings file.
inline constexpr long kMaxBinaryPlistContainers = 4096;

// False when `contents` (XML or binary) nests too deeply to parse safely;
// a text that is neither is left to the parser to refuse.
bool plistNestingIsSafe(const std::string& contents);

}  // namespace vantorel
