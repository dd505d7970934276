// The accessibility service a backend provides: elements and observers of
// other applications, behind the counted handles of platform/element.h.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace vantorel {

// One element of another application. The handle owns it; comparing two
// handles compares the elements, not the handles.
class ElementImpl {
public:
    virtual ~ElementImpl() = default;
    virtual bool isSameElement(const ElementImpl& other) const = 0;
    virtual std::string description() const = 0;

    virtual AXError copyAttributeValue(std::string_view attribute, Value& value) = 0;
    virtual AXError copyMultipleAttributeValues(const std::vector<std::string>& attributes, Array& values) = 0;
    virtual AXError setAttributeValue(std::string_view attribute, const Value& value) = 0;
    virtual AXError isAttributeSettable(std::string_view attribute, bool& settable) = 0;
    virtual AXError getAttributeValueCount(std::string_view attribute, int64_t& count) = 0;
    virtual AXError copyAttributeNames(std::vector<std::string>& names) = 0;
    virtual AXError copyActionNames(std::vector<std::string>& names) = 0;
    virtual AXError copyActionDescription(std::string_view action, std::string& description) = 0;
    virtual AXError performAction(std::string_view action) = 0;
    virtual AXError getPid(pid_t& pid) = 0;
    virtual AXError copyElementAtPosition(float x, float y, AXUIElement& hit) = 0;
    virtual AXError setMessagingTimeout(float seconds) = 0;
    // A backend that can answer the search in fewer round trips overrides
    // this; the default walks the tree through copyAttributeValue.
    virtual AXError copyTextFieldsInSubtree(const AXSubtreeLimits& limits, Array& fields);
};

// The bounded walk behind the default copyTextFieldsInSubtree: children and
// roles read element by element, level by level.
AXError walkTextFieldsInSubtree(ElementImpl& root, const AXSubtreeLimits& limits, Array& fields);

// What an observer's notifications are delivered through; added to the run
// loop in one mode (see ClockService).
class RunLoopSourceImpl {
public:
    virtual ~RunLoopSourceImpl() = default;
};

// What an observer can be told of an element.
enum class ElementEvent {
    valueChanged,    // its text changed
    focusChanged,    // on an application: another of its elements has the keyboard focus
    created,         // on an application: an element appeared or became showing in one of its windows
    destroyed,       // it went away
    windowCreated,   // on an application: a window of its appeared
    titleChanged,    // a window's title changed
};
inline constexpr ElementEvent kElementEvents[] = {ElementEvent::valueChanged, ElementEvent::focusChanged,
                                                  ElementEvent::created,      ElementEvent::destroyed,
                                                  ElementEvent::windowCreated, ElementEvent::titleChanged};

class ObserverImpl;
// Called on the main thread with each event an observer is told of, one at
// a time; `element` is borrowed for the call.
using ObserverCallback = std::function<void(const AXObserver& observer, const AXUIElement& element,
                                            ElementEvent event, void* context)>;

class ObserverImpl {
public:
    virtual ~ObserverImpl() = default;
    virtual AXError addNotification(const AXUIElement& element, ElementEvent event, void* context) = 0;
    virtual AXError removeNotification(const AXUIElement& element, ElementEvent event) = 0;
    virtual CFRunLoopSource runLoopSource() = 0;
};

class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;
    // Whether assistive technologies may read other applications.
    virtual bool axApiEnabled() = 0;
    virtual AXUIElement createApplicationElement(pid_t pid) = 0;
    virtual AXUIElement createSystemWideElement() = 0;
    virtual AXError createObserver(pid_t pid, ObserverCallback callback, AXObserver& observer) = 0;
};

}  // namespace vantorel
