// The session's login items on the in-memory desktop: a list a test fills
// and reads back, with items that resolve or fail to resolve.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/session_service.h"
#include "platform/login_items.h"

namespace vantorel::memory {

struct MemoryLoginItem {
    uint64_t id = 0;
    std::string displayName;
    std::optional<IconRef> icon;
    NSURL url;
    bool resolves = true;  // false: on a volume not mounted, or needing the user
};

class MemoryLoginItems {
public:
    // Appends an item at the end of the list.
    MemoryLoginItem& add(const NSURL& url, const std::string& displayName = {}, bool resolves = true);
    const std::vector<MemoryLoginItem>& items() const { return items_; }
    // A handle as the session service hands one out; counted while it lives.
    std::unique_ptr<AutostartEntries> openHandle();
    int64_t liveHandles() const { return liveHandles_; }

private:
    friend class MemoryLoginItemsHandle;
    std::vector<MemoryLoginItem> items_;
    uint64_t nextId_ = 1;
    int64_t liveHandles_ = 0;
};

}  // namespace vantorel::memory
