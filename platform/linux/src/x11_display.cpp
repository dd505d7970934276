/*
 * Reads and sets the keyboard focus, rings the bell and measures the screen over one Xlib
 * connection, opened on first use and then kept; without a display the calls return 0 or false, or
 * do nothing.
 */
#include "x11_display.h"

#include <X11/Xlib.h>

namespace vantorel::linux_desktop::x11 {

namespace {
Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}
}  // namespace

unsigned long inputFocus() {
    Display* d = display();
    if (!d) return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // None (0) and PointerRoot (1) are not real windows, so both come back as 0.
    return focus > PointerRoot ? focus : 0;
}

void giveInputFocus(unsigned long window) {
    Display* d = display();
    if (!d || window == 0) return;
    // Errors (the window is gone) must not end the program.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // Brings in any error while the handler above is still set; later it would reach the previous
    // one.
    XSync(d, False);
    XSetErrorHandler(previous);
}

void ringBell() {
    if (Display* d = display()) {
        XBell(d, 0);
        XFlush(d);
    }
}

bool screenSize(int& width, int& height) {
    Display* d = display();
    if (!d) return false;
    const int s = DefaultScreen(d);
    width = DisplayWidth(d, s);
    height = DisplayHeight(d, s);
    return true;
}

}  // namespace vantorel::linux_desktop::x11
