// The real desktop: accessibility through AT-SPI2 (libatspi), the main loop,
// timers and signals through GLib, settings and resources after the
// freedesktop conventions. Everything runs on the thread that created it.
// Constructing one installs it as the platform; destroying it uninstalls it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/strings_table.h"

namespace vantorel::linux_desktop {

class AtspiEvents;

struct LinuxDesktopOptions {
    // Where the strings tables live (<dir>/strings/<lang>.plist).
    std::filesystem::path resourceDir;
    // Settings file; NSUserDefaults::standardPath() when empty.
    std::filesystem::path defaultsFile;
    // Bound on every call into another application, so that one that hangs
    // cannot stall us for long.
    int callTimeoutMs = 400;
};

class LinuxDesktop : public Platform {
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

    bool axApiEnabled() override;
    AXUIElement createApplicationElement(pid_t pid) override;
    AXUIElement createSystemWideElement() override;
    AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer) override;
    std::vector<NSRunningApplication> runningApplications() override;
    void addWorkspaceObserver(const std::string& name, std::function<void(const NSNotification&)> handler) override;
    void addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) override;
    TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    void log(const std::string& line) override;
    std::optional<std::string> localizedString(const std::string& key,
                                               const std::optional<std::string>& table) override;
    NSUserDefaults& standardUserDefaults() override;
    std::unique_ptr<NSWindow> createWindow(const Rect& contentRect, uint32_t styleMask, int backing,
                                           bool defer) override;
    Rect mainScreenFrame() override;
    void popUpContextMenu(NSMenu& menu, const NSEvent& event) override;
    void activateIgnoringOtherApps(bool flag) override;
    void hideApplication() override;
    void beep() override;

    // The mode the run loop is in; notifications wait while it is not the
    // mode their source was added in.
    void setRunLoopMode(CFRunLoopMode mode);

private:
    explicit LinuxDesktop(LinuxDesktopOptions options);

    LinuxDesktopOptions options_;
    std::unique_ptr<AtspiEvents> events_;
    std::unique_ptr<NSUserDefaults> defaults_;
    bool stringsLoaded_ = false;
    std::optional<StringsTable> strings_;
    struct Timer;
    std::map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId nextTimer_ = 1;
    class QtWindow;
    friend class QtWindow;
    std::vector<QtWindow*> windows_;
    int64_t nextWindowNumber_ = 1;
    // The X window that had the keyboard before we took it, to give it back.
    unsigned long focusBeforeActivation_ = 0;
};

}  // namespace vantorel::linux_desktop
