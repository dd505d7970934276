// The accessibility service a backend provides: elements and observers of
// other applications, behind the counted handles of platform/element.h.
#pragma once

#include <sys/types.h>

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

class ObserverImpl {
public:
    virtual ~ObserverImpl() = default;
    virtual AXError addNotification(const AXUIElement& element, std::string_view notification, void* context) = 0;
    virtual AXError removeNotification(const AXUIElement& element, std::string_view notification) = 0;
    virtual CFRunLoopSource runLoopSource() = 0;
};

class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;
    // Whether assistive technologies may read other applications.
    virtual bool axApiEnabled() = 0;
    virtual AXUIElement createApplicationElement(pid_t pid) = 0;
    virtual AXUIElement createSystemWideElement() = 0;
    virtual AXError createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer) = 0;
};

}  // namespace vantorel
