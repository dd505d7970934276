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
    event.unicodeString.assign(unicodeString, length);
}

void CGEventSetIntegerValueField(CGEvent& event, CGEventField field, int64_t value) {
    if (field == CGEventField::kCGMouseEventClickState) event.clickState = value;
}

void CGEventSetFlags(CGEvent& event, CGEventFlags flags) { event.flags = flags; }

namespace {

// The keys the program presses by their code, as the letter they make.
char32_t letterOf(CGKeyCode code) { return code == kVK_ANSI_A ? U'a' : 0; }

}  // namespace

void CGEventPost(CGEventTapLocation /*tap*/, const CGEvent& event) {
    InputService& input = currentPlatform().input();
    if (event.type == CGEventType::keyUp) return;  // a key stroke is pressed and released at once
    if (event.type != CGEventType::keyDown) return input.postMouseEvent(event);
    KeyStroke stroke;
    stroke.text = toUTF8(event.unicodeString);
    if (stroke.text.empty()) stroke.key = letterOf(event.keyCode);
    stroke.shortcut = (event.flags & kCGEventFlagMaskCommand) != 0;
    if ((!stroke.text.empty() || stroke.key != 0) && CGPreflightPostEventAccess()) input.postKeyStroke(stroke);
}

bool CGPreflightPostEventAccess() { return currentPlatform().hasCapability(PlatformCapability::syntheticKeys); }
bool CGPreflightListenEventAccess() { return currentPlatform().hasCapability(PlatformCapability::keyListening); }

std::optional<CGEvent> CGEventCreate(const void* /*source*/) {
    auto location = currentPlatform().input().pointerLocation();
    if (!location) return std::nullopt;
    CGEvent event;
    event.location = *location;
    return event;
}

Point CGEventGetLocation(const CGEvent& event) { return event.location; }

NSEventMonitor NSEventAddGlobalKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) {
    if (keys.empty() || !handler || !CGPreflightListenEventAccess()) return 0;
    return currentPlatform().input().addKeyDownMonitor(std::move(keys), std::move(handler));
}

void NSEventRemoveMonitor(NSEventMonitor monitor) {
    if (monitor != 0) currentPlatform().input().removeKeyDownMonitor(monitor);
}

// A process serial number carries the process id; it goes no further than here.
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber& psn) {
    if (!currentPlatform().workspace().processExists(pid)) return procNotFound;
    psn = ProcessSerialNumber{0, static_cast<uint32_t>(pid)};
    return noErr;
}
OSStatus SetFrontProcess(const ProcessSerialNumber& psn) { return SetFrontProcessWithOptions(psn, 0); }
OSStatus SetFrontProcessWithOptions(const ProcessSerialNumber& psn, uint32_t options) {
    return currentPlatform().workspace().bringProcessForward(static_cast<pid_t>(psn.lowLongOfPSN),
                                                             (options & kSetFrontProcessFrontWindowOnly) != 0);
}

void sleepForTimeInterval(double seconds) { currentPlatform().clock().sleepFor(seconds); }

}  // namespace vantorel
