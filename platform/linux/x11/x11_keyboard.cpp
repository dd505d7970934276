#include "x11/x11_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <glib.h>

#include <map>
#include <optional>
#include <vector>

namespace vantorel::linux_desktop::x11 {

namespace {

Display* display() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

bool haveXTest(Display* d) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(d, &event, &error, &major, &minor);
}

// Latin-1 keysyms equal their code points; every other character has the
// Unicode keysym range.
KeySym keysymOf(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
    return 0x01000000 | c;
}

struct Key {
    KeyCode code = 0;
    bool shift = false;
};

// Keys borrowed for characters the map lacks, and the restore that gives
// them back once the application has had time to read the keys.
struct Borrowed {
    std::map<KeySym, KeyCode> keys;
    guint restoreSource = 0;
};

Borrowed& borrowed() {
    static Borrowed b;
    return b;
}

void restoreBorrowed(Display* d) {
    Borrowed& b = borrowed();
    for (const auto& [sym, code] : b.keys) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(d, code, 2, none, 1);
    }
    b.keys.clear();
    XFlush(d);
}

std::optional<KeyCode> spareKeyCode(Display* d) {
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(low), high - low + 1, &perCode);
    if (!map) return std::nullopt;
    std::optional<KeyCode> found;
    // From the top: low codes are the ones real keyboards use.
    for (int code = high; code >= low && !found; --code) {
        bool empty = true;
        for (int i = 0; i < perCode && empty; ++i) empty = map[(code - low) * perCode + i] == NoSymbol;
        bool taken = false;
        for (const auto& [sym, c] : borrowed().keys) taken = taken || c == code;
        if (empty && !taken) found = static_cast<KeyCode>(code);
    }
    XFree(map);
    return found;
}

std::optional<Key> keyFor(Display* d, KeySym sym) {
    if (auto it = borrowed().keys.find(sym); it != borrowed().keys.end()) return Key{it->second, false};
    if (const KeyCode code = XKeysymToKeycode(d, sym); code != 0) {
        // Only the first group's plain and shifted levels: others need
        // modifiers whose meaning depends on the layout.
        if (XkbKeycodeToKeysym(d, code, 0, 0) == sym) return Key{code, false};
        if (XkbKeycodeToKeysym(d, code, 0, 1) == sym) return Key{code, true};
    }
    const std::optional<KeyCode> spare = spareKeyCode(d);
    if (!spare) return std::nullopt;
    // The same symbol on both levels: Shift and Caps Lock change nothing.
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, *spare, 2, both, 1);
    XSync(d, False);
    borrowed().keys[sym] = *spare;
    return Key{*spare, false};
}

bool capsLockOn(Display* d) {
    XkbStateRec state{};
    if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return false;
    return (state.locked_mods & LockMask) != 0;
}

void tap(Display* d, KeyCode code) {
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
}

void withModifier(Display* d, KeySym modifier, bool hold, KeyCode code) {
    const KeyCode mod = hold ? XKeysymToKeycode(d, modifier) : 0;
    if (mod) XTestFakeKeyEvent(d, mod, True, CurrentTime);
    tap(d, code);
    if (mod) XTestFakeKeyEvent(d, mod, False, CurrentTime);
}

}  // namespace

bool pressKey(unsigned long keysym, bool withControl) {
    Display* d = display();
    if (!d || !haveXTest(d)) return false;
    const std::optional<Key> key = keyFor(d, keysym);
    if (!key) return false;
    withModifier(d, XK_Control_L, withControl, key->code);
    XSync(d, False);
    return true;
}

bool typeText(std::u32string_view text) {
    Display* d = display();
    if (!d || !haveXTest(d)) return false;
    const bool caps = capsLockOn(d);
    bool typedAll = true;
    for (const char32_t c : text) {
        const KeySym sym = keysymOf(c);
        const std::optional<Key> key = keyFor(d, sym);
        if (!key) {
            typedAll = false;
            break;
        }
        KeySym lower = 0, upper = 0;
        XConvertCase(sym, &lower, &upper);
        // Caps Lock turns the case of letters only; Shift then turns it back.
        const bool onBorrowedKey = borrowed().keys.count(sym) != 0;
        const bool shift = key->shift != (caps && lower != upper && !onBorrowedKey);
        withModifier(d, XK_Shift_L, shift, key->code);
    }
    XSync(d, False);
    Borrowed& b = borrowed();
    if (!b.keys.empty()) {
        if (b.restoreSource) g_source_remove(b.restoreSource);
        b.restoreSource = g_timeout_add(
            1000,
            [](gpointer) -> gboolean {
                borrowed().restoreSource = 0;
                if (Display* dd = display()) restoreBorrowed(dd);
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
    return typedAll;
}

}  // namespace vantorel::linux_desktop::x11
