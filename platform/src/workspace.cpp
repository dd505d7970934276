#include "platform/workspace.h"

#include "platform/backend.h"

namespace vantorel {

std::vector<NSRunningApplication> NSRunningApplication::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
    std::vector<NSRunningApplication> found;
    for (auto& app : currentPlatform().runningApplications())
        if (app.bundleIdentifier == bundleId) found.push_back(std::move(app));
    return found;
}

std::optional<NSRunningApplication> NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
    for (auto& app : currentPlatform().runningApplications())
        if (app.processIdentifier == pid) return std::move(app);
    return std::nullopt;
}

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace workspace;
    return workspace;
}

void NSWorkspace::addObserver(const std::string& name, std::function<void(const NSNotification&)> handler) {
    currentPlatform().addWorkspaceObserver(name, std::move(handler));
}

}  // namespace vantorel

namespace vantorel {

bool NSWorkspace::openURL(const NSURL& url) { return currentPlatform().openURL(url); }

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, uint32_t domainMask,
                                                             bool expandTilde) {
    return currentPlatform().searchPaths(directory, domainMask, expandTilde);
}

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
    if (path.empty()) return component;
    if (path.back() == '/') return path + component;
    return path + "/" + component;
}

}  // namespace vantorel
