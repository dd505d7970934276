// The window system on X11: Qt's windowing service with what X11 adds
// (windows and menus go where they are asked, in the server's pixels; the
// keyboard given back to the window that had it), synthetic keys and
// clicks through XTEST, and other programs' windows through the window
// manager's EWMH properties.
#pragma once

#include <memory>
#include <string>

#include "window_system.h"

namespace vantorel::linux_desktop::x11 {

// Before any thread starts: false (with the reason in *error) without a
// display to reach; Xlib set up to be used from more than one thread.
bool prepareWindowSystem(std::string* error);
std::unique_ptr<WindowSystem> createWindowSystem(WindowSystemContext context);

}  // namespace vantorel::linux_desktop::x11
