#include "x11/x11_window_system.h"

#include <QScreen>

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "atspi/keystroke_monitor.h"
#include "platform/utf16.h"
#include "qt/qt_windowing.h"
#include "x11/x11_display.h"
#include "x11/x11_keyboard.h"
#include "x11/x11_raw_keys.h"

namespace vantorel::linux_desktop::x11 {

namespace {

class X11WindowSystem final : public WindowSystem, public InputService, private QtWindowSystemCalls {
public:
    explicit X11WindowSystem(WindowSystemContext context)
        : keys_(context.keys), windowing_(*this, std::move(context.iconFile), std::move(context.menuOpens)) {}

    // Windows and menus go where they are asked, and report where they
    // are; XTEST types keys; the registry hears them; Qt shows the tray icon.
    bool hasCapability(PlatformCapability capability) const override {
        switch (capability) {
            case PlatformCapability::placeWindowAtScreenPoint:
            case PlatformCapability::windowScreenOrigin:
            case PlatformCapability::syntheticKeys:
            case PlatformCapability::keyListening:
            case PlatformCapability::tray:
                return true;
        }
        return false;
    }
    WindowingService& windowing() override { return windowing_; }
    InputService& input() override { return *this; }
    void setSettingsWindow(QWidget* window) override { windowing_.setSettingsWindow(window); }
    void setTrayActions(std::function<void()> showSettings, std::function<void()> quit) override {
        windowing_.setTrayActions(std::move(showSettings), std::move(quit));
    }

    std::optional<pid_t> activeProcess() override { return x11::activeProcess(); }

    FrontResult bringProcessForward(pid_t pid, bool frontWindowOnly) override {
        const auto windows = windowsOfProcess(pid);
        if (windows.empty()) return FrontResult::noSuchProcess;
        // Only a window manager can raise and activate another program's window.
        if (!windowManagerAnswers()) return FrontResult::noWindowManager;
        if (frontWindowOnly) return requestActivation(windows.back()) ? FrontResult::ok : FrontResult::noSuchProcess;
        for (unsigned long w : windows)
            if (!requestActivation(w)) return FrontResult::noSuchProcess;
        return FrontResult::ok;
    }

    // input
    void postMouseEvent(const MouseEvent& event) override {
        const MouseEvent::Modifiers& held = event.modifiers;
        const std::pair<bool, Modifier> modifiers[] = {
            {held.shift, Modifier::shift}, {held.control, Modifier::control}, {held.alt, Modifier::alt},
            {held.super, Modifier::super}};
        movePointer(static_cast<int>(event.location.x), static_cast<int>(event.location.y));
        const bool down = event.kind == MouseEvent::Kind::press;
        if (!down && event.kind != MouseEvent::Kind::release) return;
        const Button button = event.button == MouseEvent::Button::right    ? Button::right
                              : event.button == MouseEvent::Button::middle ? Button::middle
                                                                           : Button::left;
        // X carries modifiers as keys held during the press; the click count is
        // the receiver's to work out from timing, so it has no place here.
        if (down) {
            for (const auto& [on, modifier] : modifiers)
                if (on) pressModifier(modifier, true);
            pressButton(button, true);
            // Let go at once: the release carries no modifiers.
            for (const auto& [on, modifier] : modifiers)
                if (on) pressModifier(modifier, false);
        } else {
            pressButton(button, false);
        }
    }

    bool postKeyStroke(const KeyStroke& stroke) override {
        if (!stroke.text.empty()) {
            const std::u16string utf16 = toUTF16(stroke.text);
            std::u32string text;
            for (size_t i = 0; i < utf16.size(); ++i) {
                char32_t c = utf16[i];
                if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size())
                    c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
                text.push_back(c);
            }
            return typeText(text);
        }
        // The desktop's shortcut modifier is Control.
        return stroke.key != 0 && pressKey(stroke.key, stroke.shortcut);
    }

    std::optional<Point> pointerLocation() override {
        auto p = x11::pointerLocation();
        if (!p) return std::nullopt;
        return Point{double(p->x), double(p->y)};
    }

    // The registry hears the keys of every toolkit but GTK 4; a GTK 4
    // application's keys are heard from the X server while it has the
    // keyboard, and only then.
    KeyListenerId addKeyListener(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler) override {
        const KeyListenerId registry = keys_.add(keys, handler);
        const KeyListenerId id = nextListener_++;
        const std::optional<pid_t> holder = focusedProcess();
        const bool raw = holder && processRunsGtk4(*holder) && rawKeys_.add(id, keys, handler);
        if (registry == 0 && !raw) return 0;
        listeners_[id] = registry;
        return id;
    }
    void removeKeyListener(KeyListenerId listener) override {
        const auto it = listeners_.find(listener);
        if (it == listeners_.end()) return;
        if (it->second != 0) keys_.remove(it->second);
        rawKeys_.remove(listener);
        listeners_.erase(it);
    }

private:
    // On X11 the field is on the screen: the shared rules place the menu.
    std::optional<MenuPlacement> placeFieldMenu(const FieldMenuRequest& request, const MenuMetrics& metrics,
                                                const std::vector<Rect>& screens,
                                                const std::vector<double>& scales) override {
        const auto* onScreen = std::get_if<FieldOnScreen>(&request.field);
        if (!onScreen) return std::nullopt;
        return placeMenu(onScreen->rect, metrics.size, metrics.rowHeight, screenGeometry(screens, scales),
                         onScreen->screen);
    }

    // Accessibility coordinates are the X server's pixels; Qt places a
    // window on a scaled screen in that screen's points.
    QRect windowGeometry(Point topLeft, Size size) override {
        QScreen* screen = screenAt(topLeft);
        const double scale = screen ? screen->devicePixelRatio() : 1.0;
        const QPoint origin = screen ? screen->geometry().topLeft() : QPoint(0, 0);
        return QRect(static_cast<int>(origin.x() + (topLeft.x - origin.x()) / scale),
                     static_cast<int>(origin.y() + (topLeft.y - origin.y()) / scale),
                     static_cast<int>(size.width / scale), static_cast<int>(size.height / scale));
    }

    uint64_t keyboardFocus() override { return inputFocus(); }
    void giveKeyboardFocus(uint64_t window) override {
        // Only a keyboard the program holds, or one left nowhere, goes back: a
        // menu that left the field focused took nothing, and where the user
        // moved the keyboard meanwhile it stays.
        const std::optional<pid_t> holder = focusedProcess();
        if (!holder || *holder == getpid()) giveInputFocus(static_cast<unsigned long>(window));
    }
    void ringBell() override { x11::ringBell(); }
    std::optional<Size> screenSizeWithoutQt() override {
        int width = 0, height = 0;
        if (!screenSize(width, height)) return std::nullopt;
        return Size{double(width), double(height)};
    }

    KeystrokeMonitor& keys_;
    RawKeys rawKeys_;
    // Each listener handed out, with the registry's own listener (0: none) behind it.
    std::map<KeyListenerId, KeyListenerId> listeners_;
    KeyListenerId nextListener_ = 1;
    QtWindowing windowing_;
};

}  // namespace

bool prepareWindowSystem(std::string* error) {
    if (!std::getenv("DISPLAY")) {
        if (error) *error = "no X11 display (DISPLAY is not set)";
        return false;
    }
    allowThreads();
    return true;
}

std::unique_ptr<WindowSystem> createWindowSystem(WindowSystemContext context) {
    return std::make_unique<X11WindowSystem>(std::move(context));
}

}  // namespace vantorel::linux_desktop::x11
