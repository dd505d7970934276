// The accessibility service: the program's only view of other applications.
// Every call is made on the main thread. Functions named Copy/Create fill an
// owning handle or value; none of them needs a release.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/element.h"
#include "platform/value.h"

namespace vantorel {

// Attribute, role, subrole, notification and action names the program uses.
inline constexpr const char* kAXRoleAttribute = "AXRole";
inline constexpr const char* kAXSubroleAttribute = "AXSubrole";
inline constexpr const char* kAXTitleAttribute = "AXTitle";
inline constexpr const char* kAXDescriptionAttribute = "AXDescription";
inline constexpr const char* kAXValueAttribute = "AXValue";
inline constexpr const char* kAXSelectedTextRangeAttribute = "AXSelectedTextRange";
inline constexpr const char* kAXPositionAttribute = "AXPosition";
inline constexpr const char* kAXSizeAttribute = "AXSize";
inline constexpr const char* kAXParentAttribute = "AXParent";
inline constexpr const char* kAXChildrenAttribute = "AXChildren";
inline constexpr const char* kAXWindowsAttribute = "AXWindows";
inline constexpr const char* kAXFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr const char* kAXRowsAttribute = "AXRows";
inline constexpr const char* kAXPlaceholderValueAttribute = "AXPlaceholderValue";
inline constexpr const char* kAXTitleUIElementAttribute = "AXTitleUIElement";
// The role in the desktop's own words ("push button", "entry"), for people.
inline constexpr const char* kAXRoleDescriptionAttribute = "AXRoleDescription";
inline constexpr const char* kAXFocusedAttribute = "AXFocused";
inline constexpr const char* kAXFocusedUIElementAttribute = "AXFocusedUIElement";
// True when the element is not showing on screen.
inline constexpr const char* kAXHiddenAttribute = "AXHidden";
inline constexpr const char* kAXWindowRole = "AXWindow";
inline constexpr const char* kAXToolbarRole = "AXToolbar";
inline constexpr const char* kAXGroupRole = "AXGroup";
inline constexpr const char* kAXApplicationRole = "AXApplication";
inline constexpr const char* kAXTextFieldRole = "AXTextField";
// An editable one holds the keyboard focus for the text field inside it.
inline constexpr const char* kAXComboBoxRole = "AXComboBox";
// Multi-line text.
inline constexpr const char* kAXTextAreaRole = "AXTextArea";
// A text field its toolkit marks as a search field, in whatever way it marks one.
inline constexpr const char* kAXSearchFieldSubrole = "AXSearchField";
inline constexpr const char* kAXSecureTextFieldSubrole = "AXSecureTextField";
// A browser's address bar: it completes what is typed from a list.
inline constexpr const char* kAXAddressFieldSubrole = "AXAddressField";
inline constexpr const char* kAXWindowCreatedNotification = "AXWindowCreated";
inline constexpr const char* kAXValueChangedNotification = "AXValueChanged";
// Registered on an application; delivered with the element that now has its keyboard focus.
inline constexpr const char* kAXFocusedUIElementChangedNotification = "AXFocusedUIElementChanged";
// Registered on an application; delivered with an element that appeared or became
// showing in one of its windows. A burst arrives as one notification: look again.
inline constexpr const char* kAXCreatedNotification = "AXCreated";
// Registered on a window; delivered when its title changes.
inline constexpr const char* kAXTitleChangedNotification = "AXTitleChanged";
// Registered on any element; delivered when it goes away, as far as the platform can tell.
inline constexpr const char* kAXUIElementDestroyedNotification = "AXUIElementDestroyed";
inline constexpr const char* kAXRaiseAction = "AXRaise";

bool AXAPIEnabled();

AXUIElement AXUIElementCreateApplication(pid_t pid);
AXUIElement AXUIElementCreateSystemWide();

AXError AXUIElementCopyAttributeValue(const AXUIElement& element, std::string_view attribute, Value& value);
// Values in the order of `attributes`; one that cannot be delivered stands as
// an ErrorMarker. `options` is 0: stop at nothing.
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElement& element, const std::vector<std::string>& attributes,
                                               int options, Array& values);
AXError AXUIElementSetAttributeValue(const AXUIElement& element, std::string_view attribute, const Value& value);
AXError AXUIElementIsAttributeSettable(const AXUIElement& element, std::string_view attribute, bool& settable);
AXError AXUIElementGetAttributeValueCount(const AXUIElement& element, std::string_view attribute, int64_t& count);
AXError AXUIElementCopyAttributeNames(const AXUIElement& element, std::vector<std::string>& names);
AXError AXUIElementCopyActionNames(const AXUIElement& element, std::vector<std::string>& names);
AXError AXUIElementCopyActionDescription(const AXUIElement& element, std::string_view action,
                                         std::string& description);
AXError AXUIElementPerformAction(const AXUIElement& element, std::string_view action);
AXError AXUIElementGetPid(const AXUIElement& element, pid_t& pid);
AXError AXUIElementCopyElementAtPosition(const AXUIElement& element, float x, float y, AXUIElement& hit);
AXError AXUIElementSetMessagingTimeout(const AXUIElement& element, float seconds);

struct AXSubtreeLimits {
    int maxDepth = 32;
    int maxObjects = 5000;
};
// Every element with role AXTextField or AXTextArea below `root` (not root
// itself), in document order, no deeper than maxDepth levels below it and
// visiting at most maxObjects objects, level by level (so a bound on objects
// leaves out the deepest); success with an empty array when there is none.
// One request as far as the caller is concerned, however the platform
// answers it; a platform that matches in the application itself may visit
// more.
AXError AXUIElementCopyTextFieldsInSubtree(const AXUIElement& root, const AXSubtreeLimits& limits, Array& fields);

// Called on the main thread for each notification registered on the observer;
// `element` is borrowed for the duration of the call.
using AXObserverCallback = void (*)(const AXObserver& observer, const AXUIElement& element,
                                    const std::string& notification, void* context);

AXError AXObserverCreate(pid_t pid, AXObserverCallback callback, AXObserver& observer);
AXError AXObserverAddNotification(const AXObserver& observer, const AXUIElement& element,
                                  std::string_view notification, void* context);
AXError AXObserverRemoveNotification(const AXObserver& observer, const AXUIElement& element,
                                     std::string_view notification);
CFRunLoopSource AXObserverGetRunLoopSource(const AXObserver& observer);

}  // namespace vantorel
