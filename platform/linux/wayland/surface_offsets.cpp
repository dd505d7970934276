#include "wayland/surface_offsets.h"

#include <fstream>
#include <string>

namespace vantorel::linux_desktop::wayland {

namespace {

// Where GTK 3's surface begins left of and above its window when it draws
// its own title bar, with the default theme; another theme draws another
// shadow, and only a compositor that tells the surface (KWin) says so exactly.
constexpr Point kGtk3ShadowTopLeft{26, 23};
// Qt's own frame: a 3 pixel border and a 30 pixel title bar before its content.
constexpr Point kQtFrameTopLeft{3, 30};

}  // namespace

Point extentsOrigin(Toolkit toolkit, const SurfaceRects& window) {
    if (window.xwayland) return {0, 0};
    switch (toolkit) {
        case Toolkit::gtk3:
        case Toolkit::gtk4:
            if (window.buffer) return window.buffer->origin;
            if (window.clientDecorated && toolkit == Toolkit::gtk3)
                return {window.client.origin.x - kGtk3ShadowTopLeft.x, window.client.origin.y - kGtk3ShadowTopLeft.y};
            return window.client.origin;
        case Toolkit::qt:
            return window.client.origin;
        case Toolkit::other:
            break;
    }
    // A toolkit not told: the surface, where it is known, is where a client's
    // own coordinates begin.
    return window.buffer ? window.buffer->origin : window.client.origin;
}

Point ownFrameOffset(Toolkit toolkit) { return toolkit == Toolkit::qt ? kQtFrameTopLeft : Point{0, 0}; }

Toolkit drawingToolkitOf(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    Toolkit found = Toolkit::other;
    while (std::getline(maps, line)) {
        if (line.find("/libQt6Gui.so") != std::string::npos || line.find("/libQt5Gui.so") != std::string::npos)
            return Toolkit::qt;
        if (line.find("/libgtk-3.so") != std::string::npos) found = Toolkit::gtk3;
        if (found == Toolkit::other && line.find("/libgtk-4.so") != std::string::npos) found = Toolkit::gtk4;
    }
    return found;
}

}  // namespace vantorel::linux_desktop::wayland
