/*
 * Looks up running applications, passes on launches and terminations, opens files and settings,
 * and joins paths. Applications, events and opening go through the current platform's workspace
 * service. Application lists are read anew on each call, so an entry describes the moment of the
 * call and isn't updated afterwards.
 */
#include "platform/workspace.h"

#include <filesystem>
#include <optional>

#include "platform/backend/integration.h"

namespace vantorel {

namespace {
// The pane the program opens for access for assistive devices; the desktop's
// own accessibility settings stand for it.
constexpr const char* kAccessibilityPane = "UniversalAccessPref.prefPane";
}  // namespace

namespace {

// Fields are filled by position, so this depends on the member order of NSRunningApplication.
std::vector<NSRunningApplication> running() {
    std::vector<NSRunningApplication> apps;
    for (auto& app : currentPlatform().workspace().runningApplications())
        apps.push_back(NSRunningApplication{app.pid, std::move(app.identity), std::move(app.executablePath),
                                            std::move(app.name)});
    return apps;
}

}  // namespace

// The match is exact and case-sensitive. Several processes can share one identifier, so all of
// them are returned, and none gives an empty list.
std::vector<NSRunningApplication> NSRunningApplication::runningApplicationsWithBundleIdentifier(
    const std::string& bundleId) {
    std::vector<NSRunningApplication> found;
    for (auto& app : running())
        if (app.bundleIdentifier == bundleId) found.push_back(std::move(app));
    return found;
}

std::optional<NSRunningApplication> NSRunningApplication::runningApplicationWithProcessIdentifier(pid_t pid) {
    for (auto& app : running())
        if (app.processIdentifier == pid) return std::move(app);
    return std::nullopt;
}

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace workspace;
    return workspace;
}

std::vector<NSRunningApplication> NSWorkspace::runningApplications() { return running(); }

// Any other name returns without registering, so its handler is never called.
void NSWorkspace::addObserver(const std::string& name, std::function<void(const NSNotification&)> handler) {
    // Launches and terminations are the workspace notifications there are to hear.
    using Kind = ApplicationChange::Kind;
    std::optional<Kind> kind;
    if (name == NSWorkspaceDidLaunchApplicationNotification) kind = Kind::launched;
    if (name == NSWorkspaceDidTerminateApplicationNotification) kind = Kind::terminated;
    if (!kind) return;
    // The observer outlives this call, so the lambda holds its own copies of the name and kind and
    // takes over the handler.
    currentPlatform().workspace().addApplicationObserver(
        [name, kind, handler = std::move(handler)](const ApplicationChange& change) {
            if (change.kind != *kind) return;
            NSNotification n{name, {}};
            // Both keys are optional: an empty identifier or a pid that isn't positive is left
            // out, so handlers must allow for a missing key. The pid travels as text, 4242 as
            // "4242", unlike in activeApplication(), where it is an integer Value.
            if (!change.bundleIdentifier.empty()) n.userInfo[NSApplicationBundleIdentifierKey] = change.bundleIdentifier;
            if (change.pid > 0) n.userInfo[NSApplicationProcessIdentifierKey] = std::to_string(change.pid);
            handler(n);
        });
}

// Returns an empty map when no application is active. Otherwise the pid is present, and the
// identifier only if it is not empty.
std::map<std::string, Value> NSWorkspace::activeApplication() {
    std::map<std::string, Value> info;
    const auto active = currentPlatform().workspace().activeApplication();
    if (!active) return info;
    info[NSApplicationProcessIdentifierKey] = Value(int64_t{active->pid});
    if (!active->bundleIdentifier.empty()) info[NSApplicationBundleIdentifierKey] = Value(active->bundleIdentifier);
    return info;
}

bool NSWorkspace::openURL(const NSURL& url) {
    PlatformIntegration& platform = currentPlatform();
    // The tap, if there is one, hears of the request before either branch, so it also sees
    // requests that then fail to open.
    if (RequestTap* tap = platform.requestTap()) tap->fileOpened(url.path, url.isDirectory);
    // Only the last path component is compared, so the pane is recognized in whatever folder it is
    // said to lie.
    if (std::filesystem::path(url.path).filename() == kAccessibilityPane)
        return platform.workspace().openAccessibilitySettings();
    return platform.workspace().openFile(url.path);
}

std::vector<std::string> NSSearchPathForDirectoriesInDomains(NSSearchPathDirectory directory, uint32_t domainMask,
                                                             bool /*expandTilde: the folders are absolute*/) {
    // The system domain bit may be set along with others; without it, or for another directory,
    // the result is empty.
    if (directory == NSSearchPathDirectory::NSPreferencePanesDirectory && (domainMask & NSSystemDomainMask))
        return currentPlatform().session().accessibilitySettingsFolders();
    return {};
}

// Adds a slash only where one is lacking: "/a" and "/a/" both give "/a/b" for "b". An empty path
// gives "b", not "/b", so the result stays relative.
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component) {
    if (path.empty()) return component;
    if (path.back() == '/') return path + component;
    return path + "/" + component;
}

}  // namespace vantorel
