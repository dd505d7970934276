#include "app/history_list.h"

#include <algorithm>

#include "app/regex_match.h"

namespace vantorel {

bool HistoryList::add(std::string text, int32_t limit, const std::string& exclusionPattern) {
    if (text.empty()) return false;
    if (regexMatches(exclusionPattern, text)) return false;

    const size_t before = entries_.size();
    const bool wasNewest = !entries_.empty() && entries_.front() == text;
    // UTF-8 bytes are equal exactly when their UTF-16 code units are.
    size_t removed = 0;
    auto first = std::find(entries_.begin(), entries_.end(), text);
    if (first != entries_.end()) {
        // The entry moves to the top past the newer ones only; the older ones
        // stay where they are unless they repeat it.
        std::rotate(entries_.begin(), first, first + 1);
        const auto rest = entries_.begin() + (first - entries_.begin()) + 1;
        const auto kept = std::remove(rest, entries_.end(), text);
        removed = 1 + static_cast<size_t>(entries_.end() - kept);
        entries_.erase(kept, entries_.end());
    } else {
        entries_.insert(entries_.begin(), std::move(text));
    }

    // The limit widens with its sign and compares unsigned: a negative limit
    // is larger than any count.
    const uint64_t bound = static_cast<uint64_t>(static_cast<int64_t>(limit));
    if (entries_.size() > bound) entries_.resize(static_cast<size_t>(bound));

    const bool unchanged = (removed == 1 && wasNewest && entries_.size() == before) || (before == 0 && entries_.empty());
    return !unchanged;
}

void HistoryList::load(const std::optional<PropertyValue>& stored, int32_t limitHint) {
    entries_.clear();
    if (limitHint > 0) entries_.reserve(static_cast<size_t>(limitHint));
    if (!stored) return;
    const auto* array = std::get_if<PropertyArray>(&stored->data);
    if (!array) return;
    // A text the store refuses (never one we saved) would keep every later
    // save of the list from happening.
    for (const auto& element : *array)
        if (const auto* text = std::get_if<std::string>(&element.data); text && NSUserDefaults::canStore(element))
            entries_.push_back(*text);
}

PropertyArray HistoryList::toPropertyArray() const {
    PropertyArray array;
    array.reserve(entries_.size());
    for (const auto& entry : entries_) array.emplace_back(entry);
    return array;
}

}  // namespace vantorel
