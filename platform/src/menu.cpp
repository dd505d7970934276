#include "platform/menu.h"

#include <optional>

#include "platform/backend/integration.h"
#include "screen_coordinates.h"

namespace vantorel {

namespace {

std::vector<std::string> titlesOf(const NSMenu& menu) {
    std::vector<std::string> titles;
    titles.reserve(menu.items().size());
    for (const NSMenuItem& item : menu.items()) titles.push_back(item.title);
    return titles;
}

// The menu's delegate decides what matches and what may go; the items are
// read anew after a deletion, as the delegate changed them.
MenuTracking::Owner trackingOwner(NSMenu& menu) {
    MenuTracking::Owner owner;
    NSMenuDelegate* delegate = menu.delegate();
    owner.matching = [&menu, delegate](const std::string& filter) {
        return delegate ? delegate->menuItemsMatchingFilter(menu, filter) : std::vector<size_t>{};
    };
    owner.remove = [&menu, delegate](size_t index) {
        if (delegate) delegate->menuDeleteItem(menu, index);
        return titlesOf(menu);
    };
    return owner;
}

}  // namespace

std::vector<size_t> NSMenuDelegate::menuItemsMatchingFilter(NSMenu& menu, const std::string& filter) {
    std::vector<size_t> found;
    for (size_t i = 0; i < menu.items().size(); ++i)
        if (menu.items()[i].title.find(filter) != std::string::npos) found.push_back(i);
    return found;
}

Size NSMenu::size() const {
    if (!measured_) {
        const MenuMetrics metrics = currentPlatform().windowing().measureMenu(titlesOf(*this));
        measured_.emplace(metrics.size, metrics.rowHeight);
    }
    return measured_->first;
}

double NSMenu::rowHeight() const {
    size();
    return measured_->second;
}

void NSMenu::popUpContextMenu(NSMenu& menu, const NSEvent& event, const void* /*view*/, const void* /*font*/) {
    // The event's location lies in the window it names, counted from the
    // bottom; the menu is placed at that point on the screen, counted from the top.
    const std::optional<Rect> window = liveWindowFrame(event.windowNumber);
    PlatformIntegration& platform = currentPlatform();
    if (RequestTap* tap = platform.requestTap()) tap->menuRequested(menu, event, window);
    const Point origin = window ? window->origin : Point{0, 0};
    const Point topLeft{event.location.x + origin.x, mainScreenHeight() - (event.location.y + origin.y)};

    ClockService& clock = platform.clock();
    const CFRunLoopMode before = clock.runLoopMode();
    clock.setRunLoopMode(CFRunLoopMode::eventTracking);
    std::optional<size_t> index;
    if (const auto& placement = menu.screenPlacement()) {
        MenuTracking tracking(titlesOf(menu), trackingOwner(menu));
        platform.windowing().popUpTrackedMenu(menu.title(), tracking, placement->topLeft, placement->size);
        index = tracking.chosen();
    } else {
        index = platform.windowing().popUpMenu(menu.title(), titlesOf(menu), topLeft);
    }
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
