#include "platform/accessibility.h"

#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"

namespace vantorel {

namespace {
Platform* installed = nullptr;

// An empty handle is the caller's mistake, answered like a dead element.
template <typename F>
AXError onElement(const AXUIElement& element, F&& f) {
    if (!element) return AXError::illegalArgument;
    return f(*element.impl());
}
}  // namespace

void installPlatform(Platform* platform) { installed = platform; }

Platform& currentPlatform() {
    if (!installed) {
        std::fputs("vantorel: no platform backend installed\n", stderr);
        std::abort();
    }
    return *installed;
}

bool AXAPIEnabled() { return currentPlatform().axApiEnabled(); }
AXUIElement AXUIElementCreateApplication(pid_t pid) { return currentPlatform().createApplicationElement(pid); }
AXUIElement AXUIElementCreateSystemWide() { return currentPlatform().createSystemWideElement(); }

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute, Value& value) {
    return onElement(element, [&](ElementImpl& e) { return e.copyAttributeValue(attribute, value); });
}
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElement& element, const std::vector<std::string>& attributes,
                                               int /*options*/, Array& values) {
    return onElement(element, [&](ElementImpl& e) { return e.copyMultipleAttributeValues(attributes, values); });
}
AXError AXUIElementSetAttributeValue(const AXUIElement& element, std::string_view attribute, const Value& value) {
    return onElement(element, [&](ElementImpl& e) { return e.setAttributeValue(attribute, value); });
}
AXError AXUIElementIsAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable) {
    return onElement(element, [&](ElementImpl& e) { return e.isAttributeSettable(attribute, settable); });
}
AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, std::string_view attribute, int64_t& count) {
    return onElement(element, [&](ElementImpl& e) { return e.getAttributeValueCount(attribute, count); });
}
AXError AXUIElementCopyAttributeNames(const AXUIElement& element, std::vector<std::string>& names) {
    return onElement(element, [&](ElementImpl& e) { return e.copyAttributeNames(names); });
}
AXError AXUIElementCopyActionNames(const AXUIElement& element, std::vector<std::string>& names) {
    return onElement(element, [&](ElementImpl& e) { return e.copyActionNames(names); });
}
AXError AXUIElementCopyActionDescription(const AXUIElement& element, std::string_view action,
                                         std::string& description) {
    return onElement(element, [&](ElementImpl& e) { return e.copyActionDescription(action, description); });
}
AXError AXUIElementPerformAction(const AXUIElement& element, std::string_view action) {
    return onElement(element, [&](ElementImpl& e) { return e.performAction(action); });
}
AXError AXUIElementGetPid(const AXUIElement& element, pid_t& pid) {
    return onElement(element, [&](ElementImpl& e) { return e.getPid(pid); });
}
AXError AXUIElementCopyElementAtPosition(const AXUIElement& element, float x, float y, AXUIElement& hit) {
    return onElement(element, [&](ElementImpl& e) { return e.copyElementAtPosition(x, y, hit); });
}
AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float seconds) {
    return onElement(element, [&](ElementImpl& e) { return e.setMessagingTimeout(seconds); });
}

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
    if (!callback) return AXError::illegalArgument;
    return currentPlatform().createObserver(pid, callback, observer);
}
AXError AXObserverAddNotification(const AXObserver& observer, const AXUIElement& element,
                                  std::string_view notification, void* context) {
    if (!observer || !element) return AXError::illegalArgument;
    return observer.impl()->addNotification(element, notification, context);
}
AXError AXObserverRemoveNotification(const AXObserver& observer, const AXUIElement& element,
                                     std::string_view notification) {
    if (!observer || !element) return AXError::illegalArgument;
    return observer.impl()->removeNotification(element, notification);
}
CFRunLoopSource AXObserverGetRunLoopSource(const AXObserver& observer) {
    return observer ? observer.impl()->runLoopSource() : CFRunLoopSource();
}

}  // namespace vantorel
