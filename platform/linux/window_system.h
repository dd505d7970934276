// The window system the real desktop runs on: the program's windows and
// menus, input, and what only the window system can tell of other
// applications' windows. The composer picks one for the session
// (linux_desktop.cpp, windowSystemForSession).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/backend/integration.h"

class QWidget;

namespace vantorel::linux_desktop {

class KeystrokeMonitor;

// What a window system is handed when it is made; it outlives none of it.
struct WindowSystemContext {
    // The program's icon, for the tray.
    std::filesystem::path iconFile;
    // Keys pressed in other applications, as the accessibility registry hears them.
    KeystrokeMonitor& keys;
    // Before a menu takes over the loop: what was read before may be stale once the user has chosen.
    std::function<void()> menuOpens;
    // The program's log, for what a window system cannot do in this session.
    std::function<void(const std::string&)> log;
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual bool hasCapability(PlatformCapability capability) const = 0;
    virtual WindowingService& windowing() = 0;
    virtual InputService& input() = 0;
    // The process behind the active window (or the one with the keyboard); nothing when unknown.
    virtual std::optional<pid_t> activeProcess() = 0;
    virtual FrontResult bringProcessForward(pid_t pid, bool frontWindowOnly) = 0;
    // The settings window, activated with the program; the tray menu's two actions.
    virtual void setSettingsWindow(QWidget* window) = 0;
    virtual void setTrayActions(std::function<void()> showSettings, std::function<void()> quit) = 0;
};

}  // namespace vantorel::linux_desktop
