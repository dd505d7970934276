// Menus popped up by the program, and the events that place them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

protected:
    ~NSMenuDelegate() = default;
};

struct NSMenuItem {
    std::string title;
    std::string action;
    std::string keyEquivalent;
    NSMenuItemTarget* target = nullptr;
    int64_t tag = 0;

    NSMenuItem(std::string title_, std::string action_, std::string keyEquivalent_)
        : title(std::move(title_)), action(std::move(action_)), keyEquivalent(std::move(keyEquivalent_)) {}
    void setTarget(NSMenuItemTarget* t) { target = t; }
    void setTag(int64_t t) { tag = t; }
};

class NSMenu {
public:
    explicit NSMenu(std::string title) : title_(std::move(title)) {}
    const std::string& title() const { return title_; }
    void setDelegate(NSMenuDelegate* delegate) { delegate_ = delegate; }
    NSMenuDelegate* delegate() const { return delegate_; }
    void addItem(NSMenuItem item) { items_.push_back(std::move(item)); }
    const std::vector<NSMenuItem>& items() const { return items_; }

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
