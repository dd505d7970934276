// The program's own windows, menus and activation, through Qt 6 on X11.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QFontMetrics>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <algorithm>

#include "platform/linux/linux_desktop.h"
#include "atspi_element.h"
#include "x11_display.h"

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

// A window the program makes only to place a menu by; never shown.
class AnchorWindow : public WindowImpl {
public:
    void orderFront() override {}
    bool isVisible() const override { return false; }
};

std::unique_ptr<WindowImpl> LinuxDesktop::createWindow(const Rect& /*frame*/) {
    return std::make_unique<AnchorWindow>();
}

std::vector<Rect> LinuxDesktop::screens() {
    std::vector<Rect> frames;
    if (haveGui()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        std::vector<QScreen*> ordered{primary};
        for (QScreen* s : QGuiApplication::screens())
            if (s != primary) ordered.push_back(s);
        for (QScreen* s : ordered) {
            if (!s) continue;
            const QRect g = s->geometry();
            frames.push_back(Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}});
        }
    }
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
    QObject::connect(trayMenu_->addAction(QStringLiteral("Settings…")), &QAction::triggered, [this] {
        if (trayShowSettings_) trayShowSettings_();
    });
    QObject::connect(trayMenu_->addAction(QStringLiteral("Quit")), &QAction::triggered, [this] {
        if (trayQuit_) trayQuit_();
    });
    tray_->setContextMenu(trayMenu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && trayShowSettings_) trayShowSettings_();
    });
    tray_->show();
}

void LinuxDesktop::hide() {
    x11::giveInputFocus(focusBeforeActivation_);
    focusBeforeActivation_ = 0;
}

void LinuxDesktop::beep() {
    if (haveGui())
        QApplication::beep();
    else
        x11::ringBell();
}

}  // namespace vantorel::linux_desktop
