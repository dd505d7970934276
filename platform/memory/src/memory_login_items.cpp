#include "platform/memory/memory_login_items.h"

#include <algorithm>

namespace vantorel::memory {

class MemoryLoginItemsHandle : public LSSharedFileList {
public:
    explicit MemoryLoginItemsHandle(MemoryLoginItems& list) : list_(list) { ++list_.liveHandles_; }
    ~MemoryLoginItemsHandle() override { --list_.liveHandles_; }

    std::vector<LSSharedFileListItem> copySnapshot() override {
        std::vector<LSSharedFileListItem> snapshot;
        for (const auto& item : list_.items_) snapshot.push_back({item.id, item.displayName});
        return snapshot;
    }

    int32_t resolve(const LSSharedFileListItem& item, uint32_t /*flags*/, NSURL& url) override {
        auto it = find(item);
        if (it == list_.items_.end() || !it->resolves) return -1;
        url = it->url;
        return 0;
    }

    void insertItemURLBeforeFirst(const std::string& displayName, const std::optional<IconRef>& icon,
                                  const NSURL& url) override {
        list_.items_.insert(list_.items_.begin(), MemoryLoginItem{list_.nextId_++, displayName, icon, url, true});
    }

    void remove(const LSSharedFileListItem& item) override {
        auto it = find(item);
        if (it != list_.items_.end()) list_.items_.erase(it);
    }

private:
    std::vector<MemoryLoginItem>::iterator find(const LSSharedFileListItem& item) {
        return std::find_if(list_.items_.begin(), list_.items_.end(),
                            [&](const MemoryLoginItem& i) { return i.id == item.id; });
    }
    MemoryLoginItems& list_;
};

MemoryLoginItem& MemoryLoginItems::add(const NSURL& url, const std::string& displayName, bool resolves) {
    items_.push_back(MemoryLoginItem{nextId_++, displayName, std::nullopt, url, resolves});
    return items_.back();
}

std::unique_ptr<LSSharedFileList> MemoryLoginItems::openHandle() {
    return std::make_unique<MemoryLoginItemsHandle>(*this);
}

}  // namespace vantorel::memory
