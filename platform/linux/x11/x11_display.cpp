/*
 * Talks to the X server through Xlib for input focus, the bell, the screen size, faked pointer and
 * key input, and finding which process owns a window. Focus, bell and screen size go through one
 * connection, the rest through a second; both are opened at first use and kept open. When there is
 * no display, calls that need one do nothing or return an empty, zero or false result. Window
 * lookups read 32-bit properties and walk the window tree with protocol errors silenced, since a
 * window can vanish between two requests.
 */
#include "x11/x11_display.h"

#include <X11/Xlib.h>

namespace vantorel::linux_desktop::x11 {

namespace {
Display* display() {
    // A failed open is remembered as well: the static is set once, so later calls get the same
    // null and do not try again.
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
    // None is 0 and PointerRoot is 1, and neither is a real window, so both come back as 0.
    return focus > PointerRoot ? focus : 0;
}

void giveInputFocus(unsigned long window) {
    Display* d = display();
    if (!d || window == 0) return;
    // Errors (the window is gone) must not end the program.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    // XSetInputFocus is only queued. The round trip makes any error arrive while the silent
    // handler is still installed.
    XSync(d, False);
    XSetErrorHandler(previous);
}

void ringBell() {
    if (Display* d = display()) {
        XBell(d, 0);
        XFlush(d);
    }
}

// Xlib wants this before any other Xlib call in the process, so it must run ahead of whatever
// first opens a display.
void allowThreads() { XInitThreads(); }

bool screenSize(int& width, int& height) {
    Display* d = display();
    if (!d) return false;
    const int s = DefaultScreen(d);
    width = DisplayWidth(d, s);
    height = DisplayHeight(d, s);
    return true;
}

}  // namespace vantorel::linux_desktop::x11

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vantorel::linux_desktop::x11 {

namespace {

Display* dpy() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// Errors (a window that is gone) must not end the program.
struct QuietErrors {
    // The handler is global to the process, so the previous one is kept and put back when the
    // scope ends.
    XErrorHandler previous;
    QuietErrors() : previous(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~QuietErrors() { XSetErrorHandler(previous); }
};

std::optional<unsigned long> cardinalProperty(Display* d, Window w, const char* name, Atom type) {
    // True means the atom is not created: if nobody has interned the name, no window can carry the
    // property.
    const Atom atom = XInternAtom(d, name, True);
    if (atom == None) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success ||
        !data || count == 0 || format != 32) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Xlib hands format 32 data back as an array of longs, even where a long has 64 bits, hence
    // this type.
    const unsigned long value = *reinterpret_cast<unsigned long*>(data);
    XFree(data);
    return value;
}

bool haveXTest(Display* d) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(d, &event, &error, &major, &minor);
}

// Depth 0 is the root, 1 its children, 2 the windows inside those. A match does not stop the
// descent, so a window and its child can both be listed. Unmapped windows are left out. The caller
// must have silenced errors.
void collectWindows(Display* d, Window w, pid_t pid, int depth, std::vector<unsigned long>& out) {
    if (auto p = cardinalProperty(d, w, "_NET_WM_PID", XA_CARDINAL); p && static_cast<pid_t>(*p) == pid) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) out.push_back(w);
    }
    if (depth >= 2) return;  // top levels, and frames a window manager adds
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) collectWindows(d, children[i], pid, depth + 1, out);
    if (children) XFree(children);
}

}  // namespace

std::optional<PointerLocation> pointerLocation() {
    Display* d = dpy();
    if (!d) return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return PointerLocation{rx, ry};
}

bool movePointer(int x, int y) {
    Display* d = dpy();
    if (!d || !haveXTest(d)) return false;
    // Screen -1 stands for the screen the pointer is on.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
    return true;
}

// Press and release are separate calls, so a caller that passes true must follow with false or the
// button stays down.
bool pressButton(Button button, bool down) {
    Display* d = dpy();
    if (!d || !haveXTest(d)) return false;
    XTestFakeButtonEvent(d, static_cast<unsigned int>(button), down ? True : False, CurrentTime);
    XFlush(d);
    return true;
}

bool pressModifier(Modifier modifier, bool down) {
    Display* d = dpy();
    if (!d || !haveXTest(d)) return false;
    const KeySym sym = modifier == Modifier::shift     ? XK_Shift_L
                       : modifier == Modifier::control ? XK_Control_L
                       : modifier == Modifier::alt     ? XK_Alt_L
                                                       : XK_Super_L;
    const KeyCode code = XKeysymToKeycode(d, sym);
    // Keycode 0 means the current keyboard map has no key for this symbol.
    if (code == 0) return false;
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XFlush(d);
    return true;
}

std::vector<unsigned long> windowsOfProcess(pid_t pid) {
    std::vector<unsigned long> out;
    Display* d = dpy();
    if (!d) return out;
    QuietErrors quiet;
    collectWindows(d, DefaultRootWindow(d), pid, 0, out);
    return out;
}

bool windowManagerAnswers() {
    Display* d = dpy();
    if (!d) return false;
    QuietErrors quiet;
    auto check = cardinalProperty(d, DefaultRootWindow(d), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check) return false;
    // The check window must name itself, or the manager that set it is gone.
    auto self = cardinalProperty(d, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    // If the root names window 0x400001, that window's own property must also read 0x400001.
    return self && *self == *check;
}

bool requestActivation(unsigned long window) {
    Display* d = dpy();
    if (!d) return false;
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = active;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager-like tool: the user asked for it
    e.xclient.data.l[1] = CurrentTime;
    QuietErrors quiet;
    // The event goes to the root with the substructure masks, which is where a window manager
    // listens. A true result says it was sent, not that the window was activated.
    const Status sent = XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    return sent != 0;
}

namespace {

// Up from `w` to the window that names its process.
std::optional<pid_t> processOfWindow(Display* d, Window w) {
    // The focus may sit on a child window without a process id, so the walk climbs through
    // parents. It ends with nothing at the root, at 0 or at PointerRoot.
    while (w && w != PointerRoot && w != DefaultRootWindow(d)) {
        if (auto p = cardinalProperty(d, w, "_NET_WM_PID", XA_CARDINAL)) return static_cast<pid_t>(*p);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
        if (children) XFree(children);
        w = parent;
    }
    return std::nullopt;
}

}  // namespace

std::optional<pid_t> activeProcess() {
    Display* d = dpy();
    if (!d) return std::nullopt;
    QuietErrors quiet;
    Window w = 0;
    // The window manager's answer comes first; a missing or zero property falls back to the input
    // focus.
    if (auto active = cardinalProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW); active && *active) {
        w = *active;
    } else {
        int revert = 0;
        XGetInputFocus(d, &w, &revert);
    }
    return processOfWindow(d, w);
}

std::optional<pid_t> focusedProcess() {
    Display* d = dpy();
    if (!d) return std::nullopt;
    QuietErrors quiet;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return processOfWindow(d, w);
}

}  // namespace vantorel::linux_desktop::x11
