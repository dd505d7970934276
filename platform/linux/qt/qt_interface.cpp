// The program's own windows, menus and activation, through Qt 6 on X11.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QFontMetrics>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "platform/linux/linux_desktop.h"
#include "atspi/atspi_element.h"
#include "qt/history_popup.h"
#include "platform/backend/menu_placement.h"
#include "platform/utf16.h"
#include "x11/x11_display.h"
#include "x11/x11_keyboard.h"

namespace vantorel::linux_desktop {

namespace {

bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

constexpr size_t kMenuItemsShown = 300;
constexpr int kMenuItemWidth = 600;  // pixels

// An entry as a menu shows it: '&' would be taken for a mnemonic and a tab
// for the start of a shortcut text.
QString menuTitle(const std::string& entry) {
    QString title = QString::fromStdString(entry);
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    // One line each: tabs, line breaks and other controls show as blanks.
    for (QChar& c : title)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return title;
}

}  // namespace

// A bare window of the program's: nothing here shows one (the settings
// window comes from the interface file), so it stays off the screen.
class BareWindow : public WindowImpl {
public:
    void orderFront() override {}
    bool isVisible() const override { return false; }
};

std::unique_ptr<WindowImpl> LinuxDesktop::createWindow(const Rect& /*frame*/) {
    return std::make_unique<BareWindow>();
}

// X11: windows and menus go where they are asked, and report where they
// are; XTEST types keys; the registry hears them; Qt shows the tray icon.
bool LinuxDesktop::hasCapability(PlatformCapability capability) const {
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

namespace {

// The screens, the primary first.
std::vector<QScreen*> orderedScreens() {
    std::vector<QScreen*> ordered;
    if (!haveGui()) return ordered;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) ordered.push_back(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s && s != primary) ordered.push_back(s);
    return ordered;
}

// Accessibility coordinates are the X server's pixels. Qt counts a scaled
// screen in its own points from the same top left corner, so a screen's
// pixel frame is its origin with its size scaled.
Rect pixelFrame(const QScreen& screen) {
    const QRect g = screen.geometry();
    const double scale = screen.devicePixelRatio();
    return Rect{{double(g.x()), double(g.y())}, {g.width() * scale, g.height() * scale}};
}

QScreen* screenAt(Point pixel) {
    QScreen* best = nullptr;
    for (QScreen* s : orderedScreens()) {
        const Rect f = pixelFrame(*s);
        if (pixel.x >= f.origin.x && pixel.x < f.origin.x + f.size.width && pixel.y >= f.origin.y &&
            pixel.y < f.origin.y + f.size.height)
            return s;
        if (!best) best = s;
    }
    return best;
}

void showTrackedPopup(const std::string& title, MenuTracking& tracking, Point topLeft, Size size, MenuFocus focus);

}  // namespace

std::vector<double> LinuxDesktop::screenScaleFactors() {
    std::vector<double> scales;
    for (QScreen* s : orderedScreens()) scales.push_back(s->devicePixelRatio());
    return scales;
}

MenuMetrics LinuxDesktop::measureMenu(const std::vector<std::string>& items) {
    if (!haveGui()) return {};
    int rowHeight = 0;
    const QSize size = HistoryPopup::wantedSize(items, &rowHeight);
    return MenuMetrics{{double(size.width()), double(size.height())}, double(rowHeight)};
}

void LinuxDesktop::popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) {
    // On X11 the field is on the screen: the shared rules place the menu.
    const auto* onScreen = std::get_if<FieldOnScreen>(&request.field);
    if (!onScreen || !haveGui()) {
        ReadCacheScope::endEarly();
        return tracking.dismiss();
    }
    const std::vector<size_t> rows = tracking.rows();
    std::vector<std::string> titles;
    titles.reserve(rows.size());
    for (size_t row : rows) titles.push_back(tracking.title(row));
    const MenuMetrics metrics = measureMenu(titles);
    const MenuPlacement placement = placeMenu(onScreen->rect, metrics.size, metrics.rowHeight,
                                              screenGeometry(screens(), screenScaleFactors()), onScreen->screen);
    showTrackedPopup(request.title, tracking, placement.topLeft, placement.size, request.focus);
}

void LinuxDesktop::popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) {
    showTrackedPopup(title, tracking, topLeft, size, MenuFocus::takesKeyboard);
}

namespace {

void showTrackedPopup(const std::string& title, MenuTracking& tracking, Point topLeft, Size size, MenuFocus focus) {
    ReadCacheScope::endEarly();
    if (!haveGui()) return tracking.dismiss();
    QScreen* screen = screenAt(topLeft);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint(0, 0);
    const QRect geometry(static_cast<int>(origin.x() + (topLeft.x - origin.x()) / scale),
                         static_cast<int>(origin.y() + (topLeft.y - origin.y()) / scale),
                         static_cast<int>(size.width / scale), static_cast<int>(size.height / scale));
    HistoryPopup popup(title, tracking);
    popup.exec(geometry, focus);
}

}  // namespace

bool LinuxDesktop::postKeyStroke(const KeyStroke& stroke) {
    if (!stroke.text.empty()) {
        const std::u16string utf16 = toUTF16(stroke.text);
        std::u32string text;
        for (size_t i = 0; i < utf16.size(); ++i) {
            char32_t c = utf16[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size())
                c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
            text.push_back(c);
        }
        return x11::typeText(text);
    }
    // The desktop's shortcut modifier is Control.
    return stroke.key != 0 && x11::pressKey(stroke.key, stroke.shortcut);
}

std::vector<Rect> LinuxDesktop::screens() {
    std::vector<Rect> frames;
    for (QScreen* s : orderedScreens()) frames.push_back(pixelFrame(*s));
    int width = 0, height = 0;
    if (frames.empty() && x11::screenSize(width, height) && width > 0)
        frames.push_back(Rect{{0, 0}, {double(width), double(height)}});
    return frames;
}

std::optional<size_t> LinuxDesktop::popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                              Point topLeft) {
    // What was read before the menu may be stale once the user has chosen.
    ReadCacheScope::endEarly();
    if (!haveGui()) return std::nullopt;
    QMenu popup;
    popup.setObjectName(QString::fromStdString(title));
    // A menu taller than the screen scrolls; a history of thousands shows
    // its newest entries, each on one line of bounded width. The entry
    // written back is the whole text all the same.
    popup.setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
    const QFontMetrics metrics(popup.font());
    const size_t shown = std::min(items.size(), kMenuItemsShown);
    for (size_t i = 0; i < shown; ++i) {
        const QString text = metrics.elidedText(menuTitle(items[i]), Qt::ElideMiddle, kMenuItemWidth);
        QAction* action = popup.addAction(text);
        action->setData(static_cast<qulonglong>(i));
    }
    if (shown < items.size())
        popup.addAction(QStringLiteral("… %1 older searches").arg(items.size() - shown))->setEnabled(false);
    QAction* picked = popup.exec(QPoint(static_cast<int>(topLeft.x), static_cast<int>(topLeft.y)));
    if (!picked) return std::nullopt;
    return static_cast<size_t>(picked->data().toULongLong());
}

void LinuxDesktop::activate() {
    focusBeforeActivation_ = x11::inputFocus();
    if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->activateWindow();
}

void LinuxDesktop::showPresence() {
    if (tray_ || !haveGui()) return;
    const auto icon = defaultResourceDir() / "vantorel.svg";
    tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QString::fromStdString(icon.string())));
    tray_->setToolTip(QStringLiteral("Vantorel"));
    trayMenu_ = std::make_unique<QMenu>();
    rebuildTrayMenu();
    tray_->setContextMenu(trayMenu_.get());
    showTrayBadge();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && trayShowSettings_) trayShowSettings_();
    });
    tray_->show();
}

void LinuxDesktop::rebuildTrayMenu() {
    if (!trayMenu_) return;
    trayMenu_->clear();
    for (const PresenceMenuItem& item : presenceMenu_) {
        QAction* action = trayMenu_->addAction(QString::fromStdString(item.title));
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        // Queued: the action may replace these entries, the one clicked included.
        QObject::connect(action, &QAction::triggered, trayMenu_.get(), [run = item.action] {
            if (run) QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
        });
    }
    if (!presenceMenu_.empty()) trayMenu_->addSeparator();
    QObject::connect(trayMenu_->addAction(QStringLiteral("Settings…")), &QAction::triggered, [this] {
        if (trayShowSettings_) trayShowSettings_();
    });
    QObject::connect(trayMenu_->addAction(QStringLiteral("Quit")), &QAction::triggered, [this] {
        if (trayQuit_) trayQuit_();
    });
}

void LinuxDesktop::showTrayBadge() {
    if (!tray_) return;
    const QIcon icon(QString::fromStdString((defaultResourceDir() / "vantorel.svg").string()));
    // A badge (recording paused) shows as the icon drawn disabled, and in words.
    tray_->setIcon(presenceBadge_.empty() ? icon : QIcon(icon.pixmap(QSize(64, 64), QIcon::Disabled)));
    tray_->setToolTip(presenceBadge_.empty() ? QStringLiteral("Vantorel")
                                             : QStringLiteral("Vantorel — %1").arg(QString::fromStdString(presenceBadge_)));
}

void LinuxDesktop::setPresenceMenu(std::vector<PresenceMenuItem> items) {
    presenceMenu_ = std::move(items);
    rebuildTrayMenu();
}

void LinuxDesktop::setPresenceBadge(const std::string& label) {
    presenceBadge_ = label;
    showTrayBadge();
}

std::optional<size_t> LinuxDesktop::runAlert(const std::string& message, const std::string& informative,
                                             const std::vector<std::string>& buttons) {
    if (!haveGui()) return std::nullopt;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(message), QString::fromStdString(message),
                    QMessageBox::NoButton, settingsWindow_ && settingsWindow_->isVisible() ? settingsWindow_ : nullptr);
    box.setObjectName(QStringLiteral("alert"));
    box.setInformativeText(QString::fromStdString(informative));
    std::vector<QAbstractButton*> added;
    for (size_t i = 0; i < buttons.size(); ++i) {
        QPushButton* b = box.addButton(QString::fromStdString(buttons[i]),
                                       i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0) box.setDefaultButton(b);
        added.push_back(b);
    }
    if (buttons.size() > 1) box.setEscapeButton(added.back());
    box.exec();
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return i;
    return std::nullopt;
}

void LinuxDesktop::hide() {
    // Only a keyboard the program holds, or one left nowhere, goes back: a
    // menu that left the field focused took nothing, and where the user
    // moved the keyboard meanwhile it stays.
    const std::optional<pid_t> holder = x11::focusedProcess();
    if (!holder || *holder == getpid()) x11::giveInputFocus(focusBeforeActivation_);
    focusBeforeActivation_ = 0;
}

void LinuxDesktop::beep() {
    if (haveGui())
        QApplication::beep();
    else
        x11::ringBell();
}

}  // namespace vantorel::linux_desktop
