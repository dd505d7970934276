// The search history: newest first, no two equal entries, trimmed to a limit
// on every recording. Loading checks only what the store needs to save the
// list again, so a list we saved comes back exactly as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"

namespace vantorel {

inline constexpr const char* kHistoryTextArrayKey = "historyTextArray";

class HistoryList {
public:
    using Entries = NSUserDefaults::TextList;

    // Records `text`; true when the list changed. Empty text and text that
    // `exclusionPattern` matches are refused and leave the list as it is.
    // `limit` below 0 means no limit.
    bool add(std::string text, int64_t limit, const std::string& exclusionPattern);

    // Replaces the list with the stored array; elements that are not texts,
    // and texts the settings store could not save again, are dropped; a
    // stored value that is not an array gives an empty list.
    void load(const std::optional<PropertyValue>& stored, int32_t limitHint);
    // The same from the array at `key` of `store`, which the list then shares
    // with the store rather than copies: one copy of the history in memory.
    // A list being saved is copied before it changes.
    void load(NSUserDefaults& store, const std::string& key);
    // Hands the list as it is now to the store it was loaded from.
    void store();
    // The store read its array again from a file another program changed:
    // the list becomes that one, and this list's own changes that the file
    // does not hold yet (searches recorded, entries taken out, a clearing)
    // are made again on it, in order. True when there were any: the list
    // then differs from the file and is to be stored.
    bool takeOutsideEdit();
    PropertyArray toPropertyArray() const;

    // The user took the entry at `index` out; false when there is none.
    bool removeAt(size_t index);
    void clear();

    size_t count() const { return shared()->size(); }
    const std::string& at(size_t index) const { return shared()->at(index); }
    const Entries& entries() const { return *shared(); }

private:
    Entries& changing();
    // The store's list is asked for when first needed, not at load: a long
    // history is still being read then, and start-up need not wait for it.
    const std::shared_ptr<Entries>& shared() const;

    // A change not known to be in the file: what it did, and the store's
    // count of changes once it was handed over (0 until then).
    struct Change {
        enum class Kind { recorded, removed, cleared } kind;
        std::string text;
        uint64_t handedAt = 0;
    };
    void remember(Change::Kind kind, const std::string& text);
    // Lets go of the changes a finished save wrote.
    void forgetSaved();

    mutable std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
    std::vector<Change> unsaved_;
    mutable bool pending_ = false;
    NSUserDefaults* store_ = nullptr;
    std::string key_;
};

}  // namespace vantorel
