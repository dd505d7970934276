#include "app/history_list.h"

#include <algorithm>

#include "app/regex_match.h"

namespace vantorel {

const std::shared_ptr<HistoryList::Entries>& HistoryList::shared() const {
    if (pending_) {
        pending_ = false;
        // The store made the list and shares it only with us and its saves.
        auto list = store_->textListForKey(key_);
        entries_ = list ? std::const_pointer_cast<Entries>(list) : std::make_shared<Entries>();
    }
    return entries_;
}

HistoryList::Entries& HistoryList::changing() {
    shared();
    if (store_ && store_->textListIsShared(entries_)) entries_ = std::make_shared<Entries>(*entries_);
    return *entries_;
}

void HistoryList::remember(Change::Kind kind, const std::string& text) {
    if (!store_) return;
    // After a clearing nothing before it counts.
    if (kind == Change::Kind::cleared) unsaved_.clear();
    unsaved_.push_back(Change{kind, text, 0});
}

void HistoryList::forgetSaved() {
    if (!store_) return;
    const uint64_t saved = store_->changesSaved();
    std::erase_if(unsaved_, [saved](const Change& c) { return c.handedAt != 0 && c.handedAt <= saved; });
}

bool HistoryList::removeAt(size_t index) {
    if (index >= shared()->size()) return false;
    Entries& entries = changing();
    remember(Change::Kind::removed, entries[index]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void HistoryList::clear() {
    remember(Change::Kind::cleared, {});
    changing().clear();
}

bool HistoryList::add(std::string text, int64_t limit, const std::string& exclusionPattern) {
    if (text.empty()) return false;
    if (regexMatches(exclusionPattern, text)) return false;
    remember(Change::Kind::recorded, text);

    Entries& entries = changing();
    const size_t before = entries.size();
    const bool wasNewest = !entries.empty() && entries.front() == text;
    // UTF-8 bytes are equal exactly when their UTF-16 code units are.
    size_t removed = 0;
    auto first = std::find(entries.begin(), entries.end(), text);
    if (first != entries.end()) {
        // The entry moves to the top past the newer ones only; the older ones
        // stay where they are unless they repeat it.
        std::rotate(entries.begin(), first, first + 1);
        const auto rest = entries.begin() + (first - entries.begin()) + 1;
        const auto kept = std::remove(rest, entries.end(), text);
        removed = 1 + static_cast<size_t>(entries.end() - kept);
        entries.erase(kept, entries.end());
    } else {
        entries.insert(entries.begin(), std::move(text));
    }

    // The limit widens with its sign and compares unsigned: a negative limit
    // is larger than any count.
    const uint64_t bound = static_cast<uint64_t>(limit);
    if (entries.size() > bound) entries.resize(static_cast<size_t>(bound));

    const bool unchanged = (removed == 1 && wasNewest && entries.size() == before) || (before == 0 && entries.empty());
    return !unchanged;
}

void HistoryList::load(const std::optional<PropertyValue>& stored, int32_t limitHint) {
    store_ = nullptr;
    pending_ = false;
    entries_ = std::make_shared<Entries>();
    if (limitHint > 0) entries_->reserve(static_cast<size_t>(limitHint));
    if (!stored) return;
    const auto* array = std::get_if<PropertyArray>(&stored->data);
    if (!array) return;
    // A text the store refuses (never one we saved) would keep every later
    // save of the list from happening.
    for (const auto& element : *array)
        if (const auto* text = std::get_if<std::string>(&element.data); text && NSUserDefaults::canStore(element))
            entries_->push_back(*text);
}

void HistoryList::load(NSUserDefaults& store, const std::string& key) {
    store_ = &store;
    key_ = key;
    pending_ = true;
    unsaved_.clear();
}

void HistoryList::store() {
    if (!store_) return;
    forgetSaved();
    store_->setTextList(shared(), key_);
    const uint64_t handed = store_->changesMade();
    for (Change& c : unsaved_)
        if (c.handedAt == 0) c.handedAt = handed;
}

bool HistoryList::takeOutsideEdit() {
    if (!store_) return false;
    forgetSaved();
    pending_ = true;
    if (unsaved_.empty()) return false;
    // Made again as they were made: no exclusion and no limit, which the
    // next recording applies.
    Entries& entries = changing();
    for (const Change& c : unsaved_) {
        switch (c.kind) {
            case Change::Kind::recorded:
                std::erase(entries, c.text);
                entries.insert(entries.begin(), c.text);
                break;
            case Change::Kind::removed:
                std::erase(entries, c.text);
                break;
            case Change::Kind::cleared:
                entries.clear();
                break;
        }
    }
    return true;
}

PropertyArray HistoryList::toPropertyArray() const {
    PropertyArray array;
    array.reserve(shared()->size());
    for (const auto& entry : *shared()) array.emplace_back(entry);
    return array;
}

}  // namespace vantorel
