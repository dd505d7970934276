#include "platform/events.h"

#include "platform/backend.h"
#include "platform/window.h"
#include "platform/workspace.h"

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

void CGEventPost(CGEventTapLocation /*tap*/, const CGEvent& event) { currentPlatform().postEvent(event); }

std::optional<CGEvent> CGEventCreate(const void* /*source*/) {
    auto location = currentPlatform().mouseLocation();
    if (!location) return std::nullopt;
    CGEvent event;
    event.location = *location;
    return event;
}

Point CGEventGetLocation(const CGEvent& event) { return event.location; }

NSEventMonitor NSEventAddGlobalKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) {
    if (keys.empty() || !handler) return 0;
    return currentPlatform().addKeyDownMonitor(std::move(keys), std::move(handler));
}

void NSEventRemoveMonitor(NSEventMonitor monitor) {
    if (monitor != 0) currentPlatform().removeKeyDownMonitor(monitor);
}

OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber& psn) { return currentPlatform().processForPID(pid, psn); }
OSStatus SetFrontProcess(const ProcessSerialNumber& psn) { return currentPlatform().setFrontProcess(psn, 0); }
OSStatus SetFrontProcessWithOptions(const ProcessSerialNumber& psn, uint32_t options) {
    return currentPlatform().setFrontProcess(psn, options);
}

void sleepForTimeInterval(double seconds) { currentPlatform().sleepFor(seconds); }

std::vector<NSScreen> NSScreen::screens() {
    std::vector<NSScreen> all;
    for (const Rect& frame : currentPlatform().screenFrames()) all.push_back(NSScreen{frame});
    return all;
}

std::map<std::string, Value> NSWorkspace::activeApplication() { return currentPlatform().activeApplication(); }

}  // namespace vantorel
