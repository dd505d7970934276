// The workspace service a backend provides: the running applications, their
// launches, the one the user works in, bringing one forward, and opening
// what the session has a handler for.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// An application that runs, as the desktop knows it.
struct RunningApplication {
    pid_t pid = -1;
    // What the application goes by on the desktop (its accessibility name).
    std::string identity;
    // What the user sees it called.
    std::string name;
    // Where its program lives; empty when it cannot be told.
    std::string executablePath;
};

// How bringing a process forward went.
enum class FrontResult { ok, noSuchProcess, noWindowManager };

// An application came or went.
struct ApplicationChange {
    enum class Kind { launched, terminated } kind = Kind::launched;
    // Empty when the application is not known by its identity.
    std::string bundleIdentifier;
    pid_t pid = -1;  // -1 when it cannot be told
};

struct ActiveApplication {
    pid_t pid = -1;
    // Empty when the application is not known by its identity.
    std::string bundleIdentifier;
};

class WorkspaceService {
public:
    virtual ~WorkspaceService() = default;
    // In the platform's order.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // `handler` hears every launch and termination the backend can tell,
    // for the life of the process.
    virtual void addApplicationObserver(std::function<void(const ApplicationChange&)> handler) = 0;
    // Nothing when none is known.
    virtual std::optional<ActiveApplication> activeApplication() = 0;
    virtual bool processExists(pid_t pid) = 0;
    // The process's windows in front (only its front one when asked), activated.
    virtual FrontResult bringProcessForward(pid_t pid, bool frontWindowOnly) = 0;
    // The desktop's own accessibility settings; false when none could be opened.
    virtual bool openAccessibilitySettings() = 0;
    // Opens the file at `path` with the session's handler for it.
    virtual bool openFile(const std::string& path) = 0;
};

}  // namespace vantorel
