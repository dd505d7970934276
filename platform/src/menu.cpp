#include "platform/menu.h"

#include <functional>
#include <optional>

#include "platform/backend/integration.h"
#include "platform/backend/menu_placement.h"
#include "screen_coordinates.h"

namespace vantorel {

namespace {

std::vector<std::string> titlesOf(const NSMenu& menu) {
    std::vector<std::string> titles;
    titles.reserve(menu.items().size());
    for (const NSMenuItem& item : menu.items()) titles.push_back(item.title);
    return titles;
}

// The items of a menu that filters as the user types. A delegate that
// filters the menu itself sets its items for each filter; for any other the
// items the menu opened with are filtered as they are. Either way the
// menu's items are the rows shown, so the row chosen is the item chosen.
class TrackedItems {
public:
    explicit TrackedItems(NSMenu& menu) : menu_(menu), delegate_(menu.delegate()) {}

    MenuTracking::Owner owner() {
        MenuTracking::Owner owner;
        owner.matching = [this](const std::string& filter, std::vector<MenuTracking::Item>& shown) {
            const size_t count = match(filter);
            for (const NSMenuItem& item : menu_.items()) {
                if (shown.size() == MenuTracking::kRowsShown) break;
                shown.push_back({item.title, item.tag});
            }
            return count;
        };
        owner.remove = [this](size_t row) {
            const size_t before = menu_.items().size();
            if (delegate_ && row < before) delegate_->menuDeleteItem(menu_, row);
            if (menu_.items().size() >= before) return false;
            if (!filtersItself_ && row < shownFromOpening_.size()) {
                opening_.erase(opening_.begin() + static_cast<std::ptrdiff_t>(shownFromOpening_[row]));
                shownFromOpening_.clear();
            }
            return true;
        };
        return owner;
    }

private:
    size_t match(const std::string& filter) {
        if (delegate_ && !opened_) {
            // Asked once: a delegate filters for the whole time the menu is up, or never.
            const std::optional<size_t> count =
                delegate_->menuItemsMatchingFilter(menu_, filter, MenuTracking::kRowsShown);
            filtersItself_ = count.has_value();
            if (count) {
                opened_ = true;
                return *count;
            }
        } else if (filtersItself_) {
            return delegate_->menuItemsMatchingFilter(menu_, filter, MenuTracking::kRowsShown).value_or(0);
        }
        if (!opened_) opening_ = menu_.items();
        opened_ = true;
        shownFromOpening_.clear();
        std::vector<NSMenuItem> kept;
        for (size_t i = 0; i < opening_.size(); ++i)
            if (filter.empty() || opening_[i].title.find(filter) != std::string::npos) {
                shownFromOpening_.push_back(i);
                kept.push_back(opening_[i]);
            }
        menu_.items() = std::move(kept);
        return shownFromOpening_.size();
    }

    NSMenu& menu_;
    NSMenuDelegate* delegate_;
    bool opened_ = false;
    bool filtersItself_ = false;
    std::vector<NSMenuItem> opening_;      // the items the menu opened with, when the menu filters them
    std::vector<size_t> shownFromOpening_;  // which of them are the items now
};

// Shows the menu with `show` while the run loop tracks, then tells the
// delegate it closed and has the chosen item act: `show` answers the index
// of the item chosen.
template <typename Show>
void runMenu(NSMenu& menu, Show&& show) {
    ClockService& clock = currentPlatform().clock();
    const LoopMode before = clock.loopMode();
    clock.setLoopMode(LoopMode::menuTracking);
    const std::optional<size_t> index = show();
    // Copied: the callbacks may replace the menu.
    std::optional<NSMenuItem> chosen;
    if (index && *index < menu.items().size()) chosen = menu.items()[*index];
    if (NSMenuDelegate* delegate = menu.delegate()) delegate->menuDidClose(menu);
    if (chosen && chosen->target) chosen->target->performMenuAction(chosen->action, *chosen);
    clock.setLoopMode(before);
}

std::optional<size_t> showTracked(NSMenu& menu, const std::function<void(MenuTracking&)>& show) {
    TrackedItems items(menu);
    MenuTracking tracking(items.owner());
    show(tracking);
    return tracking.chosen();
}

// The menu as a backend that reports requests takes it.
RequestedMenu requestedMenu(const NSMenu& menu) {
    RequestedMenu requested{menu.title(), {}};
    for (const NSMenuItem& item : menu.items())
        requested.items.push_back({item.title, item.action, item.keyEquivalent, item.target, item.tag,
                                   item.state == NSControlStateValueOn});
    return requested;
}

}  // namespace

void NSMenu::popUpContextMenu(NSMenu& menu, const NSEvent& event, const void* /*view*/, const void* /*font*/) {
    // The event's location lies in the window it names, counted from the
    // bottom; the menu is placed at that point on the screen, counted from the top.
    const std::optional<Rect> window = liveWindowFrame(event.windowNumber);
    PlatformIntegration& platform = currentPlatform();
    if (RequestTap* tap = platform.requestTap()) tap->menuRequested(requestedMenu(menu), window);
    const Point origin = window ? window->origin : Point{0, 0};
    const Point topLeft = flipped(Point{event.location.x + origin.x, event.location.y + origin.y}, mainScreenHeight());
    runMenu(menu, [&]() -> std::optional<size_t> {
        if (const auto& placement = menu.screenPlacement())
            return showTracked(menu, [&](MenuTracking& tracking) {
                platform.windowing().popUpTrackedMenu(menu.title(), tracking, placement->topLeft, placement->size);
            });
        return platform.windowing().popUpMenu(menu.title(), titlesOf(menu), topLeft);
    });
}

void NSMenu::popUpMenuForField(NSMenu& menu, const FieldRequest& request) {
    PlatformIntegration& platform = currentPlatform();
    if (RequestTap* tap = platform.requestTap())
        tap->fieldMenuRequested(requestedMenu(menu),
                                FieldMenuPosition{request.x, request.y, request.searchBoxTop, request.fieldFrame});
    // The field as the request gives it: its left and top edge, its bottom
    // edge kMenuFieldGap above y; its width only the frame tells. The
    // accessibility coordinates are the backends' screen coordinates already.
    Rect field{{double(request.x), double(request.searchBoxTop)},
               {0, double(request.y) - kMenuFieldGap - double(request.searchBoxTop)}};
    if (const std::optional<Rect>& f = request.fieldFrame)
        if (int32_t(f->origin.x) == request.x && int32_t(f->origin.y) == request.searchBoxTop &&
            int32_t(f->origin.y + f->size.height + kMenuFieldGap) == request.y)
            field = *f;
    // Some applications hide a field the moment it loses the keyboard: the
    // menu leaves it there wherever the desktop can hear the menu's keys
    // another way, and takes the keyboard where it cannot.
    const FieldMenuRequest shown{menu.title(), FieldOnScreen{field, std::nullopt}, MenuFocus::leavesFieldFocused};
    runMenu(menu, [&] {
        return showTracked(menu, [&](MenuTracking& tracking) { platform.windowing().popUpFieldMenu(shown, tracking); });
    });
}

NSEvent NSEvent::mouseEventWithType(NSEventType type, Point location, uint64_t modifierFlags, double timestamp,
                                    int64_t windowNumber, const void* /*context*/, int64_t eventNumber,
                                    int64_t clickCount, float pressure) {
    return NSEvent{type, location, modifierFlags, timestamp, windowNumber, eventNumber, clickCount, pressure};
}

}  // namespace vantorel
