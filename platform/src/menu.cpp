#include "platform/menu.h"

#include <optional>

#include "platform/backend/integration.h"
#include "screen_coordinates.h"

namespace vantorel {

void NSMenu::popUpContextMenu(NSMenu& menu, const NSEvent& event, const void* /*view*/, const void* /*font*/) {
    // The event's location lies in the window it names, counted from the
    // bottom; the menu is placed at that point on the screen, counted from the top.
    const std::optional<Rect> window = liveWindowFrame(event.windowNumber);
    PlatformIntegration& platform = currentPlatform();
    if (RequestTap* tap = platform.requestTap()) tap->menuRequested(menu, event, window);
    const Point origin = window ? window->origin : Point{0, 0};
    const Point topLeft{event.location.x + origin.x, mainScreenHeight() - (event.location.y + origin.y)};

    std::vector<std::string> titles;
    titles.reserve(menu.items().size());
    for (const NSMenuItem& item : menu.items()) titles.push_back(item.title);

    ClockService& clock = platform.clock();
    const CFRunLoopMode before = clock.runLoopMode();
    clock.setRunLoopMode(CFRunLoopMode::eventTracking);
    const std::optional<size_t> index = platform.windowing().popUpMenu(menu.title(), titles, topLeft);
    // Copied: the callbacks may replace the menu.
    std::optional<NSMenuItem> chosen;
    if (index && *index < menu.items().size()) chosen = menu.items()[*index];
    if (NSMenuDelegate* delegate = menu.delegate()) delegate->menuDidClose(menu);
    if (chosen && chosen->target) chosen->target->performMenuAction(chosen->action, *chosen);
    clock.setRunLoopMode(before);
}

NSEvent NSEvent::mouseEventWithType(NSEventType type, Point location, uint64_t modifierFlags, double timestamp,
                                    int64_t windowNumber, const void* /*context*/, int64_t eventNumber,
                                    int64_t clickCount, float pressure) {
    return NSEvent{type, location, modifierFlags, timestamp, windowNumber, eventNumber, clickCount, pressure};
}

}  // namespace vantorel
