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

struct ResultRow {
    AccessResult result;
    AXError error;
};

// In the order of AccessResult.
constexpr ResultRow kResults[] = {
    {AccessResult::success, AXError::success},
    {AccessResult::failure, AXError::failure},
    {AccessResult::badArgument, AXError::illegalArgument},
    {AccessResult::invalidElement, AXError::invalidUIElement},
    {AccessResult::cannotComplete, AXError::cannotComplete},
    {AccessResult::propertyUnsupported, AXError::attributeUnsupported},
    {AccessResult::actionUnsupported, AXError::actionUnsupported},
    {AccessResult::notImplemented, AXError::notImplemented},
    {AccessResult::alreadyRegistered, AXError::notificationAlreadyRegistered},
    {AccessResult::notRegistered, AXError::notificationNotRegistered},
    {AccessResult::noValue, AXError::noValue},
};

}  // namespace

std::string describedElement(std::string_view what) { return "<AXUIElement " + std::string(what) + ">"; }

AXError axErrorOf(AccessResult result) {
    const auto i = static_cast<size_t>(result);
    return i < std::size(kResults) ? kResults[i].error : AXError::failure;
}

AccessResult accessResultOf(AXError error) {
    for (const auto& row : kResults)
        if (row.error == error) return row.result;
    return AccessResult::failure;
}

std::optional<ElementEvent> elementEventNamed(std::string_view notification) {
    for (const auto& row : kEvents)
        if (row.name == notification) return row.event;
    return std::nullopt;
}

const std::string& notificationNameOf(ElementEvent event) { return kEvents[static_cast<size_t>(event)].name; }

}  // namespace vantorel
