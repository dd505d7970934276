// How AT-SPI's vocabulary reads in the accessibility service's terms.
// The whole mapping lives in atspi_mapping.cpp; atspi_mapping.md explains it.
#pragma once

#include <atspi/atspi.h>

#include <optional>
#include <string>

#include "platform/backend/accessibility_service.h"

namespace vantorel::linux_desktop {

ElementRole elementRoleFor(AtspiRole role, bool editable, bool multiLine);

// How an accessibility attribute is read from AT-SPI.
enum class AttributeRead {
    role,          // the role, and the states of text roles
    subrole,       // the role, and for text fields what marks a search field
    name,          // Accessible.Name
    description,   // Accessible.Description
    text,          // Text.GetText over the whole text
    selection,     // Text.GetSelection 0, or the caret, in UTF-16 units
    position,      // Component.GetExtents in screen coordinates
    size,          // the same request
    parent,        // Accessible.Parent, none above the application
    children,      // every child
    windows,       // an application's children with a window role
    activeWindow,  // the first of those that is active
    placeholder,   // the object attribute a toolkit shows its placeholder in
    focused,       // the state focused
    hidden,        // not showing (or, for a toolkit that never says so, not visible or of no size)
    focusedElement,  // an application's element of its last focus event, while still focused
    label,         // the first element it is labelled by
    roleName,      // the role's name as AT-SPI gives it
};
// Nothing when the property is not read at all.
std::optional<AttributeRead> attributeReadFor(const PropertyKey& property);

// What decides whether a text field is a search field.
struct SearchFieldMarks {
    std::string name;
    std::string description;
    std::string placeholder;    // object attribute placeholder-text
    std::string xmlRoles;       // object attribute xml-roles (web content)
    std::string textInputType;  // object attribute text-input-type
    std::string autocomplete;   // object attribute autocomplete
};
bool isSearchField(const SearchFieldMarks& marks);
// A browser's address bar: a field that completes what is typed from a list
// (Chromium's omnibox, Firefox's address bar), and not marked as a search.
bool isAddressField(const SearchFieldMarks& marks);

// The subrole of an element whose role is `elementRole`; nothing when it has
// none. `marks` is asked for only when the answer depends on it.
template <typename MarksFn>
std::optional<ElementSubrole> subroleFor(ElementRole elementRole, AtspiRole role, MarksFn&& marks);

// Event types, and what they become.
inline constexpr const char* kTextChangedEvent = "object:text-changed";
inline constexpr const char* kWindowCreateEvent = "window:create";
inline constexpr const char* kShowingChangedEvent = "object:state-changed:showing";
inline constexpr const char* kChildrenChangedEvent = "object:children-changed";
inline constexpr const char* kVisibleChangedEvent = "object:state-changed:visible";
inline constexpr const char* kFocusedChangedEvent = "object:state-changed:focused";
inline constexpr const char* kDefunctChangedEvent = "object:state-changed:defunct";
inline constexpr const char* kFocusEvent = "focus:";
// The other states read, which libatspi answers from its cache: their changes keep it current.
inline constexpr const char* kCachedStateEvents[] = {"object:state-changed:active", "object:state-changed:editable",
                                                     "object:state-changed:multi-line"};
inline constexpr const char* kBoundsChangedEvent = "object:bounds-changed";
inline constexpr const char* kNameChangedEvent = "object:property-change:accessible-name";

// --- template body

std::optional<ElementSubrole> subroleWithoutMarks(ElementRole elementRole, AtspiRole role);

template <typename MarksFn>
std::optional<ElementSubrole> subroleFor(ElementRole elementRole, AtspiRole role, MarksFn&& marks) {
    if (elementRole == ElementRole::textField && role != ATSPI_ROLE_PASSWORD_TEXT) {
        const SearchFieldMarks m = marks();
        if (isSearchField(m)) return ElementSubrole::searchField;
        return isAddressField(m) ? std::optional(ElementSubrole::addressField) : std::nullopt;
    }
    return subroleWithoutMarks(elementRole, role);
}

}  // namespace vantorel::linux_desktop
