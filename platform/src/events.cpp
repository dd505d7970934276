/*
 * Builds input events as plain records and, when one is posted, translates it into the input
 * service's mouse events or key strokes. Building a mouse or key event touches no backend;
 * CGEventPost sends it as it then stands, so flags, text and click count have to be set before.
 * Key listening runs the other way: the keys are translated on the way in and back again for the
 * handler. Bringing a process forward and sleeping go to the workspace and the clock.
 */
#include "platform/events.h"

#include "platform/backend/integration.h"
#include "platform/utf16.h"

namespace vantorel {

std::optional<CGEvent> CGEventCreateMouseEvent(const void* /*source*/, CGEventType type, Point location,
                                               CGMouseButton button) {
    CGEvent event;
    event.type = type;
    event.location = location;
    event.button = button;
    return event;
}

std::optional<CGEvent> CGEventCreateKeyboardEvent(const void* /*source*/, CGKeyCode virtualKey, bool keyDown) {
    CGEvent event;
    event.type = keyDown ? CGEventType::keyDown : CGEventType::keyUp;
    event.keyCode = virtualKey;
    return event;
}

void CGEventKeyboardSetUnicodeString(CGEvent& event, size_t length, const char16_t* unicodeString) {
    // Copies exactly `length` UTF-16 units, so the string needs no terminator and may go away
    // afterwards.
    event.unicodeString.assign(unicodeString, length);
}

void CGEventSetIntegerValueField(CGEvent& event, CGEventField field, int64_t value) {
    // Other fields are ignored without notice.
    if (field == CGEventField::kCGMouseEventClickState) event.clickState = value;
}

void CGEventSetFlags(CGEvent& event, CGEventFlags flags) { event.flags = flags; }

namespace {

// The keys the program presses by their code, as the letter they make.
char32_t letterOf(CGKeyCode code) { return code == kVK_ANSI_A ? U'a' : 0; }

// A mouse event as the input service takes it: a kind and a button for the
// event type, the modifiers by name (Command is the desktop's Super key).
MouseEvent mouseEventOf(const CGEvent& event) {
    MouseEvent m;
    switch (event.type) {
        case CGEventType::leftMouseDown:
        case CGEventType::rightMouseDown:
        case CGEventType::otherMouseDown:
            m.kind = MouseEvent::Kind::press;
            break;
        case CGEventType::leftMouseUp:
        case CGEventType::rightMouseUp:
        case CGEventType::otherMouseUp:
            m.kind = MouseEvent::Kind::release;
            break;
        default:
            // Any type not listed above becomes a move. Key events do not get here, as CGEventPost
            // sorts them out first.
            m.kind = MouseEvent::Kind::move;
    }
    m.button = event.button == CGMouseButton::right    ? MouseEvent::Button::right
               : event.button == CGMouseButton::center ? MouseEvent::Button::middle
                                                       : MouseEvent::Button::left;
    m.location = event.location;
    m.clickCount = event.clickState;
    m.modifiers.shift = (event.flags & kCGEventFlagMaskShift) != 0;
    m.modifiers.control = (event.flags & kCGEventFlagMaskControl) != 0;
    m.modifiers.alt = (event.flags & kCGEventFlagMaskAlternate) != 0;
    m.modifiers.super = (event.flags & kCGEventFlagMaskCommand) != 0;
    return m;
}

// Keys other than keypadEnter are listened for as enter, which keyOf then reports as returnKey.
ListenedKey listenedKeyOf(NSKey key) { return key == NSKey::keypadEnter ? ListenedKey::keypadEnter : ListenedKey::enter; }
NSKey keyOf(ListenedKey key) { return key == ListenedKey::keypadEnter ? NSKey::keypadEnter : NSKey::returnKey; }

}  // namespace

void CGEventPost(CGEventTapLocation /*tap*/, const CGEvent& event) {
    InputService& input = currentPlatform().input();
    if (event.type == CGEventType::keyUp) return;  // a key stroke is pressed and released at once
    if (event.type != CGEventType::keyDown) return input.postMouseEvent(mouseEventOf(event));
    KeyStroke stroke;
    stroke.text = toUTF8(event.unicodeString);
    // The key code counts only when no text was set: Command with kVK_ANSI_A and no text becomes
    // the key 'a' with shortcut true.
    if (stroke.text.empty()) stroke.key = letterOf(event.keyCode);
    stroke.shortcut = (event.flags & kCGEventFlagMaskCommand) != 0;
    // A stroke with neither text nor a known letter is dropped, and so is any stroke when the
    // backend lacks synthetic keys.
    if ((!stroke.text.empty() || stroke.key != 0) && CGPreflightPostEventAccess()) input.postKeyStroke(stroke);
}

bool CGPreflightPostEventAccess() { return currentPlatform().hasCapability(PlatformCapability::syntheticKeys); }
bool CGPreflightListenEventAccess() { return currentPlatform().hasCapability(PlatformCapability::keyListening); }

std::optional<CGEvent> CGEventCreate(const void* /*source*/) {
    auto location = currentPlatform().input().pointerLocation();
    // With no known pointer position the caller gets no event, rather than one at a made-up point.
    if (!location) return std::nullopt;
    CGEvent event;
    event.location = *location;
    return event;
}

Point CGEventGetLocation(const CGEvent& event) { return event.location; }

NSEventMonitor NSEventAddGlobalKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) {
    // 0 stands for no monitor, and NSEventRemoveMonitor ignores it, so a caller may hand the
    // result back unchecked.
    if (keys.empty() || !handler || !CGPreflightListenEventAccess()) return 0;
    std::vector<ListenedKey> listened;
    for (NSKey key : keys) listened.push_back(listenedKeyOf(key));
    return currentPlatform().input().addKeyListener(std::move(listened),
                                                    [handler = std::move(handler)](ListenedKey key) { handler(keyOf(key)); });
}

void NSEventRemoveMonitor(NSEventMonitor monitor) {
    if (monitor != 0) currentPlatform().input().removeKeyListener(monitor);
}

// A process serial number carries the process id; it goes no further than here.
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber& psn) {
    // On failure psn is left as it was.
    if (!currentPlatform().workspace().processExists(pid)) return procNotFound;
    // Process 4321 becomes {0, 4321}; SetFrontProcessWithOptions reads the low half back as the
    // id.
    psn = ProcessSerialNumber{0, static_cast<uint32_t>(pid)};
    return noErr;
}
OSStatus SetFrontProcess(const ProcessSerialNumber& psn) { return SetFrontProcessWithOptions(psn, 0); }
OSStatus SetFrontProcessWithOptions(const ProcessSerialNumber& psn, uint32_t options) {
    switch (currentPlatform().workspace().bringProcessForward(static_cast<pid_t>(psn.lowLongOfPSN),
                                                              (options & kSetFrontProcessFrontWindowOnly) != 0)) {
        case FrontResult::ok:
            return noErr;
        case FrontResult::noWindowManager:
            return noWindowManagerErr;
        // The process may have ended since its number was made; this case leaves the switch for
        // the procNotFound below.
        case FrontResult::noSuchProcess:
            break;
    }
    return procNotFound;
}

void sleepForTimeInterval(double seconds) { currentPlatform().clock().sleepFor(seconds); }

}  // namespace vantorel
