// Which AT-SPI events make which notifications, and for whose registrations.
// The table is in atspi_mapping.md; this is its code.
#pragma once

#include <atspi/atspi.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "atspi/atspi_mapping.h"
#include "platform/backend/accessibility_service.h"

namespace vantorel::linux_desktop {

// The event types to listen for so that `event` can be delivered.
std::vector<const char*> eventTypesFor(ElementEvent event);

// GTK 4 tells of an entry that appears by nothing but its new bounds: the
// event type listened for besides eventTypesFor(ElementEvent::created)
// while a GTK 4 application is watched for appearances, and only then.
inline constexpr const char* kGtk4CreatedEvent = kBoundsChangedEvent;

// What every watched application needs (its windows, the fields that
// appear, go and take the keyboard), listened for from the start. Text
// changes and titles, which come far more often, wait until asked for. A
// registration may then be told of a change made shortly before it, in the
// order the application made them: the last one told is the state now.
inline constexpr ElementEvent kEventsListenedAhead[] = {ElementEvent::windowCreated, ElementEvent::created,
                                                        ElementEvent::focusChanged, ElementEvent::destroyed};

struct EventNotification {
    AtspiAccessible* subject;  // borrowed from the event
    ElementEvent event;
    // For the registrations on the subject's application, else on the subject itself.
    bool onApplication;
};

// Whether some registration waits for `event` from the application on
// `busName`; asked before anything that costs a round trip.
using Wanted = std::function<bool(ElementEvent event, const std::string& busName)>;

// The notifications one event (not from the desktop itself) makes.
std::vector<EventNotification> notificationsFor(const AtspiEvent* event, const Wanted& wanted);

}  // namespace vantorel::linux_desktop
