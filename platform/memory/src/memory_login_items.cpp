/*
 * Keeps login items in one in-memory list and gives access to them through handles. A handle holds
 * a reference to the list and no items of its own, so a change made through one handle shows in
 * the others, and the list must outlive its handles. Entries handed out are copies matched back to
 * items by id.
 */
#include "platform/memory/memory_login_items.h"

#include <algorithm>

namespace vantorel::memory {

class MemoryLoginItemsHandle : public AutostartEntries {
public:
    // Construction and destruction keep liveHandles_ equal to the number of handles now open on
    // the list.
    explicit MemoryLoginItemsHandle(MemoryLoginItems& list) : list_(list) { ++list_.liveHandles_; }
    ~MemoryLoginItemsHandle() override { --list_.liveHandles_; }

    std::vector<AutostartEntry> list() override {
        std::vector<AutostartEntry> entries;
        for (const auto& item : list_.items_) entries.push_back({item.id, item.displayName});
        return entries;
    }

    // Gives nothing both for an entry whose item is gone and for an item marked as not resolving.
    std::optional<std::string> programOf(const AutostartEntry& entry) override {
        auto it = find(entry);
        if (it == list_.items_.end() || !it->resolves) return std::nullopt;
        return it->url.path;
    }

    void addFirst(const std::string& name, const std::optional<std::string>& icon, const std::string& path) override {
        std::optional<IconRef> iconRef;
        if (icon) iconRef = IconRef{*icon};
        // Goes to the front, while MemoryLoginItems::add appends; both draw ids from the same
        // counter, so ids don't follow list order.
        list_.items_.insert(list_.items_.begin(),
                            MemoryLoginItem{list_.nextId_++, name, iconRef, NSURL::fileURLWithPath(path), true});
    }

    // An entry that is no longer in the list is ignored, so removing twice does no harm.
    void remove(const AutostartEntry& entry) override {
        auto it = find(entry);
        if (it != list_.items_.end()) list_.items_.erase(it);
    }

private:
    std::vector<MemoryLoginItem>::iterator find(const AutostartEntry& entry) {
        return std::find_if(list_.items_.begin(), list_.items_.end(),
                            [&](const MemoryLoginItem& i) { return i.id == entry.id; });
    }
    MemoryLoginItems& list_;
};

// The reference points into a vector: a later add, addFirst or remove can invalidate it.
MemoryLoginItem& MemoryLoginItems::add(const NSURL& url, const std::string& displayName, bool resolves) {
    items_.push_back(MemoryLoginItem{nextId_++, displayName, std::nullopt, url, resolves});
    return items_.back();
}

std::unique_ptr<AutostartEntries> MemoryLoginItems::openHandle() {
    return std::make_unique<MemoryLoginItemsHandle>(*this);
}

}  // namespace vantorel::memory
