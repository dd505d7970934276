// The program counts text in UTF-16 code units, the unit of text ranges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

// Ill-formed UTF-8 counts as U+FFFD per bad sequence.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);
int64_t utf16Length(std::string_view utf8);

}  // namespace vantorel
