#include "accessibility_terms.h"

#include <array>

#include "platform/accessibility.h"

namespace vantorel {

namespace {

struct EventRow {
    ElementEvent event;
    std::string name;
};

// In the order of ElementEvent, so that an event finds its name by index.
const std::array<EventRow, std::size(kElementEvents)> kEvents = {{
    {ElementEvent::valueChanged, kAXValueChangedNotification},
    {ElementEvent::focusChanged, kAXFocusedUIElementChangedNotification},
    {ElementEvent::created, kAXCreatedNotification},
    {ElementEvent::destroyed, kAXUIElementDestroyedNotification},
    {ElementEvent::windowCreated, kAXWindowCreatedNotification},
    {ElementEvent::titleChanged, kAXTitleChangedNotification},
}};

}  // namespace

std::optional<ElementEvent> elementEventNamed(std::string_view notification) {
    for (const auto& row : kEvents)
        if (row.name == notification) return row.event;
    return std::nullopt;
}

const std::string& notificationNameOf(ElementEvent event) { return kEvents[static_cast<size_t>(event)].name; }

}  // namespace vantorel
