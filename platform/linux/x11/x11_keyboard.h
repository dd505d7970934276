// Synthetic typing through the XTest extension, into whatever window has
// the keyboard. Kept apart from Qt's headers (Xlib's macros clash with them).
#pragma once

#include <string_view>

namespace vantorel::linux_desktop::x11 {

// Presses and releases the key of `keysym`, with Control held when asked.
// False without a display or XTest, or when no key makes that symbol.
bool pressKey(unsigned long keysym, bool withControl);

// Types `text` character by character. A character the keyboard map has no
// key for is put on a spare key for the moment, so any text can be typed;
// the map is restored a little later, once the application has read the
// keys. Caps Lock does not change what arrives. False without a display or
// XTest, or when no spare key is left.
bool typeText(std::u32string_view text);

}  // namespace vantorel::linux_desktop::x11
