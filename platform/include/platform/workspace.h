// Running applications and the workspace's launch notifications.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

struct NSRunningApplication {
    pid_t processIdentifier = -1;
    std::string bundleIdentifier;
    // Where the application's program lives, e.g. /usr/bin/evernote.
    std::string bundleURLPath;
    std::string localizedName;

    // In the platform's order.
    static std::vector<NSRunningApplication> runningApplicationsWithBundleIdentifier(const std::string& bundleId);
    static std::optional<NSRunningApplication> runningApplicationWithProcessIdentifier(pid_t pid);
};

inline constexpr const char* NSWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* NSApplicationBundleIdentifierKey = "NSApplicationBundleIdentifier";

struct NSNotification {
    std::string name;
    std::map<std::string, std::string> userInfo;
};

class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();
    // Subscribes `handler` to `name` for the life of the process.
    void addObserver(const std::string& name, std::function<void(const NSNotification&)> handler);
};

}  // namespace vantorel
