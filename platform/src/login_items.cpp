/*
 * Presents the session's autostart entries as a list of login items, and gives file URLs, display
 * names and icons for programs. The items of a snapshot are plain copies of id and name; resolve()
 * and remove() make an entry from these two again and hand it to the backend, which finds the
 * program or removes the entry.
 */
#include "platform/login_items.h"

#include <filesystem>

#include "platform/backend/integration.h"

namespace vantorel {

namespace {
// Works on the text alone, without following links: "/opt/app/../tool/" becomes "/opt/tool". The
// size check keeps a lone "/" whole.
std::string normalised(const std::string& path) {
    std::string p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}
}  // namespace

NSURL NSURL::fileURLWithPath(const std::string& path) {
    // With an error code, a path that cannot be examined counts as no directory instead of
    // throwing.
    std::error_code ec;
    return NSURL{normalised(path), std::filesystem::is_directory(path, ec)};
}

NSURL NSURL::fileURLWithPath(const std::string& path, bool isDirectory) { return NSURL{normalised(path), isDirectory}; }

namespace {
// The login items over the session's autostart entries.
class SessionLoginItems : public LSSharedFileList {
public:
    explicit SessionLoginItems(std::unique_ptr<AutostartEntries> entries) : entries_(std::move(entries)) {}

    std::vector<LSSharedFileListItem> copySnapshot() override {
        std::vector<LSSharedFileListItem> items;
        for (AutostartEntry& entry : entries_->list()) items.push_back({entry.id, std::move(entry.name)});
        return items;
    }
    // The entries never ask the user nor mount a volume, whatever the flags.
    int32_t resolve(const LSSharedFileListItem& item, uint32_t /*flags*/, NSURL& url) override {
        const std::optional<std::string> program = entries_->programOf({item.id, item.displayName});
        // An entry without a program leaves url untouched; it is written only on success.
        if (!program) return -1;
        url = NSURL::fileURLWithPath(*program);
        return 0;
    }
    void insertItemURLBeforeFirst(const std::string& displayName, const std::optional<IconRef>& icon,
                                  const NSURL& url) override {
        entries_->addFirst(displayName, icon ? std::optional<std::string>(icon->name) : std::nullopt, url.path);
    }
    void remove(const LSSharedFileListItem& item) override { entries_->remove({item.id, item.displayName}); }

private:
    std::unique_ptr<AutostartEntries> entries_;
};
}  // namespace

std::unique_ptr<LSSharedFileList> LSSharedFileListCreateSessionLoginItems() {
    return std::make_unique<SessionLoginItems>(currentPlatform().session().openAutostartEntries());
}

std::string displayNameAtPath(const std::string& path) { return currentPlatform().session().displayNameAtPath(path); }
std::optional<IconRef> iconForFile(const NSURL& url) {
    if (auto icon = currentPlatform().session().programIcon(url.path)) return IconRef{*icon};
    return std::nullopt;
}

}  // namespace vantorel
