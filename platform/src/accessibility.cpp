#include "platform/accessibility.h"

#include <utility>

#include "accessibility_terms.h"
#include "platform/backend/integration.h"

namespace vantorel {

namespace {

// An empty handle is the caller's mistake, answered like a dead element.
template <typename F>
AXError onElement(const AXUIElement& element, F&& f) {
    if (!element) return AXError::illegalArgument;
    return axErrorOf(f(*element.impl()));
}
}  // namespace

bool AXAPIEnabled() { return currentPlatform().accessibility().accessEnabled(); }
AXUIElement AXUIElementCreateApplication(pid_t pid) { return currentPlatform().accessibility().createApplicationElement(pid); }
AXUIElement AXUIElementCreateSystemWide() { return currentPlatform().accessibility().createSystemWideElement(); }

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute, Value& value) {
    return onElement(element, [&](ElementImpl& e) { return e.copyAttributeValue(attribute, value); });
}
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElement& element, const std::vector<std::string>& attributes,
                                               int /*options*/, Array& values) {
    return onElement(element, [&](ElementImpl& e) {
        std::vector<PropertyRead> reads;
        const AccessResult result = e.copyMultipleAttributeValues(attributes, reads);
        if (result != AccessResult::success) return result;
        Array out;
        out.reserve(reads.size());
        for (auto& r : reads)
            out.push_back(r.result == AccessResult::success ? std::move(r.value)
                                                            : Value(ErrorMarker{axErrorOf(r.result)}));
        values = std::move(out);
        return result;
    });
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
    return onElement(root, [&](ElementImpl& e) { return e.copyTextFieldsInSubtree(subtreeLimitsOf(limits), fields); });
}

AccessResult ElementImpl::copyTextFieldsInSubtree(const SubtreeLimits& limits, Array& fields) {
    return walkTextFieldsInSubtree(*this, limits, fields);
}

AccessResult walkTextFieldsInSubtree(ElementImpl& root, const SubtreeLimits& limits, Array& fields) {
    Value top;
    if (const AccessResult e = root.copyAttributeValue(kAXChildrenAttribute, top); e != AccessResult::success) return e;
    // Level by level, so that a bound on objects cuts the deepest ones off;
    // each keeps the indices that lead to it, for document order at the end.
    struct Visit {
        AXUIElement element;
        std::vector<int> indices;
    };
    std::vector<Visit> level, found;
    auto addChildren = [&](const Value& children, const std::vector<int>& indices, std::vector<Visit>& into) {
        const Array* list = children.get<Array>();
        if (!list) return;
        for (size_t i = 0; i < list->size(); ++i)
            if (const AXUIElement* child = (*list)[i].get<AXUIElement>(); child && *child) {
                Visit v{*child, indices};
                v.indices.push_back(static_cast<int>(i));
                into.push_back(std::move(v));
            }
    };
    addChildren(top, {}, level);
    int visited = 0;
    for (int depth = 1; depth <= limits.maxDepth && !level.empty(); ++depth) {
        std::vector<Visit> next;
        for (auto& v : level) {
            if (visited >= limits.maxObjects) break;
            ++visited;
            Value role;
            if (v.element.impl()->copyAttributeValue(kAXRoleAttribute, role) == AccessResult::success &&
                (role == Value(kAXTextFieldRole) || role == Value(kAXTextAreaRole)))
                found.push_back(v);
            Value children;
            if (depth < limits.maxDepth &&
                v.element.impl()->copyAttributeValue(kAXChildrenAttribute, children) == AccessResult::success)
                addChildren(children, v.indices, next);
        }
        level = std::move(next);
    }
    std::stable_sort(found.begin(), found.end(), [](const Visit& a, const Visit& b) { return a.indices < b.indices; });
    Array out;
    for (auto& v : found) out.push_back(std::move(v.element));
    fields = std::move(out);
    return AccessResult::success;
}

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
    if (!callback) return AXError::illegalArgument;
    // The program is told each event by its name.
    return axErrorOf(currentPlatform().accessibility().createObserver(
        pid,
        [callback](const AXObserver& o, const AXUIElement& element, ElementEvent event, void* context) {
            callback(o, element, notificationNameOf(event), context);
        },
        observer));
}
AXError AXObserverAddNotification(const AXObserver& observer, const AXUIElement& element,
                                  std::string_view notification, void* context) {
    if (!observer || !element) return AXError::illegalArgument;
    const std::optional<ElementEvent> event = elementEventNamed(notification);
    if (!event) return AXError::notificationUnsupported;
    return axErrorOf(observer.impl()->addNotification(element, *event, context));
}
AXError AXObserverRemoveNotification(const AXObserver& observer, const AXUIElement& element,
                                     std::string_view notification) {
    if (!observer || !element) return AXError::illegalArgument;
    const std::optional<ElementEvent> event = elementEventNamed(notification);
    if (!event) return AXError::notificationNotRegistered;
    return axErrorOf(observer.impl()->removeNotification(element, *event));
}
CFRunLoopSource AXObserverGetRunLoopSource(const AXObserver& observer) {
    return observer ? observer.impl()->runLoopSource() : CFRunLoopSource();
}

}  // namespace vantorel
