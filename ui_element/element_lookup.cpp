/*
 * Looks up elements by reading a list attribute, children or windows, and testing its entries in
 * order; names are found by climbing the parents or by asking for the owning process. The searches
 * for a single match share firstIn and differ only in the test they hand it. Failed reads, entries
 * of another kind and empty handles all end as "none" instead of an error code. Nothing is cached,
 * so each call asks the accessibility interface again and may see a changed tree.
 */
#include "ui_element/element_lookup.h"

#include <filesystem>

#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "ui_element/attributes.h"

namespace vantorel {

namespace {

// The list under `attribute` (children, windows); none when it cannot be read
// or is not a list.
std::optional<Array> copyElementList(const AXUIElement& element, std::string_view attribute) {
    Value value;
    if (AXUIElementCopyAttributeValue(element, attribute, value) != AXError::success) return std::nullopt;
    const Array* list = value.get<Array>();
    if (list == nullptr) return std::nullopt;
    // Copied out, because the list belongs to the local value, which ends with this call.
    return *list;
}

// Entries of a children list that are not elements cannot be returned as one,
// so the searches pass over them.
const AXUIElement* elementAt(const Value& entry) {
    const AXUIElement* element = entry.get<AXUIElement>();
    return element != nullptr && *element ? element : nullptr;
}

// An absent wanted value is settled before the child is asked anything. The read goes through
// copyValueOfExistingAttribute, so "lineage" and "actions" can be matched here as well as the
// element's own attributes.
bool valueEquals(const AXUIElement& child, std::string_view attribute, const std::optional<Value>& wanted) {
    if (!wanted) return false;
    std::optional<Value> value = copyValueOfExistingAttribute(attribute, child);
    return value && *value == *wanted;
}

// Text equality: only a child's value that is a text can equal a wanted text.
std::optional<std::string> textOf(const AXUIElement& child, std::string_view attribute) {
    std::optional<Value> value = copyValueOfExistingAttribute(attribute, child);
    if (!value) return std::nullopt;
    const std::string* text = value->get<std::string>();
    if (text == nullptr) return std::nullopt;
    return *text;
}

// Stops at the first match, so later entries cost no request. A list that could not be read and a
// list without a match give the same result.
template <typename Matches>
std::optional<AXUIElement> firstIn(const std::optional<Array>& list, Matches matches) {
    if (!list) return std::nullopt;
    for (const Value& entry : *list) {
        const AXUIElement* child = elementAt(entry);
        if (child != nullptr && matches(*child)) return *child;
    }
    return std::nullopt;
}

// None covers a parent that cannot be read, one that is not an element and an empty handle; the
// climb below treats all three as the top.
std::optional<AXUIElement> parentOf(const AXUIElement& element) {
    std::optional<Value> parent = copyValueOfExistingAttribute(kAXParentAttribute, element);
    if (!parent) return std::nullopt;
    const AXUIElement* handle = elementAt(*parent);
    if (handle == nullptr) return std::nullopt;
    return *handle;
}

}  // namespace

std::optional<AXUIElement> copyElementInChildren(const AXUIElement& element, std::string_view attribute,
                                                 const std::optional<Value>& value) {
    return firstIn(copyElementList(element, kAXChildrenAttribute),
                   [&](const AXUIElement& child) { return valueEquals(child, attribute, value); });
}

std::optional<std::vector<AXUIElement>> copyElementsInChildren(const AXUIElement& element, std::string_view attribute,
                                                               const std::optional<Value>& value) {
    std::optional<Array> children = copyElementList(element, kAXChildrenAttribute);
    // Here a failed read stays distinct from "no match", which is an empty vector.
    if (!children) return std::nullopt;
    std::vector<AXUIElement> matches;
    // Only spares early regrowth; more than 128 matches are still returned.
    matches.reserve(128);
    for (const Value& entry : *children) {
        const AXUIElement* child = elementAt(entry);
        if (child != nullptr && valueEquals(*child, attribute, value)) matches.push_back(*child);
    }
    return matches;
}

std::optional<AXUIElement> copyRoleElementInChildren(const AXUIElement& element, std::string_view role) {
    return firstIn(copyElementList(element, kAXChildrenAttribute), [&](const AXUIElement& child) {
        std::optional<std::string> childRole = textOf(child, kAXRoleAttribute);
        return childRole && role == *childRole;
    });
}

std::optional<AXUIElement> copyTitleElementInChildren(const AXUIElement& element,
                                                      const std::vector<std::string>& titles) {
    return firstIn(copyElementList(element, kAXChildrenAttribute), [&](const AXUIElement& child) {
        std::optional<std::string> childTitle = textOf(child, kAXTitleAttribute);
        if (!childTitle) return false;
        // The order of `titles` has no influence, since the children are walked outside this loop:
        // with children "Cancel", "OK" and titles "OK", "Cancel", the child "Cancel" is returned.
        // An empty list of titles matches no child.
        for (const std::string& title : titles) {
            if (title == *childTitle) return true;
        }
        return false;
    });
}

std::optional<AXUIElement> copyIndexElementInChildren(const AXUIElement& element, int32_t index) {
    // Must precede the cast to size_t, which would turn -1 into a huge number; it also saves the
    // request for the children.
    if (index < 0) return std::nullopt;
    std::optional<Array> children = copyElementList(element, kAXChildrenAttribute);
    if (!children || static_cast<size_t>(index) >= children->size()) return std::nullopt;
    // The index counts the entries of the list as delivered. With three entries 0 to 2 are in
    // range, and an entry that is not an element gives none, without moving on to its neighbour.
    const AXUIElement* child = elementAt((*children)[static_cast<size_t>(index)]);
    if (child == nullptr) return std::nullopt;
    return *child;
}

std::optional<AXUIElement> copyApplicationWindowWithName(pid_t pid, std::string_view name) {
    AXUIElement application = AXUIElementCreateApplication(pid);
    // Windows go through the same search as children; one whose title is missing or not a text is
    // passed over.
    return firstIn(copyElementList(application, kAXWindowsAttribute), [&](const AXUIElement& window) {
        std::optional<std::string> title = textOf(window, kAXTitleAttribute);
        return title && name == *title;
    });
}

std::optional<std::string> copyApplicationNameOfUIElement(const AXUIElement& element) {
    std::optional<AXUIElement> ancestor = parentOf(element);
    if (!ancestor) return std::nullopt;
    // An ancestor whose parent cannot be read is taken as the outermost one.
    // Bounded: parents that run in a circle (another process's fault) end the climb.
    for (int depth = 0; depth < 256; ++depth) {
        // For a button in a window of an application, the climb starts at the window, moves to the
        // application and stops there because no further parent is found. If the bound ends the
        // climb instead, the title is read from the ancestor reached by then.
        std::optional<AXUIElement> parent = parentOf(*ancestor);
        if (!parent) break;
        ancestor = std::move(parent);
    }
    Value title;
    if (AXUIElementCopyAttributeValue(*ancestor, kAXTitleAttribute, title) != AXError::success) return std::nullopt;
    // A name is a text; a title of another kind gives none.
    const std::string* text = title.get<std::string>();
    if (text == nullptr) return std::nullopt;
    return *text;
}

std::optional<std::string> copyEnglishApplicationNameOfUIElement(const AXUIElement& element) {
    pid_t pid = -1;
    // An empty text, not none: callers can tell an unreadable process id from an id without a
    // running application.
    if (AXUIElementGetPid(element, pid) != AXError::success) return std::string();
    std::optional<NSRunningApplication> application =
        NSRunningApplication::runningApplicationWithProcessIdentifier(pid);
    if (!application) return std::nullopt;
    // The last component of a path with a trailing slash is the one before it.
    std::string path = application->bundleURLPath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Only the last extension goes: "/Applications/My.Tool.app/" loses its slash above, then gives
    // "My.Tool".
    return std::filesystem::path(path).filename().stem().string();
}

std::optional<AXUIElement> copyUIElementAtXYWithProcessName(float, float, const std::string&) { return std::nullopt; }

}  // namespace vantorel
