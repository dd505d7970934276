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

    // The entries are new: their folding is forgotten. Nothing is folded
    // until the first filter asks, so a menu that is only scrolled costs
    // nothing here.
    void reset() { folded_.clear(); }
    // The entry at `index` left the list; the others keep their folding.
    void removeEntry(size_t index);

    // Indices of the `entries` (the same list, in menu order, from one call
    // to the next until reset) that contain `typed`, in order; all of them
    // for an empty `typed`.
    std::vector<size_t> matches(std::string_view typed, const std::vector<std::string>& entries);

private:
    bool turkic_;
    std::vector<std::optional<std::u16string>> folded_;  // by index in the entries
};

}  // namespace vantorel
