#include "platform/login_items.h"

#include <filesystem>

#include "platform/backend/integration.h"

namespace vantorel {

namespace {
std::string normalised(const std::string& path) {
    std::string p = std::filesystem::path(path).lexically_normal().string();
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}
}  // namespace

NSURL NSURL::fileURLWithPath(const std::string& path) {
    std::error_code ec;
    return NSURL{normalised(path), std::filesystem::is_directory(path, ec)};
}

NSURL NSURL::fileURLWithPath(const std::string& path, bool isDirectory) { return NSURL{normalised(path), isDirectory}; }

std::unique_ptr<LSSharedFileList> LSSharedFileListCreateSessionLoginItems() {
    return currentPlatform().session().createSessionLoginItems();
}

std::string displayNameAtPath(const std::string& path) { return currentPlatform().session().displayNameAtPath(path); }
std::optional<IconRef> iconForFile(const NSURL& url) {
    if (auto icon = currentPlatform().session().programIcon(url.path)) return IconRef{*icon};
    return std::nullopt;
}

}  // namespace vantorel
