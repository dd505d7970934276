// Synthetic input, the mouse pointer, and bringing processes to the front.
// Points are in accessibility screen coordinates (origin top left).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace vantorel {

enum class CGEventType : uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    keyDown = 10,
    keyUp = 11,
    otherMouseDown = 25,
    otherMouseUp = 26,
};
enum class CGMouseButton : uint32_t { left = 0, right = 1, center = 2 };
using CGEventFlags = uint64_t;
inline constexpr CGEventFlags kCGEventFlagMaskShift = 0x20000;
inline constexpr CGEventFlags kCGEventFlagMaskControl = 0x40000;
inline constexpr CGEventFlags kCGEventFlagMaskAlternate = 0x80000;
inline constexpr CGEventFlags kCGEventFlagMaskCommand = 0x100000;
enum class CGEventField : uint32_t { kCGMouseEventClickState = 1 };
enum class CGEventTapLocation : uint32_t { kCGHIDEventTap = 0 };

// Virtual key codes, by their place on the keyboard.
using CGKeyCode = uint16_t;
inline constexpr CGKeyCode kVK_ANSI_A = 0x00;

// A mouse or keyboard event as made and posted; a new one carries this
// platform's defaults: click state 1, no flags.
struct CGEvent {
    CGEventType type = CGEventType::mouseMoved;
    Point location;
    CGMouseButton button = CGMouseButton::left;
    int64_t clickState = 1;
    CGEventFlags flags = 0;
    CGKeyCode keyCode = 0;
    // What a key event types instead of its key's own character.
    std::u16string unicodeString;
    bool operator==(const CGEvent&) const = default;
};

// `source` is always none here: events come from no particular device.
std::optional<CGEvent> CGEventCreateMouseEvent(const void* source, CGEventType type, Point location,
                                               CGMouseButton button);
// Goes to whatever has the keyboard focus. Command+key is the desktop's
// shortcut (Control+key where Control is the shortcut modifier).
std::optional<CGEvent> CGEventCreateKeyboardEvent(const void* source, CGKeyCode virtualKey, bool keyDown);
void CGEventKeyboardSetUnicodeString(CGEvent& event, size_t length, const char16_t* unicodeString);
void CGEventSetIntegerValueField(CGEvent& event, CGEventField field, int64_t value);
void CGEventSetFlags(CGEvent& event, CGEventFlags flags);
// A key event goes nowhere where the desktop cannot type keys.
void CGEventPost(CGEventTapLocation tap, const CGEvent& event);
// Whether keys can be typed into whatever has the keyboard, and whether the
// keys pressed in other applications can be heard, on this desktop.
bool CGPreflightPostEventAccess();
bool CGPreflightListenEventAccess();
// An event at the pointer's current location; nothing when it cannot be told.
std::optional<CGEvent> CGEventCreate(const void* source);
Point CGEventGetLocation(const CGEvent& event);

using OSStatus = int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus procNotFound = -600;
// No window manager runs that could bring a window forward.
inline constexpr OSStatus noWindowManagerErr = -620;
struct ProcessSerialNumber {
    uint32_t highLongOfPSN = 0;
    uint32_t lowLongOfPSN = 0;
};
inline constexpr uint32_t kSetFrontProcessFrontWindowOnly = 1;
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber& psn);
// The process and all its windows in front.
OSStatus SetFrontProcess(const ProcessSerialNumber& psn);
OSStatus SetFrontProcessWithOptions(const ProcessSerialNumber& psn, uint32_t options);

// Keys a global monitor can listen for.
enum class NSKey { returnKey, keypadEnter };
using NSEventMonitor = int64_t;  // 0: none
// Calls `handler` on the main thread whenever one of `keys` is pressed, in
// whatever application has the keyboard; the key still goes where it was
// going. Listening costs every keystroke of the session a round trip, so add
// a monitor only while it is needed and remove it after. 0 when nothing can
// be listened for (no keys, no handler, or the platform cannot).
NSEventMonitor NSEventAddGlobalKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler);
// Unknown and 0 monitors are ignored.
void NSEventRemoveMonitor(NSEventMonitor monitor);

// Blocks the calling thread.
void sleepForTimeInterval(double seconds);

}  // namespace vantorel
