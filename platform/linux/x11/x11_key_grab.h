// The keys of a menu of ours, heard while another application's window keeps
// the keyboard: some applications hide a field the moment it loses the
// focus. A passive grab on exactly the window that has the focus sends us
// the menu's keys (arrows, pages, Home, End, Return, Escape, Backspace,
// Delete and every key that types text, with any modifiers) and generates no
// focus change in that window, as a grab on the root or a window of ours
// would. Kept apart from Qt's headers (Xlib's macros clash with them).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vantorel {
class MenuTracking;
}

namespace vantorel::linux_desktop::x11 {

// One key pressed under the grab.
struct HeardKey {
    unsigned long keysym = 0;  // as the keyboard's map and the modifiers make it
    std::string text;          // what it types, UTF-8; empty for keys that type nothing
    bool shift = false;
    bool shortcut = false;  // Control, Alt or Super held: not text
};

// What the menu does with a key: true when its state changed.
bool feedMenu(const HeardKey& key, MenuTracking& tracking, size_t pageRows);

class MenuKeyGrab {
public:
    // Grabs the menu's keys on the window that has the keyboard now and
    // calls `onKey` for each press from the main loop; `onFocusLost` when
    // the keyboard leaves that window or the window goes. Not active (and
    // nothing grabbed) without a display, when no window has the focus, or
    // when another client holds one of those keys there.
    MenuKeyGrab(std::function<void(const HeardKey&)> onKey, std::function<void()> onFocusLost);
    // Lets the keys go, the one held down at the moment included, so that
    // the next key reaches the window at once.
    ~MenuKeyGrab();
    MenuKeyGrab(const MenuKeyGrab&) = delete;
    MenuKeyGrab& operator=(const MenuKeyGrab&) = delete;

    bool active() const { return window_ != 0; }
    // The window the keys are grabbed on; 0 when not active.
    unsigned long window() const { return window_; }

    // The main loop's source that hears the grab's events, and what it runs.
    struct Source;
    void dispatch();

private:
    bool grab();
    void ungrab();

    std::function<void(const HeardKey&)> onKey_;
    std::function<void()> onFocusLost_;
    unsigned long window_ = 0;
    Source* source_ = nullptr;
};

}  // namespace vantorel::linux_desktop::x11
