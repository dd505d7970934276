/*
 * Carries the AX calls to the current platform's accessibility backend. On the way in, attribute,
 * action and notification names become keys or events; on the way out, results become AXError
 * codes and element values become Values. Calls on an element pass through onElement, which
 * refuses an empty handle and translates the result. The observer calls check their handles
 * themselves. The search for text fields below an element is also here, written purely in terms of
 * attribute reads.
 */
#include "platform/accessibility.h"

#include <iterator>
#include <utility>
#include <variant>

#include "accessibility_terms.h"
#include "platform/backend/integration.h"

namespace vantorel {

namespace {

// An empty handle is the caller's mistake, answered like a dead element.
template <typename F>
AXError onElement(const AXUIElement& element, F&& f) {
    // Has to come before impl() is dereferenced; the functions passed in can then take their
    // ElementImpl for granted.
    if (!element) return AXError::illegalArgument;
    return axErrorOf(f(*element.impl()));
}
}  // namespace

bool AXAPIEnabled() { return currentPlatform().accessibility().accessEnabled(); }
AXUIElement AXUIElementCreateApplication(pid_t pid) { return currentPlatform().accessibility().createApplicationElement(pid); }
AXUIElement AXUIElementCreateSystemWide() { return currentPlatform().accessibility().createSystemWideElement(); }

// The value is written only after a successful read, so on an error the caller's variable keeps
// what it held.
AXError AXUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute, Value& value) {
    return onElement(element, [&](ElementImpl& e) {
        ElementValue read;
        const AccessResult result = e.copyAttributeValue(propertyKeyNamed(attribute), read);
        if (result != AccessResult::success) return result;
        // A text, what the program reads most, moves straight across.
        if (auto* text = std::get_if<std::string>(&read.data()))
            value.data() = std::move(*text);
        else
            value = valueOf(std::move(read));
        return result;
    });
}
// Reads several attributes in one backend call. Only a failure of the whole call is returned as an
// error; a failure of a single attribute is reported inside the array.
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElement& element, const std::vector<std::string>& attributes,
                                               int /*options*/, Array& values) {
    return onElement(element, [&](ElementImpl& e) {
        std::vector<PropertyKey> keys;
        keys.reserve(attributes.size());
        for (const std::string& a : attributes) keys.push_back(propertyKeyNamed(a));
        std::vector<PropertyRead> reads;
        const AccessResult result = e.copyMultipleAttributeValues(keys, reads);
        if (result != AccessResult::success) return result;
        Array out;
        out.reserve(reads.size());
        // Each read keeps its slot, so results can be matched by position. For example, a success
        // followed by a noValue gives the value and then an ErrorMarker holding AXError::noValue,
        // while the call itself returns success.
        for (auto& r : reads)
            out.push_back(r.result == AccessResult::success ? valueOf(std::move(r.value))
                                                            : Value(ErrorMarker{axErrorOf(r.result)}));
        values = std::move(out);
        return result;
    });
}
AXError AXUIElementSetAttributeValue(const AXUIElement& element, std::string_view attribute, const Value& value) {
    return onElement(element, [&](ElementImpl& e) {
        const PropertyKey key = propertyKeyNamed(attribute);
        // The property goes along because it decides how text is read: a known role name set on
        // the role attribute becomes an ElementRole, but stays text on other attributes.
        return e.setAttributeValue(key, elementValueOf(value, key.property));
    });
}
AXError AXUIElementIsAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable) {
    return onElement(element, [&](ElementImpl& e) { return e.isAttributeSettable(propertyKeyNamed(attribute), settable); });
}
AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, std::string_view attribute, int64_t& count) {
    return onElement(element, [&](ElementImpl& e) { return e.getAttributeValueCount(propertyKeyNamed(attribute), count); });
}
AXError AXUIElementCopyAttributeNames(const AXUIElement& element, std::vector<std::string>& names) {
    return onElement(element, [&](ElementImpl& e) {
        std::vector<PropertyKey> keys;
        const AccessResult result = e.copyAttributeNames(keys);
        if (result != AccessResult::success) return result;
        // Cleared only once the backend has succeeded, so an error leaves the caller's names alone
        // and a success replaces them instead of appending.
        names.clear();
        names.reserve(keys.size());
        // attributeNameOf may return a view into the key itself, so the name is copied into a
        // string before keys goes away.
        for (const PropertyKey& k : keys) names.emplace_back(attributeNameOf(k));
        return result;
    });
}
AXError AXUIElementCopyActionNames(const AXUIElement& element, std::vector<std::string>& names) {
    return onElement(element, [&](ElementImpl& e) {
        std::vector<ActionKey> keys;
        const AccessResult result = e.copyActionNames(keys);
        if (result != AccessResult::success) return result;
        names.clear();
        names.reserve(keys.size());
        for (const ActionKey& k : keys) names.emplace_back(actionNameOf(k));
        return result;
    });
}
AXError AXUIElementCopyActionDescription(const AXUIElement& element, std::string_view action,
                                         std::string& description) {
    return onElement(element, [&](ElementImpl& e) { return e.copyActionDescription(actionKeyNamed(action), description); });
}
AXError AXUIElementPerformAction(const AXUIElement& element, std::string_view action) {
    return onElement(element, [&](ElementImpl& e) { return e.performAction(actionKeyNamed(action)); });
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
    // Negative limits are refused before the element is looked at. Zero is allowed.
    if (limits.maxDepth < 0 || limits.maxObjects < 0) return AXError::illegalArgument;
    return onElement(root, [&](ElementImpl& e) {
        std::vector<ElementHandle> found;
        const AccessResult result = e.copyTextFieldsInSubtree(subtreeLimitsOf(limits), found);
        if (result != AccessResult::success) return result;
        // Replaces the caller's array, turning each handle into a Value as it is moved over.
        fields = Array(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        return result;
    });
}

AccessResult ElementImpl::copyTextFieldsInSubtree(const SubtreeLimits& limits, std::vector<ElementHandle>& fields) {
    return walkTextFieldsInSubtree(*this, limits, fields);
}

// Finds text fields and text areas below root, not testing root itself, and returns them in
// document order. Only a failure to read root's children is an error, and fields is then left
// unchanged. Deeper down, an element whose role can't be read is not a match, and one whose
// children can't be read is treated as having none.
AccessResult walkTextFieldsInSubtree(ElementImpl& root, const SubtreeLimits& limits,
                                     std::vector<ElementHandle>& fields) {
    ElementValue top;
    if (const AccessResult e = root.copyAttributeValue(Property::children, top); e != AccessResult::success) return e;
    // Level by level, so that a bound on objects cuts the deepest ones off;
    // each keeps the indices that lead to it, for document order at the end.
    struct Visit {
        ElementHandle element;
        std::vector<int> indices;
    };
    // level holds the elements of the depth being visited, found the matches so far in the order
    // they were met.
    std::vector<Visit> level, found;
    auto addChildren = [&](const ElementValue& children, const std::vector<int>& indices, std::vector<Visit>& into) {
        const ElementValueList* list = children.get<ElementValueList>();
        // A children value that is not a list counts as no children, and entries that aren't
        // non-empty element handles are skipped.
        if (!list) return;
        for (size_t i = 0; i < list->size(); ++i)
            if (const ElementHandle* child = (*list)[i].get<ElementHandle>(); child && *child) {
                Visit v{*child, indices};
                // This is the position in the full list, skipped entries included. Gaps do no
                // harm, since only the order of indices matters later.
                v.indices.push_back(static_cast<int>(i));
                into.push_back(std::move(v));
            }
    };
    addChildren(top, {}, level);
    int visited = 0;
    // Depth 1 is root's children, so a maxDepth of 0 visits nothing and gives an empty result with
    // success.
    for (int depth = 1; depth <= limits.maxDepth && !level.empty(); ++depth) {
        std::vector<Visit> next;
        for (auto& v : level) {
            // Leaves only the inner loop. If children were already gathered, the next round stops
            // here at once, leaves next empty and so ends the outer loop. With maxObjects 3 and
            // two children that have two children each, both children and the first grandchild are
            // visited.
            if (visited >= limits.maxObjects) break;
            // Counted before the role is read, so the bound covers elements looked at, not just
            // matches.
            ++visited;
            ElementValue role;
            // The match is copied into found, not moved, because its element and indices are still
            // needed to gather its children.
            if (v.element.impl()->copyAttributeValue(Property::role, role) == AccessResult::success &&
                (role == ElementValue(ElementRole::textField) || role == ElementValue(ElementRole::textArea)))
                found.push_back(v);
            // Matches are searched below as well. At the last depth the children are not read, as
            // they would never be visited.
            ElementValue children;
            if (depth < limits.maxDepth &&
                v.element.impl()->copyAttributeValue(Property::children, children) == AccessResult::success)
                addChildren(children, v.indices, next);
        }
        level = std::move(next);
    }
    // Vectors compare lexicographically and a prefix comes first, so a parent precedes its
    // descendants. A field at {1} is met before one at {0, 2}, being less deep, but here {0, 2}
    // moves ahead of {1}.
    std::stable_sort(found.begin(), found.end(), [](const Visit& a, const Visit& b) { return a.indices < b.indices; });
    std::vector<ElementHandle> out;
    out.reserve(found.size());
    for (auto& v : found) out.push_back(std::move(v.element));
    fields = std::move(out);
    return AccessResult::success;
}

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
    // The wrapper below calls the callback without a check, so an empty one has to be refused
    // before an observer exists.
    if (!callback) return AXError::illegalArgument;
    // The program is told each event by its name.
    return axErrorOf(currentPlatform().accessibility().createObserver(
        pid,
        [callback](const AXObserver& o, const AXUIElement& element, ElementEvent event, void* context) {
            callback(o, element, notificationNameOf(event), context);
        },
        observer));
}
// The context is handed on with the registration and comes back to the callback with the event.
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
    // An unknown name could never have been added through AXObserverAddNotification, so removal
    // answers that it isn't registered, where adding answers that it is unsupported.
    if (!event) return AXError::notificationNotRegistered;
    return axErrorOf(observer.impl()->removeNotification(element, *event));
}
// There is no error code to return here, so an empty observer yields an empty source.
CFRunLoopSource AXObserverGetRunLoopSource(const AXObserver& observer) {
    return observer ? observer.impl()->runLoopSource() : CFRunLoopSource();
}

}  // namespace vantorel
