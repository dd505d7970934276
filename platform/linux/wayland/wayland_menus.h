// The history menu on a Wayland desktop. The compositor alone knows where
// windows are and may place them: the served window's origin comes from it
// (a native client's accessibility extents count from its own surface), and
// the menu, a frameless window of ours, is moved there by it once mapped.
// Where no compositor channel answers, recording goes on and the menu opens
// where the compositor puts new windows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "atspi/toolkit_quirks.h"
#include "platform/backend/input_service.h"
#include "platform/backend/integration.h"
#include "platform/backend/windowing_service.h"
#include "wayland/window_locator.h"

namespace vantorel::linux_desktop::wayland {

// Where a field lies on the screen, from its extents and the window they
// count from: a native client's are in its surface, an XWayland client's on
// the screen already. None: the window is not known.
// `toolkit` says which corner of its surface they count from (see
// surface_offsets.h).
std::optional<Rect> fieldOnScreen(const Rect& extents, const std::optional<LocatedWindow>& window,
                                  Toolkit toolkit = Toolkit::other);

// The top left of a menu of `size` centred on `screen`.
Point centredOn(const Rect& screen, const Size& size);

class WaylandMenus {
public:
    using Log = std::function<void(const std::string&)>;
    explicit WaylandMenus(Log log);
    ~WaylandMenus();

    bool hasCapability(PlatformCapability capability);
    void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking);
    // Typed through the compositor's virtual keyboard, where wtype reaches one.
    bool postKeyStroke(const KeyStroke& stroke);

    // The window title each menu carries, the compositor's way to tell it
    // from the program's other windows.
    static std::string menuTitle();

    // This session's compositor channel, looked for once; none where no
    // locator knows the compositor (the log says why).
    WindowLocator* locator();

private:
    Log log_;
    bool looked_ = false;
    std::unique_ptr<WindowLocator> locator_;
    bool menusPrepared_ = false;
    bool toldUnplaced_ = false;
    std::optional<bool> canType_;
};

}  // namespace vantorel::linux_desktop::wayland
