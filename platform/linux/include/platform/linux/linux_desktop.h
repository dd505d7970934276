// The real desktop: accessibility through AT-SPI2 (libatspi), the main loop,
// timers and signals through GLib, settings and resources after the
// freedesktop conventions. It may be made on any thread; from then on it is
// used on the thread that runs the main loop only.
// Constructing one installs it as the platform; destroying it uninstalls it.
// One object serves every service; windowing and menus, and what the desktop
// offers (hasCapability), are defined in qt_interface.cpp, the rest in
// linux_desktop.cpp.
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

class QWidget;
class QSystemTrayIcon;
class QMenu;

namespace vantorel {
class StringsTable;
}

namespace vantorel::linux_desktop {

class AtspiEvents;
class AccessibilityBusWatch;
class KeystrokeMonitor;
class SettingsFileWatch;
struct ApplicationList;

struct LinuxDesktopOptions {
    // Where the strings tables live (<dir>/strings/<lang>.plist).
    std::filesystem::path resourceDir;
    // Settings file; NSUserDefaults::standardPath() when empty.
    std::filesystem::path defaultsFile;
    // Bound on every call into another application, so that one that hangs
    // cannot stall us for long.
    int callTimeoutMs = 400;
    // Whether a search below an element may ask the application to match
    // (the Collection interface) where it offers to; off, the tree is read
    // level by level, as for toolkits without it.
    bool collectionMatch = true;
};

class LinuxDesktop : public PlatformIntegration,
                     public AccessibilityService,
                     public WindowingService,
                     public WorkspaceService,
                     public SessionService,
                     public InputService,
                     public ClockService {
public:
    // Fails (with the reason in *error) when the accessibility bus cannot be
    // reached.
    static std::unique_ptr<LinuxDesktop> create(LinuxDesktopOptions options, std::string* error);
    ~LinuxDesktop() override;

    // Runs the main loop's pending work once; `mayBlock` waits for some.
    static bool iterate(bool mayBlock);
    // The resource folder next to an installed program, else the source tree's.
    static std::filesystem::path defaultResourceDir();

    int64_t liveElementHandles() const;
    int64_t liveObservers() const;
    // Calls into other processes made so far (an upper bound on round trips).
    int64_t remoteCalls() const;
    // See LinuxDesktopOptions::collectionMatch.
    void setCollectionMatch(bool allowed);
    // Whether the keystroke listener is registered with the registry.
    bool listensForKeys() const;

    AccessibilityService& accessibility() override { return *this; }
    WindowingService& windowing() override { return *this; }
    WorkspaceService& workspace() override { return *this; }
    SessionService& session() override { return *this; }
    InputService& input() override { return *this; }
    ClockService& clock() override { return *this; }
    bool hasCapability(PlatformCapability capability) const override;

    // accessibility
    bool accessEnabled() override;
    ElementHandle createApplicationElement(pid_t pid) override;
    ElementHandle createSystemWideElement() override;
    AccessResult createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) override;

    // windowing and menus
    std::unique_ptr<WindowImpl> createWindow(const Rect& frame) override;
    std::vector<Rect> screens() override;
    std::vector<double> screenScaleFactors() override;
    // What the pop-up of `items` takes, in logical pixels, and one row's height.
    MenuMetrics measureMenu(const std::vector<std::string>& items);
    void popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) override;
    void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) override;
    std::optional<size_t> popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                    Point topLeft) override;
    void activate() override;
    void hide() override;
    void beep() override;
    void showPresence() override;
    void setPresenceMenu(std::vector<PresenceMenuItem> items) override;
    void setPresenceBadge(const std::string& label) override;
    std::optional<size_t> runAlert(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons) override;

    // workspace
    std::vector<NSRunningApplication> runningApplications() override;
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler) override;
    std::optional<ActiveApplication> activeApplication() override;
    bool processExists(pid_t pid) override;
    OSStatus bringProcessForward(pid_t pid, bool frontWindowOnly) override;
    bool openAccessibilitySettings() override;
    bool openFile(const std::string& path) override;

    // session and settings
    void log(const std::string& line) override;
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table) override;
    NSUserDefaults& standardUserDefaults() override;
    std::optional<std::string> bundlePath() override;
    std::unique_ptr<LSSharedFileList> createSessionLoginItems() override;
    std::string displayNameAtPath(const std::string& path) override;
    std::optional<IconRef> iconForFile(const std::string& path) override;
    std::vector<std::string> settingsPanelFolders() override;

    // input
    void postMouseEvent(const CGEvent& event) override;
    bool postKeyStroke(const KeyStroke& stroke) override;
    std::optional<Point> pointerLocation() override;
    NSEventMonitor addKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) override;
    void removeKeyDownMonitor(NSEventMonitor monitor) override;

    // clock and run loop: notifications wait while the loop is not in the
    // mode their source was added in.
    void addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) override;
    CFRunLoopMode runLoopMode() const override;
    void setRunLoopMode(CFRunLoopMode mode) override;
    TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    void sleepFor(double seconds) override;

    // The settings window, activated with the program; the tray menu's two actions.
    void setSettingsWindow(QWidget* window) { settingsWindow_ = window; }
    void setTrayActions(std::function<void()> showSettings, std::function<void()> quit) {
        trayShowSettings_ = std::move(showSettings);
        trayQuit_ = std::move(quit);
    }

    // Where the settings window tells the user what the desktop could not do.
    void setNoticeAction(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

    // libatspi cannot move to a new accessibility bus: once the old one is
    // gone, the owner is told when a new one is up, to start afresh on it.
    void setBusReplacedAction(std::function<void()> action) { busReplaced_ = std::move(action); }

private:
    explicit LinuxDesktop(LinuxDesktopOptions options);
    // After the registry came back: the applications that registered again.
    void announceRunningApplications();
    void noteRegistry(bool present);

    LinuxDesktopOptions options_;
    // The first answer to whether access is on, asked for on a thread as we start.
    std::future<bool> firstEnabledCheck_;
    std::chrono::steady_clock::time_point created_;
    // The applications on the bus as listed once, until the loop runs again
    // or one comes or goes.
    std::unique_ptr<ApplicationList> listed_;
    std::unique_ptr<AtspiEvents> events_;
    std::unique_ptr<AccessibilityBusWatch> busWatch_;
    std::unique_ptr<KeystrokeMonitor> keystrokes_;
    std::function<void()> busReplaced_;
    TimerId registryNote_ = 0;
    bool registryPresent_ = true;
    bool registryWentAway_ = false;
    bool installed_ = false;
    std::unique_ptr<NSUserDefaults> defaults_;
    // Edits of the settings file made by other programs, read at once.
    std::unique_ptr<SettingsFileWatch> settingsWatch_;
    TimerId settingsReload_ = 0;
    void settingsFileChanged();
    bool stringsLoaded_ = false;
    std::unique_ptr<StringsTable> strings_;
    struct Timer;
    std::map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId nextTimer_ = 1;
    // The X window that had the keyboard before we took it, to give it back.
    unsigned long focusBeforeActivation_ = 0;
    QWidget* settingsWindow_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> trayMenu_;
    std::function<void()> trayShowSettings_, trayQuit_;
    std::function<void(const std::string&)> notice_;
    std::vector<PresenceMenuItem> presenceMenu_;
    std::string presenceBadge_;
    void rebuildTrayMenu();
    void showTrayBadge();
};

}  // namespace vantorel::linux_desktop
