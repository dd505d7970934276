// The windowing service a backend provides: the program's own windows and
// menus, the screens, the program's activation. Every point and frame here
// is in screen coordinates with the origin at the top left of the main
// screen; the facade alone speaks of flipped points and window numbers.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace vantorel {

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
    // Every screen's frame, the main one first.
    virtual std::vector<Rect> screens() = 0;
    // Shows a menu of `items` with its top left corner at `topLeft` and
    // returns once it has closed: the index of the item chosen, or nothing.
    // The caller has put the run loop in its tracking mode meanwhile.
    virtual std::optional<size_t> popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                            Point topLeft) = 0;
    // Makes the program the active one, even while another one is.
    virtual void activate() = 0;
    // Gives the keyboard back to the application active before.
    virtual void hide() = 0;
    virtual void beep() = 0;
    // An icon with the program's menu, for the rest of its life.
    virtual void showPresence() = 0;
};

}  // namespace vantorel
