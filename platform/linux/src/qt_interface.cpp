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

// Lends its frame and number to the events that place a menu; never shown.
class LinuxDesktop::QtWindow : public NSWindow {
public:
    QtWindow(LinuxDesktop& desktop, Rect frame) : desktop_(desktop), frame_(frame), number_(desktop.nextWindowNumber_++) {
        desktop_.windows_.push_back(this);
        if (haveGui()) {
            widget_ = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint | Qt::Tool);
            widget_->setAttribute(Qt::WA_TranslucentBackground);
            widget_->setGeometry(static_cast<int>(frame.origin.x), 0, static_cast<int>(frame.size.width),
                                 static_cast<int>(frame.size.height));
        }
    }
    ~QtWindow() override { std::erase(desktop_.windows_, this); }
    Rect frame() const override { return frame_; }
    int64_t windowNumber() const override { return number_; }
    // An anchor lends its frame; it is never shown.
    void orderFront() override {}
    bool isVisible() const override { return false; }

private:
    LinuxDesktop& desktop_;
    Rect frame_;
    int64_t number_;
    std::unique_ptr<QWidget> widget_;
};

std::unique_ptr<NSWindow> LinuxDesktop::createWindow(const Rect& contentRect, uint32_t /*styleMask*/, int /*backing*/,
                                                     bool /*defer*/) {
    return std::make_unique<QtWindow>(*this, contentRect);
}

Rect LinuxDesktop::mainScreenFrame() {
    if (haveGui())
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect g = screen->geometry();
            return Rect{{0, 0}, {double(g.width()), double(g.height())}};
        }
    int width = 0, height = 0;
    if (x11::screenSize(width, height)) return Rect{{0, 0}, {double(width), double(height)}};
    return Rect{};
}

std::vector<Rect> LinuxDesktop::screenFrames() {
    // Window-system coordinates: y from the bottom of the main (primary) screen.
    std::vector<Rect> frames;
    const Rect main = mainScreenFrame();
    if (haveGui()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        std::vector<QScreen*> ordered{primary};
        for (QScreen* s : QGuiApplication::screens())
            if (s != primary) ordered.push_back(s);
        for (QScreen* s : ordered) {
            if (!s) continue;
            const QRect g = s->geometry();
            frames.push_back(Rect{{double(g.x()), main.size.height - double(g.y() + g.height())},
                                  {double(g.width()), double(g.height())}});
        }
    }
    if (frames.empty() && main.size.width > 0) frames.push_back(main);
    return frames;
}

void LinuxDesktop::popUpContextMenu(NSMenu& menu, const NSEvent& event) {
    // The event's location is in its window; the window's origin turns it into
    // a screen point (origin bottom left), which X11 counts from the top.
    Point origin{0, 0};
    for (const QtWindow* w : windows_)
        if (w->windowNumber() == event.windowNumber) origin = w->frame().origin;
    const double screenHeight = mainScreenFrame().size.height;
    const QPoint at(static_cast<int>(event.location.x + origin.x),
                    static_cast<int>(screenHeight - (event.location.y + origin.y)));

    std::optional<NSMenuItem> chosen;
    // What was read before the menu may be stale once the user has chosen.
    rememberReadTexts(false);
    setRunLoopMode(CFRunLoopMode::eventTracking);
    if (haveGui()) {
        QMenu popup;
        popup.setObjectName(QString::fromStdString(menu.title()));
        // A menu taller than the screen scrolls; a history of thousands shows
        // its newest entries, each on one line of bounded width. The entry
        // written back is the whole text all the same.
        popup.setStyleSheet(QStringLiteral("QMenu { menu-scrollable: 1; }"));
        const QFontMetrics metrics(popup.font());
        const size_t shown = std::min(menu.items().size(), kMenuItemsShown);
        for (size_t i = 0; i < shown; ++i) {
            const QString title = metrics.elidedText(menuTitle(menu.items()[i].title), Qt::ElideMiddle, kMenuItemWidth);
            QAction* action = popup.addAction(title);
            action->setData(static_cast<qulonglong>(i));
        }
        if (shown < menu.items().size())
            popup.addAction(QStringLiteral("… %1 older searches").arg(menu.items().size() - shown))->setEnabled(false);
        if (QAction* picked = popup.exec(at)) chosen = menu.items().at(picked->data().toULongLong());
    }
    if (NSMenuDelegate* delegate = menu.delegate()) delegate->menuDidClose(menu);
    if (chosen && chosen->target) chosen->target->performMenuAction(chosen->action, *chosen);
    setRunLoopMode(CFRunLoopMode::defaultMode);
}

void LinuxDesktop::activateIgnoringOtherApps(bool /*flag*/) {
    focusBeforeActivation_ = x11::inputFocus();
    if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->activateWindow();
}

void LinuxDesktop::transformToForegroundApplication() {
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

void LinuxDesktop::hideApplication() {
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
