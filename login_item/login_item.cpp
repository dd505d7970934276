#include "login_item/login_item.h"

#include <memory>

#include "platform/bundle.h"
#include "platform/login_items.h"

namespace vantorel {

namespace {

// Neither a question to the user nor a mount may come of looking an item up:
// these calls run at launch and from a settings change, on the main thread.
constexpr uint32_t kResolveFlags = kLSSharedFileListNoUserInteraction | kLSSharedFileListDoNotMountVolumes;

// The first item, in list order, that resolves to `url`; an item that does
// not resolve never matches.
std::optional<LSSharedFileListItem> findItem(LSSharedFileList& list, const NSURL& url) {
    for (const auto& item : list.copySnapshot()) {
        NSURL resolved;
        if (list.resolve(item, kResolveFlags, resolved) != 0) continue;
        if (resolved == url) return item;
    }
    return std::nullopt;
}

}  // namespace

void setLaunchAutomaticallyOnLogin(NSApplication& app, bool enabled) {
    setLaunchAutomaticallyOnLogin(app, NSBundle::mainBundle().bundlePath(), enabled);
}

void setLaunchAutomaticallyOnLogin(NSApplication& /*app*/, const std::optional<std::string>& path, bool enabled) {
    // An empty path names no program; treating it as one would make a URL of
    // the working folder.
    if (!path || path->empty()) return;
    const NSURL url = NSURL::fileURLWithPath(*path);
    std::unique_ptr<LSSharedFileList> list = LSSharedFileListCreateSessionLoginItems();
    if (!list) return;
    const std::optional<LSSharedFileListItem> match = findItem(*list, url);
    if (enabled && !match) {
        list->insertItemURLBeforeFirst(displayNameAtPath(*path), iconForFile(url), url);
    } else if (!enabled && match) {
        list->remove(*match);
    }
}

bool isLaunchAutomaticallyOnLogin(NSApplication& /*app*/) {
    const std::optional<std::string> path = NSBundle::mainBundle().bundlePath();
    if (!path || path->empty()) return false;
    const NSURL url = NSURL::fileURLWithPath(*path, true);
    std::unique_ptr<LSSharedFileList> list = LSSharedFileListCreateSessionLoginItems();
    if (!list) return false;
    return findItem(*list, url).has_value();
}

void showDockIcon(NSApplication& app) { app.transformToForegroundApplication(); }

}  // namespace vantorel
