/*
 * Finds the entries that contain the typed text by folding both to one UTF-16 form and searching
 * for one in the other. The typed text is folded on every call, an entry once, into a slot at its
 * index, so removals and new lists must be reported to keep slots and entries in step. Where an
 * ICU folding step fails, its input goes on unchanged.
 */
#include "app/history_filter.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "platform/utf16.h"

namespace vantorel {

namespace {

bool isTurkic(std::string_view locale) {
    const std::string id(locale.empty() ? uloc_getDefault() : std::string(locale));
    char language[ULOC_LANG_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    // Cuts an id such as "tr_TR" down to "tr", so the region plays no part.
    uloc_getLanguage(id.c_str(), language, sizeof language, &status);
    if (U_FAILURE(status)) return false;
    const std::string_view lang(language);
    return lang == "tr" || lang == "az";
}

std::u16string turkicFold(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(text.size());
    int32_t needed = u_strFoldCase(nullptr, 0, reinterpret_cast<const UChar*>(text.data()), length,
                                   U_FOLD_CASE_EXCLUDE_SPECIAL_I, &status);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    // The sizing call above leaves a buffer overflow status, and ICU does nothing when handed a
    // failed one.
    status = U_ZERO_ERROR;
    u_strFoldCase(reinterpret_cast<UChar*>(out.data()), needed, reinterpret_cast<const UChar*>(text.data()), length,
                  U_FOLD_CASE_EXCLUDE_SPECIAL_I, &status);
    return U_SUCCESS(status) ? out : text;
}

// NFKC with case folding, one pass; ICU's own table for caseless matching.
std::u16string nfkcCaseFold(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFKCCasefoldInstance(&status);
    if (U_FAILURE(status)) return text;
    const auto length = static_cast<int32_t>(text.size());
    const auto* source = reinterpret_cast<const UChar*>(text.data());
    // Folding rarely grows a text by much; one retry covers the rest.
    std::u16string out(text.size() + text.size() / 2 + 8, u'\0');
    int32_t written = unorm2_normalize(normalizer, source, length, reinterpret_cast<UChar*>(out.data()),
                                       static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the full length needed, so the second pass fits exactly.
        out.assign(static_cast<size_t>(written), u'\0');
        status = U_ZERO_ERROR;
        written = unorm2_normalize(normalizer, source, length, reinterpret_cast<UChar*>(out.data()), written, &status);
    }
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<size_t>(written));
    return out;
}

// The Turkic fold must come first: the general one turns "I" into "i", and the pairing with "ı"
// would be lost.
std::u16string fold(std::string_view text, bool turkic) {
    const std::u16string utf16 = toUTF16(text);
    // The Turkic fold leaves no capital behind, so the general fold after it
    // changes nothing it decided.
    return nfkcCaseFold(turkic ? turkicFold(utf16) : utf16);
}

}  // namespace

std::u16string foldForFilter(std::string_view text, std::string_view locale) { return fold(text, isTurkic(locale)); }

HistoryFilter::HistoryFilter(std::string_view locale) : turkic_(isTurkic(locale)) {}

void HistoryFilter::removeEntry(size_t index) {
    // Later slots move down with their entries. Before the first filter there are no slots, and
    // nothing is erased.
    if (index < folded_.size()) folded_.erase(folded_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::vector<size_t> HistoryFilter::matches(std::string_view typed, const std::vector<std::string>& entries) {
    std::vector<size_t> found;
    if (folded_.size() != entries.size()) folded_.resize(entries.size());
    const std::u16string needle = fold(typed, turkic_);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& slot = folded_[i];
        if (!slot) slot = fold(entries[i], turkic_);
        // An empty needle is found at position 0 of any text, so every entry matches.
        if (slot->find(needle) != std::u16string::npos) found.push_back(i);
    }
    return found;
}

}  // namespace vantorel
