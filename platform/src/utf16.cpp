/*
 * Converts text between UTF-8 and UTF-16 with ICU and counts the UTF-16 units a UTF-8 string would
 * take. Each conversion calls ICU twice, first without a buffer to learn the length and then into
 * a string of that size. Ill-formed input turns into U+FFFD instead of failing.
 */
#include "platform/utf16.h"

#include <unicode/ustring.h>

namespace vantorel {

std::u16string toUTF16(std::string_view utf8) {
    if (utf8.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    std::u16string out(static_cast<size_t>(length), u'\0');
    // The sizing call leaves a buffer overflow error in status, and ICU does nothing when handed a
    // failed status, so it has to be cleared before the real call.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                         nullptr, &status);
    // The exact-size buffer leaves ICU no room for a terminator; that is only a warning, which
    // U_FAILURE doesn't count.
    if (U_FAILURE(status)) return {};
    return out;
}

std::string toUTF8(std::u16string_view utf16) {
    if (utf16.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8WithSub(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr,
                       &status);
    std::string out(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, &length, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD,
                       nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

// Counts code units, not characters: U+1F600 takes four bytes in UTF-8 and counts as 2.
int64_t utf16Length(std::string_view utf8) {
    if (utf8.empty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &status);
    return length;
}

}  // namespace vantorel
