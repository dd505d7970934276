#include "atspi/atspi_event_translation.h"

#include <cstring>

#include "atspi/atspi_element.h"
#include "atspi/atspi_mapping.h"
#include "glib_ptr.h"
#include "platform/accessibility.h"

namespace vantorel::linux_desktop {

namespace {

bool startsWith(const char* type, const char* prefix) { return std::strncmp(type, prefix, std::strlen(prefix)) == 0; }

bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_EDITBAR;
}

// A window of its application, not something inside one.
bool isTopLevelWindow(AtspiAccessible* a) {
    if (!isWindowRole(atspi_accessible_get_role(a, nullptr))) return false;
    const GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(a, nullptr));
    return parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION;
}

AtspiAccessible* childOf(const AtspiEvent* event) {
    if (!G_VALUE_HOLDS_OBJECT(&event->any_data)) return nullptr;
    return ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data));
}

}  // namespace

std::vector<const char*> eventTypesFor(std::string_view notification) {
    if (notification == kAXValueChangedNotification) return {kTextChangedEvent};
    if (notification == kAXWindowCreatedNotification) return {kWindowCreateEvent, kShowingChangedEvent};
    if (notification == kAXFocusedUIElementChangedNotification) return {kFocusedChangedEvent, kFocusEvent};
    // Bounds changes come by the dozen per keystroke: see kGtk4CreatedEvent.
    if (notification == kAXCreatedNotification)
        return {kChildrenChangedEvent, kShowingChangedEvent, kVisibleChangedEvent};
    if (notification == kAXTitleChangedNotification) return {kNameChangedEvent};
    if (notification == kAXUIElementDestroyedNotification) return {kDefunctChangedEvent, kChildrenChangedEvent};
    return {};
}

std::vector<EventNotification> notificationsFor(const AtspiEvent* event, const Wanted& wanted) {
    std::vector<EventNotification> out;
    AtspiAccessible* source = event->source;
    const char* type = event->type;
    const std::string bus = identityOf(source).busName;
    auto want = [&](const char* n) { return wanted(n, bus); };
    if (startsWith(type, kTextChangedEvent)) {
        out.push_back({source, kAXValueChangedNotification, false});
    } else if (startsWith(type, kWindowCreateEvent)) {
        out.push_back({source, kAXWindowCreatedNotification, true});
    } else if (startsWith(type, kShowingChangedEvent) || startsWith(type, kVisibleChangedEvent)) {
        if (event->detail1 != 1) return out;
        const bool showing = startsWith(type, kShowingChangedEvent);
        const bool windows = showing && want(kAXWindowCreatedNotification), created = want(kAXCreatedNotification);
        if (!windows && !created) return out;
        const bool top = isTopLevelWindow(source);
        if (top && windows) out.push_back({source, kAXWindowCreatedNotification, true});
        if (!top && created) out.push_back({source, kAXCreatedNotification, true});
    } else if (startsWith(type, kBoundsChangedEvent)) {
        // Some toolkits (GTK 4) tell of an entry that appears by nothing but
        // its new bounds; other bounds changes are not worth a look.
        if (want(kAXCreatedNotification) && isTextRole(atspi_accessible_get_role(source, nullptr)))
            out.push_back({source, kAXCreatedNotification, true});
    } else if (startsWith(type, "object:children-changed:add")) {
        if (AtspiAccessible* child = childOf(event); child && want(kAXCreatedNotification))
            out.push_back({child, kAXCreatedNotification, true});
    } else if (startsWith(type, "object:children-changed:remove")) {
        if (AtspiAccessible* child = childOf(event); child && want(kAXUIElementDestroyedNotification))
            out.push_back({child, kAXUIElementDestroyedNotification, false});
    } else if (startsWith(type, kDefunctChangedEvent)) {
        if (event->detail1 == 1) out.push_back({source, kAXUIElementDestroyedNotification, false});
    } else if (startsWith(type, kFocusedChangedEvent)) {
        if (event->detail1 == 1) out.push_back({source, kAXFocusedUIElementChangedNotification, true});
    } else if (startsWith(type, kFocusEvent)) {
        out.push_back({source, kAXFocusedUIElementChangedNotification, true});
    } else if (startsWith(type, kNameChangedEvent)) {
        out.push_back({source, kAXTitleChangedNotification, false});
    }
    return out;
}

}  // namespace vantorel::linux_desktop
