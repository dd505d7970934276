/*
 * Takes a menu's keys from the window that holds the keyboard and turns them into calls on the
 * menu's state. The MenuKeyGrab constructor finds the focused window, grabs keys on it over a
 * private X connection and attaches that connection's socket to GLib's default main loop. From
 * there dispatch() reads the events, handing key presses to one callback and the loss of the focus
 * to the other. A non-zero window_ marks a standing grab: it keeps the dispatch loop going and
 * tells the destructor to ungrab. feedMenu is independent of the grab and maps one heard key to a
 * MenuTracking call.
 */
#include "x11/x11_key_grab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>

#include "platform/backend/menu_tracking.h"

namespace vantorel::linux_desktop::x11 {

namespace {

// A connection of its own: the only events on it are the grab's.
Display* display() {
    // Opened on the first call and kept, so successive grabs share it; a failed open stays null
    // and is not tried again.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

constexpr KeySym kMenuKeys[] = {
    XK_Escape,  XK_Return,    XK_KP_Enter,     XK_Up,      XK_Down,   XK_KP_Up,     XK_KP_Down,
    XK_Page_Up, XK_Page_Down, XK_KP_Page_Up,   XK_KP_Page_Down,       XK_Home,      XK_End,
    XK_KP_Home, XK_KP_End,    XK_BackSpace,    XK_Delete,  XK_KP_Delete,
};

bool isMenuKey(KeySym sym) { return std::find(std::begin(kMenuKeys), std::end(kMenuKeys), sym) != std::end(kMenuKeys); }

std::string textOf(KeySym sym) {
    char buffer[16] = {};
    // The count returned includes the closing NUL: "a" gives 2, so 1 or less means no character.
    if (xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(sym), buffer, sizeof buffer) <= 1) return {};
    std::string text(buffer);
    // Controls (Tab, Return, Escape, Delete) type nothing into a filter.
    const bool control = std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    return control ? std::string() : text;
}

// Every key whose symbols, at any level, include a menu key or a character.
std::vector<KeyCode> menuKeyCodes(Display* d) {
    std::vector<KeyCode> codes;
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    int perCode = 0;
    // The map is flat, perCode symbols for each code from `low` on: with low 8 and perCode 7, code
    // 10 starts at index 14.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
    if (!map) return codes;
    for (int code = low; code <= high; ++code)
        for (int i = 0; i < perCode; ++i) {
            const KeySym sym = map[(code - low) * perCode + i];
            if (sym != NoSymbol && (isMenuKey(sym) || !textOf(sym).empty())) {
                codes.push_back(static_cast<KeyCode>(code));
                // One match is enough; going on would list the code once for every symbol that
                // matches.
                break;
            }
        }
    XFree(map);
    return codes;
}

// Xlib's error handler is the process's: set only around our own requests.
int grabErrors = 0;
// Returning lets the program go on, where Xlib's default handler would end the process.
int countError(Display*, XErrorEvent*) {
    ++grabErrors;
    return 0;
}

}  // namespace

bool feedMenu(const HeardKey& key, MenuTracking& tracking, size_t pageRows) {
    using Key = MenuTracking::Key;
    std::optional<Key> pressed;
    switch (key.keysym) {
        case XK_Escape: pressed = Key::escape; break;
        case XK_Return:
        case XK_KP_Enter: pressed = Key::returnKey; break;
        case XK_Down:
        case XK_KP_Down: pressed = Key::down; break;
        case XK_Up:
        case XK_KP_Up: pressed = Key::up; break;
        case XK_Page_Down:
        case XK_KP_Page_Down: pressed = Key::pageDown; break;
        case XK_Page_Up:
        case XK_KP_Page_Up: pressed = Key::pageUp; break;
        case XK_Home:
        case XK_KP_Home: pressed = Key::home; break;
        case XK_End:
        case XK_KP_End: pressed = Key::end; break;
        case XK_BackSpace: pressed = Key::backspace; break;
        case XK_Delete:
        case XK_KP_Delete:
            // Without Shift `pressed` stays empty, and as Delete carries no text the function
            // returns false.
            if (key.shift) pressed = Key::shiftDelete;
            break;
        default: break;
    }
    if (pressed) {
        tracking.press(*pressed, pageRows);
        return true;
    }
    // Control+C still carries the text "c", so the shortcut flag has to keep it out of the filter.
    // The menu keys above are taken whatever modifiers are held.
    if (key.shortcut || key.text.empty()) return false;
    tracking.type(key.text);
    return true;
}

// GLib allocates this as raw memory and passes it around as a GSource, so `base` must stay first
// and the other members must need no constructor.
struct MenuKeyGrab::Source {
    GSource base;
    GPollFD fd;
    MenuKeyGrab* owner;
};

namespace {

gboolean prepareSource(GSource*, gint* timeout) {
    *timeout = -1;
    // Events Xlib has already read into its queue no longer show on the socket; without this test
    // the main loop could sleep while they wait.
    return XEventsQueued(display(), QueuedAlready) > 0;
}

gboolean checkSource(GSource* source) {
    auto* s = reinterpret_cast<MenuKeyGrab::Source*>(source);
    return (s->fd.revents & G_IO_IN) || XEventsQueued(display(), QueuedAlready) > 0;
}

gboolean dispatchSource(GSource* source, GSourceFunc, gpointer);

GSourceFuncs sourceFuncs = {prepareSource, checkSource, dispatchSource, nullptr, nullptr, nullptr};

}  // namespace

MenuKeyGrab::MenuKeyGrab(std::function<void(const HeardKey&)> onKey, std::function<void()> onFocusLost)
    : onKey_(std::move(onKey)), onFocusLost_(std::move(onFocusLost)) {
    Display* d = display();
    if (!d) return;
    // What came between two menus (keyboard map changes) is old news.
    while (XPending(d)) {
        XEvent stale;
        XNextEvent(d, &stale);
        if (stale.type == MappingNotify) XRefreshKeyboardMapping(&stale.xmapping);
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // With no focus window (none, or the one under the pointer) no window
    // keeps the keyboard for the menu to leave it with.
    if (focus == None || focus == PointerRoot) return;
    window_ = focus;
    if (!grab()) {
        // Some keys may have been granted before another was refused, so all are released. window_
        // is cleared only afterwards because ungrab() needs it.
        ungrab();
        window_ = 0;
        return;
    }
    source_ = reinterpret_cast<Source*>(g_source_new(&sourceFuncs, sizeof(Source)));
    source_->owner = this;
    source_->fd.fd = ConnectionNumber(d);
    source_->fd.events = G_IO_IN | G_IO_HUP | G_IO_ERR;
    g_source_add_poll(&source_->base, &source_->fd);
    // Attaching takes a reference of its own; the one from g_source_new stays with this object
    // until the destructor.
    g_source_attach(&source_->base, nullptr);
}

MenuKeyGrab::~MenuKeyGrab() {
    if (source_) {
        // Destroying detaches the source, so the main loop no longer calls into this object; the
        // unref then gives back our reference.
        g_source_destroy(&source_->base);
        g_source_unref(&source_->base);
    }
    if (window_) ungrab();
}

bool MenuKeyGrab::grab() {
    Display* d = display();
    auto previous = XSetErrorHandler(countError);
    grabErrors = 0;
    // Asks for the FocusOut and DestroyNotify events that dispatch() relies on. The selection
    // belongs to this client alone and leaves the window's owner with its own.
    XSelectInput(d, window_, FocusChangeMask | StructureNotifyMask);
    for (KeyCode code : menuKeyCodes(d))
        XGrabKey(d, code, AnyModifier, window_, False, GrabModeAsync, GrabModeAsync);
    // Requests are only queued until now. The round trip brings their errors in while countError
    // is installed, so grabErrors is complete before it is tested.
    XSync(d, False);
    XSetErrorHandler(previous);
    return grabErrors == 0;
}

void MenuKeyGrab::ungrab() {
    Display* d = display();
    auto previous = XSetErrorHandler(countError);
    XUngrabKey(d, AnyKey, AnyModifier, window_);
    XSelectInput(d, window_, NoEventMask);
    // A key still held (the Return that chose) keeps the grab active until
    // it is released: keys typed meanwhile would come here.
    XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    XSetErrorHandler(previous);
}

void MenuKeyGrab::dispatch() {
    Display* d = display();
    // window_ is tested again each round because a DestroyNotify handled in the loop clears it.
    while (window_ && XPending(d)) {
        XEvent event;
        XNextEvent(d, &event);
        switch (event.type) {
            case KeyPress: {
                KeySym sym = NoSymbol;
                unsigned int consumed = 0;
                XkbLookupKeySym(d, static_cast<KeyCode>(event.xkey.keycode), event.xkey.state, &consumed, &sym);
                HeardKey key;
                key.keysym = sym;
                key.shift = (event.xkey.state & ShiftMask) != 0;
                key.shortcut = (event.xkey.state & (ControlMask | Mod1Mask | Mod4Mask)) != 0;
                key.text = textOf(sym);
                if (onKey_) onKey_(key);
                break;
            }
            case MappingNotify:
                // XkbLookupKeySym translates through Xlib's cached map, which would stay the old
                // one without this.
                XRefreshKeyboardMapping(&event.xmapping);
                // A key given a new character (a typing tool's spare key) is grabbed too.
                if (event.xmapping.request == MappingKeyboard) {
                    auto previous = XSetErrorHandler(countError);
                    // Grabs are dropped first so that a key which no longer makes a menu key or a
                    // character goes back to the window.
                    XUngrabKey(d, AnyKey, AnyModifier, window_);
                    XSetErrorHandler(previous);
                    grab();
                }
                break;
            case FocusOut:
                // Into a window inside it, or a grab's coming and going, is no
                // move of the keyboard away.
                if (event.xfocus.window == window_ && event.xfocus.detail != NotifyInferior &&
                    event.xfocus.detail != NotifyPointer && event.xfocus.mode != NotifyGrab &&
                    event.xfocus.mode != NotifyUngrab && onFocusLost_)
                    onFocusLost_();
                break;
            case DestroyNotify:
                if (event.xdestroywindow.window == window_) {
                    // Cleared before the callback, so active() is already false inside it and the
                    // destructor sends no requests for a window that is gone.
                    window_ = 0;
                    if (onFocusLost_) onFocusLost_();
                }
                break;
            default: break;
        }
    }
}

namespace {
gboolean dispatchSource(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<MenuKeyGrab::Source*>(source)->owner->dispatch();
    return G_SOURCE_CONTINUE;
}
}  // namespace

}  // namespace vantorel::linux_desktop::x11
