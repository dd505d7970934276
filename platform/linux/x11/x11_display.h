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
// Lets more than one thread use Xlib; before any other Xlib call.
void allowThreads();

}  // namespace vantorel::linux_desktop::x11

#include <sys/types.h>

#include <optional>
#include <vector>

namespace vantorel::linux_desktop::x11 {

struct PointerLocation {
    int x, y;
};
std::optional<PointerLocation> pointerLocation();

enum class Button { left = 1, middle = 2, right = 3 };
enum class Modifier { shift, control, alt, super };
// Through the XTest extension; false when the display lacks it.
bool movePointer(int x, int y);
bool pressButton(Button button, bool down);
bool pressModifier(Modifier modifier, bool down);

// The top-level windows whose _NET_WM_PID is `pid`, in stacking order.
std::vector<unsigned long> windowsOfProcess(pid_t pid);
// True when a window manager that follows the EWMH conventions runs.
bool windowManagerAnswers();
// Asks the window manager to activate `window` (_NET_ACTIVE_WINDOW).
bool requestActivation(unsigned long window);
// The process behind the active (or, without a window manager, the focused) window.
std::optional<pid_t> activeProcess();
// The process whose window has the keyboard; nothing when none does (the
// keyboard on the root, or nowhere) or its window names no process.
std::optional<pid_t> focusedProcess();

}  // namespace vantorel::linux_desktop::x11
