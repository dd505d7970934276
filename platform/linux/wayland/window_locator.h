// Where windows are on a Wayland desktop. A Wayland client learns nothing of
// where the compositor put its windows, and cannot place its own: each
// compositor answers both through a channel of its own (sway's IPC socket,
// KWin's scripting over D-Bus, our extension in GNOME Shell), behind this
// one interface.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace vantorel::linux_desktop::wayland {

struct LocatedWindow {
    pid_t pid = 0;
    // The client area (the surface's own pixels start here), in the
    // compositor's logical pixels from the top left of the layout.
    Rect clientArea;
    // An X11 client through XWayland: its accessibility extents are on the
    // screen already.
    bool xwayland = false;
    // The whole surface, its shadows included, where the compositor tells it.
    std::optional<Rect> buffer;
    // With the decorations, where the compositor tells it.
    std::optional<Rect> frame;
    // The application draws its own title bar and shadow.
    bool clientDecorated = false;
};

class WindowLocator {
public:
    virtual ~WindowLocator() = default;
    // The compositor, as a log line names it.
    virtual std::string name() const = 0;
    // Whether the compositor answers at all.
    virtual bool answers() = 0;
    // The window with the keyboard: the served field's, when its trigger was typed.
    virtual std::optional<LocatedWindow> focusedWindow() = 0;
    // The first window of process `pid`.
    virtual std::optional<LocatedWindow> windowOf(pid_t pid) = 0;
    // Moves the program's own window titled `title` (of process `ownPid`) so
    // that its top left lies at `topLeft`, above the other windows, and gives
    // it the keyboard. False while the compositor does not know the window
    // yet (it maps a moment after it is shown) or refuses.
    virtual bool placeOwnWindow(const std::string& title, pid_t ownPid, Point topLeft) = 0;
    // The same without waiting in the caller: `done` gets the answer later,
    // from the main loop, while the window is being shown. Where the
    // compositor can wait for a window it does not know yet, that answer
    // comes once it is.
    virtual void placeOwnWindowLater(const std::string& title, pid_t ownPid, Point topLeft,
                                     std::function<void(bool)> done) {
        done(placeOwnWindow(title, ownPid, topLeft));
    }
    // Done once before the first of the program's menus, all titled `title`
    // (letters and blanks), is shown: lets a compositor that places new
    // windows by rules keep them out of its layout.
    virtual void prepareMenus(const std::string& /*title*/) {}
};

// The locator for this session's compositor, or none: `why` then says why
// (not a Wayland session, or a compositor no locator knows).
std::unique_ptr<WindowLocator> locatorForSession(std::string& why);

// Whether this is a Wayland session at all.
bool isWaylandSession();

// The one for sway (and i3-compatible IPC): `socketPath` is its IPC socket.
std::unique_ptr<WindowLocator> makeSwayLocator(const std::string& socketPath,
                                               std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// A window as KWin's script tells it: its surface and its frame.
LocatedWindow kwinWindowFrom(pid_t pid, const Rect& buffer, const Rect& frame, bool xwayland);

// The one for KWin, when it is on the session bus; none otherwise.
std::unique_ptr<WindowLocator> makeKWinLocator(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// The one for GNOME Shell, when our extension answers on the session bus; none otherwise.
std::unique_ptr<WindowLocator> makeGnomeLocator(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

}  // namespace vantorel::linux_desktop::wayland
