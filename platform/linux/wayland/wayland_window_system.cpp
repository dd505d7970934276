#include "wayland/wayland_window_system.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "atspi/keystroke_monitor.h"
#include "qt/qt_windowing.h"
#include "wayland/gnome_extension.h"
#include "wayland/wayland_menus.h"

namespace vantorel::linux_desktop::wayland {

namespace {

// Qt's windowing as is, but for the menu under another application's field,
// which only the compositor can place.
class WaylandWindowing final : public QtWindowing {
public:
    WaylandWindowing(QtWindowSystemCalls& system, WindowSystemContext& context, WaylandMenus& menus)
        : QtWindowing(system, std::move(context.iconFile), context.menuOpens), menus_(menus) {}
    void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) override {
        menus_.popUpFieldMenu(request, tracking);
    }
    std::string setupNotice() override { return gnomeSetupNotice(); }

private:
    WaylandMenus& menus_;
};

class WaylandWindowSystem final : public WindowSystem, public InputService, private QtWindowSystemCalls {
public:
    explicit WaylandWindowSystem(WindowSystemContext context)
        : keys_(context.keys),
          menus_(context.log ? context.log : [](const std::string&) {}),
          windowing_(*this, context, menus_) {}

    // What the compositor lets a client do (wayland_menus.h).
    bool hasCapability(PlatformCapability capability) const override { return menus_.hasCapability(capability); }
    WindowingService& windowing() override { return windowing_; }
    InputService& input() override { return *this; }
    void setSettingsWindow(QWidget* window) override { windowing_.setSettingsWindow(window); }
    void setTrayActions(std::function<void()> showSettings, std::function<void()> quit) override {
        windowing_.setTrayActions(std::move(showSettings), std::move(quit));
    }

    std::optional<pid_t> activeProcess() override {
        WindowLocator* locator = menus_.locator();
        const auto focused = locator ? locator->focusedWindow() : std::nullopt;
        if (!focused) return std::nullopt;
        return focused->pid;
    }

    FrontResult bringProcessForward(pid_t pid, bool /*frontWindowOnly*/) override {
        // A client may not raise another's windows, and no compositor
        // channel read here does it for one.
        WindowLocator* locator = menus_.locator();
        if (locator && !locator->windowOf(pid)) return FrontResult::noSuchProcess;
        return FrontResult::noWindowManager;
    }

    // input: no synthetic pointer on Wayland; keys where wtype reaches a virtual keyboard.
    void postMouseEvent(const MouseEvent& /*event*/) override {}
    bool postKeyStroke(const KeyStroke& stroke) override { return menus_.postKeyStroke(stroke); }
    // A client learns where the pointer is only over its own windows.
    std::optional<Point> pointerLocation() override { return std::nullopt; }
    KeyListenerId addKeyListener(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler) override {
        return keys_.add(std::move(keys), std::move(handler));
    }
    void removeKeyListener(KeyListenerId listener) override { keys_.remove(listener); }

private:
    // The field menu is WaylandWindowing's; other menus open where the
    // compositor puts them, so no place asked for here is kept.
    std::optional<MenuPlacement> placeFieldMenu(const FieldMenuRequest& /*request*/, const MenuMetrics& /*metrics*/,
                                                const std::vector<Rect>& /*screens*/,
                                                const std::vector<double>& /*scales*/) override {
        return std::nullopt;
    }
    // The compositor's logical pixels are Qt's.
    QRect windowGeometry(Point topLeft, Size size) override {
        return QRect(int(topLeft.x), int(topLeft.y), int(size.width), int(size.height));
    }
    // A client cannot tell which window has the keyboard, nor hand it to another.
    uint64_t keyboardFocus() override { return 0; }
    void giveKeyboardFocus(uint64_t /*window*/) override {}
    // Without a toolkit there is no display connection to ring or measure.
    void ringBell() override {}
    std::optional<Size> screenSizeWithoutQt() override { return std::nullopt; }

    KeystrokeMonitor& keys_;
    mutable WaylandMenus menus_;
    WaylandWindowing windowing_;
};

bool set(const char* value) { return value && *value; }

}  // namespace

SessionEnvironment sessionEnvironment() {
    return {std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"), std::getenv("QT_QPA_PLATFORM")};
}

bool servesSession(const SessionEnvironment& environment) {
    if (!set(environment.waylandDisplay)) return false;
    if (set(environment.sessionType) && std::string_view(environment.sessionType) == "x11") return false;
    // Asked to show its windows through XWayland, the program is an X11 client.
    if (set(environment.qtPlatform) && std::string_view(environment.qtPlatform).substr(0, 3) == "xcb") return false;
    return true;
}

bool prepareWindowSystem(std::string* error) {
    if (!servesSession(sessionEnvironment())) {
        if (error) *error = "not a Wayland session";
        return false;
    }
    return true;
}

std::unique_ptr<WindowSystem> createWindowSystem(WindowSystemContext context) {
    return std::make_unique<WaylandWindowSystem>(std::move(context));
}

}  // namespace vantorel::linux_desktop::wayland
