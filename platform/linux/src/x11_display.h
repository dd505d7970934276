// The few X11 calls the backend makes itself, kept apart from Qt's headers
// (Xlib's macros clash with them).
#pragma once

namespace vantorel::linux_desktop::x11 {

// The window that has the keyboard; 0 when none or no display.
unsigned long inputFocus();
// Gives the keyboard to `window`; a window that is gone is ignored.
void giveInputFocus(unsigned long window);
void ringBell();
bool screenSize(int& width, int& height);

}  // namespace vantorel::linux_desktop::x11
