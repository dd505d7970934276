// Reading the property-list files of the program: bounded in size, never
// blocking on a FIFO, and checked before libplist sees them (it parses nested
// arrays and dictionaries by recursion: a file nested deeply enough would
// overflow the stack).
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

enum class FileRead { ok, missing, failed };

// The whole of a regular file of at most `maxBytes`; `missing` when neither
// it nor its folder exists; the reason in `failure` otherwise.
FileRead readSmallFile(const std::filesystem::path& file, size_t maxBytes, std::string& contents,
                       std::string& failure);

// The parsed document (XML or binary), or null when `contents` is none, nests
// too deeply to parse safely, or holds a key or text with a NUL in it.
PlistPtr parsePlist(std::string_view contents);

// Nesting no deeper than this is parsed.
inline constexpr int kMaxPlistNesting = 256;
// A binary file with more containers than this is not a settings file.
inline constexpr long kMaxBinaryPlistContainers = 4096;

// False when `contents` (XML or binary) nests too deeply to parse safely;
// a text that is neither is left to the parser to refuse.
bool plistNestingIsSafe(std::string_view contents);

}  // namespace vantorel
