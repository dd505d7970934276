// The real desktop: accessibility through AT-SPI2 (libatspi), the main loop,
// timers and signals through GLib, settings and resources after the
// freedesktop conventions. It may be made on any thread; from then on it is
// used on the thread that runs the main loop only.
// Constructing one installs it as the platform; destroying it uninstalls it.
// Each service is a part in its folder (atspi/, qt/, x11/, session/); this
// object composes them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/integration.h"
#include "platform/backend/program_identity.h"

class QWidget;

namespace vantorel::linux_desktop {

class AtspiAccessibility;
class AtspiWorkspace;
class KeystrokeMonitor;
class LinuxSession;
class MainLoopClock;
class WindowSystem;

struct LinuxDesktopOptions {
    // Who the program is: its log lines, its entries, its icon.
    ProgramIdentity program;
    // Where the strings tables live (<dir>/strings/<lang>.plist).
    std::filesystem::path resourceDir;
    // Settings file; the program's standard one when empty.
    std::filesystem::path defaultsFile;
    // Bound on every call into another application, so that one that hangs
    // cannot stall us for long.
    int callTimeoutMs = 400;
    // Whether a search below an element may ask the application to match
    // (the Collection interface) where it offers to; off, the tree is read
    // level by level, as for toolkits without it.
    bool collectionMatch = true;
};

// The composer: owns one part per service and picks the window system for
// the session (windowSystemForSession in linux_desktop.cpp).
class LinuxDesktop : public PlatformIntegration {
public:
    // Fails (with the reason in *error) when the accessibility bus cannot be
    // reached.
    static std::unique_ptr<LinuxDesktop> create(LinuxDesktopOptions options, std::string* error);
    ~LinuxDesktop() override;

    // Before any thread starts: whether the session's window system can be
    // reached (the reason in *error when not), and its set-up for threads.
    static bool prepareWindowSystem(std::string* error);
    // Runs the main loop's pending work once; `mayBlock` waits for some.
    static bool iterate(bool mayBlock);
    // The data folder of the program named `name` next to where it is
    // installed, else the installed one, else the source tree's.
    static std::filesystem::path defaultResourceDir(const std::string& name);

    int64_t liveElementHandles() const;
    int64_t liveObservers() const;
    // Calls into other processes made so far (an upper bound on round trips).
    int64_t remoteCalls() const;
    // See LinuxDesktopOptions::collectionMatch.
    void setCollectionMatch(bool allowed);
    // Whether the keystroke listener is registered with the registry.
    bool listensForKeys() const;

    AccessibilityService& accessibility() override;
    WindowingService& windowing() override;
    WorkspaceService& workspace() override;
    SessionService& session() override;
    InputService& input() override;
    ClockService& clock() override;
    // What the window system chosen for the session offers.
    bool hasCapability(PlatformCapability capability) const override;

    // The session's and the clock's, for the program's start and the tests.
    void log(const std::string& line);
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table);
    void setLoopMode(LoopMode mode);

    // The settings window, activated with the program; the tray menu's two actions.
    void setSettingsWindow(QWidget* window);
    void setTrayActions(std::function<void()> showSettings, std::function<void()> quit);

    // Where the settings window tells the user what the desktop could not do.
    void setNoticeAction(std::function<void(const std::string&)> notice);

    // libatspi cannot move to a new accessibility bus: once the old one is
    // gone, the owner is told when a new one is up, to start afresh on it.
    void setBusReplacedAction(std::function<void()> action);

private:
    explicit LinuxDesktop(LinuxDesktopOptions options);

    LinuxDesktopOptions options_;
    bool installed_ = false;
    // Made in this order, undone in the reverse one.
    std::unique_ptr<MainLoopClock> clock_;
    std::unique_ptr<LinuxSession> session_;
    std::unique_ptr<AtspiAccessibility> accessibility_;
    std::unique_ptr<KeystrokeMonitor> keystrokes_;
    std::unique_ptr<WindowSystem> windowSystem_;
    std::unique_ptr<AtspiWorkspace> workspace_;
};

}  // namespace vantorel::linux_desktop
