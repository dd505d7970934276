#include "wayland/surface_offsets.h"

#include <fstream>
#include <string>

#include "wayland/gnome_extension.h"

namespace vantorel::linux_desktop::wayland {

SurfaceToolkit surfaceToolkitOf(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    SurfaceToolkit found = SurfaceToolkit::unknown;
    while (std::getline(maps, line)) {
        // Qt wins: on GNOME it loads GTK 3 for its look, but draws its windows itself.
        if (line.find("/libQt6Gui.so") != std::string::npos || line.find("/libQt5Gui.so") != std::string::npos)
            return SurfaceToolkit::qt;
        if (line.find("/libgtk-3.so") != std::string::npos) found = SurfaceToolkit::gtk3;
        if (found == SurfaceToolkit::unknown && line.find("/libgtk-4.so") != std::string::npos)
            found = SurfaceToolkit::gtk4;
    }
    return found;
}

Point surfaceOffset(std::string_view compositor, SurfaceToolkit toolkit) {
    // GNOME leaves decorations to the clients. Qt's own frame: a 3 pixel
    // border and a 30 pixel title bar before its content; GTK counts from
    // its buffer, shadows included.
    if (compositor == kGnomeLocatorName && toolkit == SurfaceToolkit::qt) return Point{3, 30};
    return Point{0, 0};
}

}  // namespace vantorel::linux_desktop::wayland
