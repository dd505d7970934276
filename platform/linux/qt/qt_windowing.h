// The windowing service with Qt 6: the program's windows, the screens, the
// history pop-up and other menus, the tray icon and alerts. What differs
// between window systems under Qt (where a menu for another application's
// field goes, who has the keyboard, a bell without Qt) is asked of the
// window system through QtWindowSystemCalls, so that each can reuse this
// service, or replace it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QRect>

#include "platform/backend/menu_placement.h"
#include "platform/backend/windowing_service.h"

class QMenu;
class QScreen;
class QSystemTrayIcon;
class QWidget;

namespace vantorel::linux_desktop {

class QtWindowSystemCalls {
public:
    // Where the menu `request` asks for goes, in screen pixels, given what
    // it takes and the screens; nothing when this window system cannot
    // show it (the menu is dismissed).
    virtual std::optional<MenuPlacement> placeFieldMenu(const FieldMenuRequest& request, const MenuMetrics& metrics,
                                                        const std::vector<Rect>& screens,
                                                        const std::vector<double>& scales) = 0;
    // Qt's geometry for a window whose top left corner is at `topLeft` and
    // of `size`, both in screen pixels.
    virtual QRect windowGeometry(Point topLeft, Size size) = 0;
    // The window that has the keyboard (0: none known), to give it back later.
    virtual uint64_t keyboardFocus() = 0;
    virtual void giveKeyboardFocus(uint64_t window) = 0;
    // Without a Qt application: the bell, and the screen's size.
    virtual void ringBell() = 0;
    virtual std::optional<Size> screenSizeWithoutQt() = 0;

protected:
    ~QtWindowSystemCalls() = default;
};

class QtWindowing : public WindowingService {
public:
    QtWindowing(QtWindowSystemCalls& system, std::filesystem::path iconFile, std::function<void()> menuOpens);
    ~QtWindowing() override;

    std::unique_ptr<WindowImpl> createWindow(const Rect& frame) override;
    std::vector<Rect> screens() override;
    std::vector<double> screenScaleFactors() override;
    // What the pop-up of `items` takes, in logical pixels, and one row's height.
    MenuMetrics measureMenu(const std::vector<std::string>& items);
    void popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) override;
    void popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) override;
    std::optional<size_t> popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                    Point topLeft) override;
    void activate() override;
    void hide() override;
    void beep() override;
    void showPresence() override;
    void setPresenceMenu(std::vector<PresenceMenuItem> items) override;
    void setPresenceBadge(const std::string& label) override;
    std::optional<size_t> runAlert(const std::string& message, const std::string& informative,
                                   const std::vector<std::string>& buttons) override;

    void setSettingsWindow(QWidget* window) { settingsWindow_ = window; }
    void setTrayActions(std::function<void()> showSettings, std::function<void()> quit) {
        trayShowSettings_ = std::move(showSettings);
        trayQuit_ = std::move(quit);
    }

private:
    void showTrackedPopup(const std::string& title, MenuTracking& tracking, Point topLeft, Size size, MenuFocus focus);
    void rebuildTrayMenu();
    void showTrayBadge();

    QtWindowSystemCalls& system_;
    std::filesystem::path iconFile_;
    std::function<void()> menuOpens_;
    // The window that had the keyboard before we took it, to give it back.
    uint64_t focusBeforeActivation_ = 0;
    QWidget* settingsWindow_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<QMenu> trayMenu_;
    std::function<void()> trayShowSettings_, trayQuit_;
    std::vector<PresenceMenuItem> presenceMenu_;
    std::string presenceBadge_;
};

// Whether a Qt application (not only a core one) runs.
bool haveGui();
// Qt's screens, the primary first.
std::vector<QScreen*> orderedScreens();
// A screen's frame in the window system's pixels: its origin, its size scaled.
Rect pixelFrame(const QScreen& screen);
// The screen that holds `pixel`, else the first one.
QScreen* screenAt(Point pixel);

}  // namespace vantorel::linux_desktop
