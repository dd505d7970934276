// Which compositor this session runs, told from what it leaves in the
// environment and on the session bus.
#include <QGuiApplication>
#include <cstdlib>
#include <string>

#include "wayland/gnome_extension.h"
#include "wayland/window_locator.h"

namespace vantorel::linux_desktop::wayland {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

bool isWaylandSession() {
    // What counts is how our own windows are shown: through XWayland they
    // are X11 windows, placed as such.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::platformName() == QLatin1String("wayland");
    return !environment("WAYLAND_DISPLAY").empty() && environment("XDG_SESSION_TYPE") != "x11";
}

std::unique_ptr<WindowLocator> locatorForSession(std::string& why) {
    if (!isWaylandSession()) {
        why = "not a Wayland session";
        return nullptr;
    }
    const std::string swaySocket = environment("SWAYSOCK");
    if (!swaySocket.empty()) {
        auto sway = makeSwayLocator(swaySocket);
        if (sway->answers()) return sway;
        why = "sway does not answer on its socket " + swaySocket;
        return nullptr;
    }
    if (auto kwin = makeKWinLocator()) return kwin;
    if (auto gnome = makeGnomeLocator()) return gnome;
    if (runsUnderGnome()) {
        why = gnomeExtensionInstalled()
                  ? std::string("GNOME Shell has not loaded our extension (") + kGnomeExtensionUuid +
                        ") yet: log out and back in once"
                  : std::string("our GNOME Shell extension (") + kGnomeExtensionUuid + ") is not installed";
        return nullptr;
    }
    const std::string desktop = environment("XDG_CURRENT_DESKTOP");
    why = "the compositor" + (desktop.empty() ? std::string() : " (" + desktop + ")") +
          " tells no window positions that can be read here (sway's, KWin's and GNOME Shell's can)";
    return nullptr;
}

}  // namespace vantorel::linux_desktop::wayland
