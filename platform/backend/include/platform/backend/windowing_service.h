// The windowing service a backend provides: the program's own windows and
// menus, the screens, the program's activation. Every point and frame here
// is in screen coordinates with the origin at the top left of the main
// screen; the facade alone speaks of flipped points and window numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/backend/menu_tracking.h"
#include "platform/geometry.h"

namespace vantorel {

struct PresenceMenuItem {
    std::string title;
    bool checked = false;
    std::function<void()> action;
};

// What a menu takes on the screen, in its points, and one row's height.
struct MenuMetrics {
    Size size;
    double rowHeight = 0;
};

// Where the field a menu serves lies: on a screen, in screen pixels from the
// top left of the main screen...
struct FieldOnScreen {
    Rect rect;
    // The screen it is on (an index into screens()); none: the one the
    // placement rules find for `rect`.
    std::optional<size_t> screen;
};
// ...or inside the surface of one of its application's windows, for a
// window system that gives no screen coordinates: `window` is the backend's
// own name for that window, `rect` in the pixels of its surface.
struct FieldInSurface {
    uint64_t window = 0;
    Rect rect;
};

// Whether the menu takes the keyboard from the field it serves. Some
// applications hide the field the moment it loses the focus; a menu that
// leaves it there hears the user's keys another way. A service that cannot
// hear them so takes the keyboard after all.
enum class MenuFocus { takesKeyboard, leavesFieldFocused };

// A menu that filters as the user types, for a field of another
// application's: the service decides where it goes (below the field or
// above, inside the screen's edges, at the screen's scale).
struct FieldMenuRequest {
    std::string title;
    std::variant<FieldOnScreen, FieldInSurface> field;
    MenuFocus focus = MenuFocus::takesKeyboard;
};

// A window of the program's, as the backend keeps it; destroying it
// destroys the window.
class WindowImpl {
public:
    virtual ~WindowImpl() = default;
    // Shows the window in front of the program's other windows.
    virtual void orderFront() = 0;
    virtual bool isVisible() const = 0;
};

class WindowingService {
public:
    virtual ~WindowingService() = default;
    virtual std::unique_ptr<WindowImpl> createWindow(const Rect& frame) = 0;
    // What the window system needs of the user before it can place the
    // menus under the fields, in a sentence; empty when nothing.
    virtual std::string setupNotice() { return {}; }
    // Every screen's frame, the main one first.
    virtual std::vector<Rect> screens() = 0;
    // Shows a menu of `items` with its top left corner at `topLeft` and
    // returns once it has closed: the index of the item chosen, or nothing.
    // The caller has put the run loop in its tracking mode meanwhile.
    virtual std::optional<size_t> popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                            Point topLeft) = 0;
    // Each screen's scale (pixels per point), in the order of screens().
    virtual std::vector<double> screenScaleFactors() { return {}; }
    // Shows the menu `request` asks for, placed by the service (a service
    // that places menus on the screen itself follows menu_placement.h),
    // feeding the user's keys into `tracking` until it closes. The caller
    // has put the run loop in its tracking mode meanwhile.
    virtual void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) = 0;
    // Shows a menu that filters as the user types (see MenuTracking) with
    // its top left corner at `topLeft` and of `size` (the pixels of the
    // screen it is on), feeding the user's keys into `tracking` until it
    // closes. The caller has put the run loop in its tracking mode meanwhile.
    virtual void popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) = 0;
    // Makes the program the active one, even while another one is.
    virtual void activate() = 0;
    // Gives the keyboard back to the application active before.
    virtual void hide() = 0;
    virtual void beep() = 0;
    // An icon with the program's menu, for the rest of its life.
    virtual void showPresence() = 0;
    // The program's entries of that menu, and a short text on the icon
    // (empty: none); kept for an icon shown later.
    virtual void setPresenceMenu(std::vector<PresenceMenuItem> items) = 0;
    virtual void setPresenceBadge(const std::string& label) = 0;
    // Asks the user in a window of its own; the index of the button
    // pressed, or nothing when the window closed without one.
    virtual std::optional<size_t> runAlert(const std::string& message, const std::string& informative,
                                           const std::vector<std::string>& buttons) = 0;
};

}  // namespace vantorel
