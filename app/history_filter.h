// Narrowing the history menu to the entries that hold the typed text.
//
// Case is ignored the way the user's language ignores it: full case folding,
// so "ß" matches "ss" and "Σ" matches "ς"; in Turkish and Azerbaijani "I"
// pairs with "ı" and "İ" with "i". Compatibility forms count as their plain
// letters (full-width "ＡＢ" as "ab", "ﬁ" as "fi"), and a precomposed "é"
// matches an "e" followed by a combining accent. Accents themselves still
// count: "e" does not match "é".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The text as the filter compares it; `locale` is an ICU locale id.
std::u16string foldForFilter(std::string_view text, std::string_view locale);

class HistoryFilter {
public:
    // `locale`: an ICU locale id; empty means the user's (ICU's default).
    explicit HistoryFilter(std::string_view locale = {});

    // The entries to filter, in menu order. Nothing is folded until the
    // first filter asks, so a menu that is only scrolled costs nothing here.
    void setEntries(std::vector<std::string> entries);
    void removeEntry(size_t index);
    size_t count() const { return entries_.size(); }

    // Indices of the entries that contain `typed`, in order; all of them for
    // an empty `typed`.
    std::vector<size_t> matches(std::string_view typed);

private:
    const std::u16string& folded(size_t index);

    bool turkic_;
    std::vector<std::string> entries_;
    std::vector<std::optional<std::u16string>> folded_;
};

}  // namespace vantorel
