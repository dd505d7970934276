/*
 * Maps between the notifications observers register for and the AT-SPI events that make them.
 * eventTypesFor gives the types to register with libatspi; notificationsFor goes the other way,
 * turning one received event into the notifications it makes, which AtspiEvents then queues. It
 * runs while libatspi delivers events, so branches that need a role or parent first ask `wanted`
 * whether anyone is waiting. Subjects are borrowed from the event and must be retained to outlive
 * it.
 */
#include "atspi/atspi_event_translation.h"

#include <cstring>

#include "atspi/atspi_element.h"
#include "atspi/atspi_mapping.h"
#include "atspi/toolkit_quirks.h"
#include "glib_ptr.h"

namespace vantorel::linux_desktop {

namespace {

bool startsWith(const char* type, const char* prefix) { return std::strncmp(type, prefix, std::strlen(prefix)) == 0; }

// A window of its application, not something inside one.
bool isTopLevelWindow(AtspiAccessible* a) {
    // The role goes first, so that an element that is no window is settled without asking for its
    // parent.
    if (!isWindowRole(atspi_accessible_get_role(a, nullptr))) return false;
    const GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(a, nullptr));
    return parent && atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_APPLICATION;
}

// Borrowed from the event's value, with no reference added; null when the event carries no object.
AtspiAccessible* childOf(const AtspiEvent* event) {
    if (!G_VALUE_HOLDS_OBJECT(&event->any_data)) return nullptr;
    return ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data));
}

}  // namespace

// Types may repeat between events (showing changes serve both windowCreated and created), so
// callers merge the lists.
std::vector<const char*> eventTypesFor(ElementEvent event) {
    switch (event) {
        case ElementEvent::valueChanged:
            return {kTextChangedEvent};
        case ElementEvent::windowCreated:
            return {kWindowCreateEvent, kShowingChangedEvent};
        case ElementEvent::focusChanged:
            return {kFocusedChangedEvent, kFocusEvent};
        case ElementEvent::created:
            // Bounds changes come by the dozen per keystroke: see kGtk4CreatedEvent.
            return {kChildrenChangedEvent, kShowingChangedEvent, kVisibleChangedEvent};
        case ElementEvent::titleChanged:
            return {kNameChangedEvent};
        case ElementEvent::destroyed:
            return {kDefunctChangedEvent, kChildrenChangedEvent};
    }
    return {};
}

std::vector<EventNotification> notificationsFor(const AtspiEvent* event, const Wanted& wanted) {
    std::vector<EventNotification> out;
    AtspiAccessible* source = event->source;
    const char* type = event->type;
    const std::string bus = identityOf(source).busName;
    auto want = [&](ElementEvent e) { return wanted(e, bus); };
    if (startsWith(type, kTextChangedEvent)) {
        out.push_back({source, ElementEvent::valueChanged, false});
    } else if (startsWith(type, kWindowCreateEvent)) {
        out.push_back({source, ElementEvent::windowCreated, true});
    } else if (startsWith(type, kShowingChangedEvent) || startsWith(type, kVisibleChangedEvent)) {
        // detail1 is 1 when the state is gained, 0 when it is lost: hiding announces nothing.
        if (event->detail1 != 1) return out;
        const bool showing = startsWith(type, kShowingChangedEvent);
        const bool windows = showing && want(ElementEvent::windowCreated), created = want(ElementEvent::created);
        // Leaves before isTopLevelWindow, whose calls may wait on the application.
        if (!windows && !created) return out;
        const bool top = isTopLevelWindow(source);
        // A top-level window is never announced as created: its visible change, for which
        // `windows` is false, makes nothing.
        if (top && windows) out.push_back({source, ElementEvent::windowCreated, true});
        if (!top && created) out.push_back({source, ElementEvent::created, true});
    } else if (startsWith(type, kBoundsChangedEvent)) {
        if (want(ElementEvent::created) && boundsChangeMayAnnounce(atspi_accessible_get_role(source, nullptr)))
            out.push_back({source, ElementEvent::created, true});
    } else if (startsWith(type, "object:children-changed:add")) {
        // The subject is the child that was added; the source is its parent.
        if (AtspiAccessible* child = childOf(event); child && want(ElementEvent::created))
            out.push_back({child, ElementEvent::created, true});
    } else if (startsWith(type, "object:children-changed:remove")) {
        if (AtspiAccessible* child = childOf(event); child && want(ElementEvent::destroyed))
            out.push_back({child, ElementEvent::destroyed, false});
    } else if (startsWith(type, kDefunctChangedEvent)) {
        if (event->detail1 == 1) out.push_back({source, ElementEvent::destroyed, false});
    } else if (startsWith(type, kFocusedChangedEvent)) {
        // Passed on without asking `wanted`: AtspiEvents::handle remembers the focus even of
        // applications nobody watches. Losing focus (detail1 of 0) makes nothing.
        if (event->detail1 == 1) out.push_back({source, ElementEvent::focusChanged, true});
    } else if (startsWith(type, kFocusEvent)) {
        out.push_back({source, ElementEvent::focusChanged, true});
    } else if (startsWith(type, kNameChangedEvent)) {
        out.push_back({source, ElementEvent::titleChanged, false});
    }
    return out;
}

}  // namespace vantorel::linux_desktop
