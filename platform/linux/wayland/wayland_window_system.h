// The window system on a Wayland desktop: Qt's windowing service, with the
// history menu shown the Wayland way (wayland_menus.h), the compositor asked
// where windows are, and keys typed through its virtual keyboard where one
// is offered. Nothing of X11 is used, though DISPLAY may lead to XWayland.
#pragma once

#include <memory>
#include <string>

#include "window_system.h"

namespace vantorel::linux_desktop::wayland {

// What decides the session: WAYLAND_DISPLAY, XDG_SESSION_TYPE, and the
// toolkit's platform the user may have asked for (QT_QPA_PLATFORM), since
// that is how the program's own windows are shown. Null: not set.
struct SessionEnvironment {
    const char* waylandDisplay = nullptr;
    const char* sessionType = nullptr;
    const char* qtPlatform = nullptr;
};
SessionEnvironment sessionEnvironment();
bool servesSession(const SessionEnvironment& environment);

bool prepareWindowSystem(std::string* error);
std::unique_ptr<WindowSystem> createWindowSystem(WindowSystemContext context);

}  // namespace vantorel::linux_desktop::wayland
