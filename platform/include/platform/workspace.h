// Running applications and the workspace's launch notifications.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/login_items.h"
#include "platform/value.h"

namespace vantorel {

// Standard folders, by kind and domain.
enum class NSSearchPathDirectory { NSPreferencePanesDirectory = 22 };
inline constexpr uint32_t NSSystemDomainMask = 8;
std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, uint32_t domainMask,
                                                             bool expandTilde);
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);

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

// Both carry the application's bundle identifier and its process identifier
// (in decimal) in userInfo.
inline constexpr const char* NSWorkspaceDidLaunchApplicationNotification = "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr const char* NSWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";
inline constexpr const char* NSApplicationBundleIdentifierKey = "NSApplicationBundleIdentifier";
inline constexpr const char* NSApplicationProcessIdentifierKey = "NSApplicationProcessIdentifier";

struct NSNotification {
    std::string name;
    std::map<std::string, std::string> userInfo;
};

class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();
    // Every application running now that the accessibility interface shows,
    // in the platform's order; this program is not one of them.
    std::vector<NSRunningApplication> runningApplications();
    // The application the user works in: its "NSApplicationProcessIdentifier"
    // (a number) and "NSApplicationBundleIdentifier"; empty when none is known.
    std::map<std::string, Value> activeApplication();
    // Opens `url` with the session's handler for it; false when none took it.
    bool openURL(const NSURL& url);
    // Subscribes `handler` to `name` for the life of the process.
    void addObserver(const std::string& name, std::function<void(const NSNotification&)> handler);
};

}  // namespace vantorel
