// The accessibility service a backend provides: elements and observers of
// other applications, behind the counted handles of platform/element.h.
// Results, events and bounds are the service's own; the facade translates
// them for the program (platform/src/accessibility_terms.cpp).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accessibility.h"

namespace vantorel {

// How a request to an element ended; anything but success leaves no output.
enum class AccessResult {
    success,
    failure,
    badArgument,          // the caller's mistake: an empty handle, a wrong kind of value
    invalidElement,       // the element is gone
    cannotComplete,       // its application did not answer, or answered with an error
    propertyUnsupported,  // the element has no such property
    actionUnsupported,
    notImplemented,
    alreadyRegistered,  // an observer's registration made again: its context is updated
    notRegistered,
    noValue,  // the property is there and holds nothing
};

// A property read among several: its value, or why there is none.
struct PropertyRead {
    AccessResult result = AccessResult::success;
    Value value;
};

// Bounds of a search below an element: levels below it, objects visited.
struct SubtreeLimits {
    int maxDepth = 32;
    int maxObjects = 5000;
};

// One element of another application. The handle owns it; comparing two
// handles compares the elements, not the handles.
class ElementImpl {
public:
    virtual ~ElementImpl() = default;
    virtual bool isSameElement(const ElementImpl& other) const = 0;
    // Which element it is, for people; see describedElement.
    virtual std::string description() const = 0;

    virtual AccessResult copyAttributeValue(std::string_view attribute, Value& value) = 0;
    virtual AccessResult copyMultipleAttributeValues(const std::vector<std::string>& attributes,
                                                     std::vector<PropertyRead>& values) = 0;
    virtual AccessResult setAttributeValue(std::string_view attribute, const Value& value) = 0;
    virtual AccessResult isAttributeSettable(std::string_view attribute, bool& settable) = 0;
    virtual AccessResult getAttributeValueCount(std::string_view attribute, int64_t& count) = 0;
    virtual AccessResult copyAttributeNames(std::vector<std::string>& names) = 0;
    virtual AccessResult copyActionNames(std::vector<std::string>& names) = 0;
    virtual AccessResult copyActionDescription(std::string_view action, std::string& description) = 0;
    virtual AccessResult performAction(std::string_view action) = 0;
    virtual AccessResult getPid(pid_t& pid) = 0;
    virtual AccessResult copyElementAtPosition(float x, float y, ElementHandle& hit) = 0;
    virtual AccessResult setMessagingTimeout(float seconds) = 0;
    // A backend that can answer the search in fewer round trips overrides
    // this; the default walks the tree through copyAttributeValue.
    virtual AccessResult copyTextFieldsInSubtree(const SubtreeLimits& limits, Array& fields);
};

// An element's description in the program's words, around `what` (its
// process, or its place on the bus).
std::string describedElement(std::string_view what);

// The bounded walk behind the default copyTextFieldsInSubtree: children and
// roles read element by element, level by level.
AccessResult walkTextFieldsInSubtree(ElementImpl& root, const SubtreeLimits& limits, Array& fields);

// What an observer's notifications are delivered through; added to the run
// loop in one mode (see ClockService).
class RunLoopSourceImpl {
public:
    virtual ~RunLoopSourceImpl() = default;
};

// What an observer can be told of an element.
enum class ElementEvent {
    valueChanged,   // its text changed
    focusChanged,   // on an application: another of its elements has the keyboard focus
    created,        // on an application: an element appeared or became showing in one of its windows
    destroyed,      // it went away
    windowCreated,  // on an application: a window of its appeared
    titleChanged,   // a window's title changed
};
inline constexpr ElementEvent kElementEvents[] = {ElementEvent::valueChanged,  ElementEvent::focusChanged,
                                                  ElementEvent::created,       ElementEvent::destroyed,
                                                  ElementEvent::windowCreated, ElementEvent::titleChanged};

class ObserverImpl;
// Called on the main thread with each event an observer is told of, one at
// a time; `element` is borrowed for the call.
using ObserverCallback = std::function<void(const ObserverHandle& observer, const ElementHandle& element,
                                            ElementEvent event, void* context)>;

class ObserverImpl {
public:
    virtual ~ObserverImpl() = default;
    virtual AccessResult addNotification(const ElementHandle& element, ElementEvent event, void* context) = 0;
    virtual AccessResult removeNotification(const ElementHandle& element, ElementEvent event) = 0;
    virtual CFRunLoopSource runLoopSource() = 0;
};

class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;
    // Whether assistive technologies may read other applications.
    virtual bool accessEnabled() = 0;
    virtual ElementHandle createApplicationElement(pid_t pid) = 0;
    virtual ElementHandle createSystemWideElement() = 0;
    virtual AccessResult createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) = 0;
};

}  // namespace vantorel
