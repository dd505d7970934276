#include "platform/events.h"

#include "platform/backend/integration.h"

namespace vantorel {

std::optional<CGEvent> CGEventCreateMouseEvent(const void* /*source*/, CGEventType type, Point location,
                                               CGMouseButton button) {
    CGEvent event;
    event.type = type;
    event.location = location;
    event.button = button;
    return event;
}

void CGEventSetIntegerValueField(CGEvent& event, CGEventField field, int64_t value) {
    if (field == CGEventField::kCGMouseEventClickState) event.clickState = value;
}

void CGEventSetFlags(CGEvent& event, CGEventFlags flags) { event.flags = flags; }

void CGEventPost(CGEventTapLocation /*tap*/, const CGEvent& event) { currentPlatform().input().postMouseEvent(event); }

std::optional<CGEvent> CGEventCreate(const void* /*source*/) {
    auto location = currentPlatform().input().pointerLocation();
    if (!location) return std::nullopt;
    CGEvent event;
    event.location = *location;
    return event;
}

Point CGEventGetLocation(const CGEvent& event) { return event.location; }

NSEventMonitor NSEventAddGlobalKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) {
    if (keys.empty() || !handler) return 0;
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
