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
