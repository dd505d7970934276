#include "platform/accessibility.h"

#include <utility>

#include "platform/backend/integration.h"

namespace vantorel {

namespace {

// An empty handle is the caller's mistake, answered like a dead element.
template <typename F>
AXError onElement(const AXUIElement& element, F&& f) {
    if (!element) return AXError::illegalArgument;
    return f(*element.impl());
}
}  // namespace

bool AXAPIEnabled() { return currentPlatform().accessibility().axApiEnabled(); }
AXUIElement AXUIElementCreateApplication(pid_t pid) { return currentPlatform().accessibility().createApplicationElement(pid); }
AXUIElement AXUIElementCreateSystemWide() { return currentPlatform().accessibility().createSystemWideElement(); }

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

AXError AXUIElementCopyTextFieldsInSubtree(const AXUIElement& root, const AXSubtreeLimits& limits, Array& fields) {
    if (limits.maxDepth < 0 || limits.maxObjects < 0) return AXError::illegalArgument;
    return onElement(root, [&](ElementImpl& e) { return e.copyTextFieldsInSubtree(limits, fields); });
}

AXError ElementImpl::copyTextFieldsInSubtree(const AXSubtreeLimits& limits, Array& fields) {
    return walkTextFieldsInSubtree(*this, limits, fields);
}

AXError walkTextFieldsInSubtree(ElementImpl& root, const AXSubtreeLimits& limits, Array& fields) {
    Value top;
    if (const AXError e = root.copyAttributeValue(kAXChildrenAttribute, top); e != AXError::success) return e;
    Array found;
    // Depth first, children in order: document order. A child at the top of
    // the stack is one level below its parent.
    std::vector<std::pair<AXUIElement, int>> stack;
    auto push = [&](const Value& children, int depth) {
        const Array* list = children.get<Array>();
        if (!list) return;
        for (auto it = list->rbegin(); it != list->rend(); ++it)
            if (const AXUIElement* child = it->get<AXUIElement>(); child && *child) stack.emplace_back(*child, depth);
    };
    if (limits.maxDepth >= 1) push(top, 1);
    int visited = 0;
    while (!stack.empty() && visited < limits.maxObjects) {
        auto [element, depth] = std::move(stack.back());
        stack.pop_back();
        ++visited;
        Value role;
        if (element.impl()->copyAttributeValue(kAXRoleAttribute, role) == AXError::success &&
            (role == Value(kAXTextFieldRole) || role == Value(kAXTextAreaRole)))
            found.push_back(element);
        if (depth >= limits.maxDepth) continue;
        Value children;
        if (element.impl()->copyAttributeValue(kAXChildrenAttribute, children) == AXError::success)
            push(children, depth + 1);
    }
    fields = std::move(found);
    return AXError::success;
}

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
    if (!callback) return AXError::illegalArgument;
    return currentPlatform().accessibility().createObserver(pid, callback, observer);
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
