// Where a served window's accessibility extents count from on a Wayland
// desktop. A native client knows nothing of its place on the screen: each
// toolkit counts from a corner of its own surface, and where it draws its own
// decorations that corner is not the compositor's client area. The one place
// that knows which corner; the locators only tell the rectangles.
//
//  measured (sway 1.7, KWin 5.27, GNOME Shell 43):
//  GTK 3  from the whole surface, its own shadow included. Decorated by the
//         compositor (a window without a header bar), that is the client
//         area; drawing its own title bar (a header bar) the surface begins
//         26 px left of and 23 px above the window (the default theme's
//         shadow, larger below than above).
//  Qt     from its content area: the compositor's client area where the
//         compositor decorates it, as sway and KWin do; where it draws its
//         own frame (GNOME decorates no native client), 3 px right of and
//         30 px below the surface's corner.
//  XWayland clients count on the screen of the X server, the layout's.
#pragma once

#include <sys/types.h>

#include <optional>

#include "atspi/toolkit_quirks.h"
#include "platform/geometry.h"

namespace vantorel::linux_desktop::wayland {

// A served window as its compositor tells it, in the layout's logical pixels.
struct SurfaceRects {
    // The window's own content, without any decoration or shadow.
    Rect client;
    // The whole surface, shadows included, where the compositor tells it
    // (KWin and GNOME do; sway does not).
    std::optional<Rect> buffer;
    // The window with its decorations, the compositor's or its own.
    std::optional<Rect> frame;
    // The application draws its own title bar (and its shadow).
    bool clientDecorated = false;
    bool xwayland = false;
};

// The screen point the extents of a field in that window count from.
Point extentsOrigin(Toolkit toolkit, const SurfaceRects& window);

// Where a client's content starts inside its surface where no compositor
// decorates it (GNOME): after Qt's own frame; GTK counts from the surface.
Point ownFrameOffset(Toolkit toolkit);

// The toolkit process `pid` draws its windows with, from the libraries it
// has loaded: for a window whose application has not been asked yet. Qt
// wins, as on GNOME it loads GTK 3 for its look but draws its windows itself.
Toolkit drawingToolkitOf(pid_t pid);

}  // namespace vantorel::linux_desktop::wayland
