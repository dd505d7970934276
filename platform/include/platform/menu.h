// Menus popped up by the program, and the events that place them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value.h"

namespace vantorel {

class NSMenu;
struct NSMenuItem;

// Receives an item's action: the selector names it, as in "chooseHistory:".
class NSMenuItemTarget {
public:
    virtual void performMenuAction(std::string_view selector, const NSMenuItem& sender) = 0;

protected:
    ~NSMenuItemTarget() = default;
};

class NSMenuDelegate {
public:
    virtual void menuDidClose(NSMenu& menu) = 0;
    // While a menu for a field (NSMenu::popUpMenuForField), or one placed on
    // the screen (NSMenu::setScreenPlacement), is up,
    // the user types to narrow it. A delegate that filters the menu itself
    // sets the menu's items to the first `limit` of the items that match
    // `filter` (all of them for an empty one, as when the menu opens), in
    // order, and answers how many match in all: a long menu then holds only
    // the items it shows. Nothing, as by default: the menu keeps the items it
    // opened with whose titles hold `filter` as it is.
    virtual std::optional<size_t> menuItemsMatchingFilter(NSMenu& /*menu*/, const std::string& /*filter*/,
                                                          size_t /*limit*/) {
        return std::nullopt;
    }
    // Shift+Delete on the item at `index` of such a menu: a delegate that
    // lets it go removes it (NSMenu::removeItemAtIndex); the menu stays up
    // and shows the items left. By default nothing is deleted.
    virtual void menuDeleteItem(NSMenu& /*menu*/, size_t /*index*/) {}

protected:
    ~NSMenuDelegate() = default;
};

struct NSMenuItem {
    std::string title;
    std::string action;
    std::string keyEquivalent;
    NSMenuItemTarget* target = nullptr;
    int64_t tag = 0;
    int state = 0;  // NSControlStateValueOn: shown checked

    NSMenuItem(std::string title_, std::string action_, std::string keyEquivalent_)
        : title(std::move(title_)), action(std::move(action_)), keyEquivalent(std::move(keyEquivalent_)) {}
    void setTarget(NSMenuItemTarget* t) { target = t; }
    void setTag(int64_t t) { tag = t; }
    void setState(int s) { state = s; }
};

inline constexpr int NSControlStateValueOff = 0;
inline constexpr int NSControlStateValueOn = 1;

class NSMenu {
public:
    explicit NSMenu(std::string title) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    void setDelegate(NSMenuDelegate* delegate) { delegate_ = delegate; }
    NSMenuDelegate* delegate() const { return delegate_; }
    void addItem(NSMenuItem item) { items_.push_back(std::move(item)); }
    void removeItemAtIndex(size_t index) {
        if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    const std::vector<NSMenuItem>& items() const { return items_; }
    std::vector<NSMenuItem>& items() { return items_; }

    // Where a program that places its menus itself wants this one: its top
    // left corner and its size, in accessibility coordinates (origin at the
    // top left of the main screen, y down; the pixels of the screen it goes
    // on). A menu so placed pops up there, whatever its event says, scrolls
    // when its items need more room, and filters as the user types.
    struct ScreenPlacement {
        Point topLeft;
        Size size;
    };
    void setScreenPlacement(std::optional<ScreenPlacement> placement) { placement_ = placement; }
    const std::optional<ScreenPlacement>& screenPlacement() const { return placement_; }

    // A menu for a field of another application's, as the program asks for
    // it, in accessibility coordinates (origin at the top left of the main
    // screen, y down): x the field's left edge, y the point 2 below its
    // bottom edge, searchBoxTop its top edge; and the field's frame where the
    // program knows it (it gives the width; one that disagrees with the
    // three is ignored).
    struct FieldRequest {
        int32_t x = 0;
        int32_t y = 0;
        int32_t searchBoxTop = 0;
        std::optional<Rect> fieldFrame;
    };
    // Pops `menu` up for the field: the platform places it, below the field
    // or above it where there is no room below, on the field's screen and at
    // its scale. It scrolls when its items need more room, and filters as the
    // user types. Returns, as popUpContextMenu does, when it has closed.
    static void popUpMenuForField(NSMenu& menu, const FieldRequest& request);

    // Pops `menu` up as a context menu for `event` and returns when it has
    // closed. Meanwhile the run loop is in its tracking mode. As the menu
    // closes, its delegate hears menuDidClose and then, for a choice, the
    // chosen item's target performs its action.
    static void popUpContextMenu(NSMenu& menu, const struct NSEvent& event, const void* view = nullptr,
                                 const void* font = nullptr);

private:
    std::string title_;
    NSMenuDelegate* delegate_ = nullptr;
    std::vector<NSMenuItem> items_;
    std::optional<ScreenPlacement> placement_;
};

enum class NSEventType { leftMouseDown = 1 };

struct NSEvent {
    NSEventType type = NSEventType::leftMouseDown;
    Point location;  // in the coordinates of the window named by windowNumber
    uint64_t modifierFlags = 0;
    double timestamp = 0;
    int64_t windowNumber = 0;
    int64_t eventNumber = 0;
    int64_t clickCount = 0;
    float pressure = 0;

    static NSEvent mouseEventWithType(NSEventType type, Point location, uint64_t modifierFlags, double timestamp,
                                      int64_t windowNumber, const void* context, int64_t eventNumber,
                                      int64_t clickCount, float pressure);
};

}  // namespace vantorel
