// The user's login items: the programs the session starts when the user
// logs in, as a list the program reads afresh on every use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// A file URL, compared by its path: "/a/b" and "/a/b/" are the same file.
struct NSURL {
    std::string path;  // absolute, without a trailing slash (except "/")
    bool isDirectory = false;

    // `isDirectory` from the file system, as the platform decides it.
    static NSURL fileURLWithPath(const std::string& path);
    // `isDirectory` as given.
    static NSURL fileURLWithPath(const std::string& path, bool isDirectory);
    bool operator==(const NSURL& other) const { return path == other.path; }
};

// An icon the session can show for an item; the name or path it goes by.
struct IconRef {
    std::string name;
};

struct LSSharedFileListItem {
    uint64_t id = 0;  // identity within the list
    std::string displayName;
};

inline constexpr uint32_t kLSSharedFileListNoUserInteraction = 1;
inline constexpr uint32_t kLSSharedFileListDoNotMountVolumes = 2;

class LSSharedFileList {
public:
    virtual ~LSSharedFileList() = default;
    // The items in list order.
    virtual std::vector<LSSharedFileListItem> copySnapshot() = 0;
    // 0 and the item's file URL when it resolves; non-zero when it does not
    // (its program is gone, or finding it would need the user or a mount).
    virtual int32_t resolve(const LSSharedFileListItem& item, uint32_t flags, NSURL& url) = 0;
    // A new item at the head of the list.
    virtual void insertItemURLBeforeFirst(const std::string& displayName, const std::optional<IconRef>& icon,
                                          const NSURL& url) = 0;
    virtual void remove(const LSSharedFileListItem& item) = 0;
};

// A new handle on the session's login items.
std::unique_ptr<LSSharedFileList> LSSharedFileListCreateSessionLoginItems();

// What the session shows for a program, and the icon for it, if any.
std::string displayNameAtPath(const std::string& path);
std::optional<IconRef> iconForFile(const NSURL& url);

}  // namespace vantorel
