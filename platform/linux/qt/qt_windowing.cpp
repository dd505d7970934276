// The program's own windows, menus and activation, through Qt 6.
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

#include "qt/qt_windowing.h"
#include "qt/history_popup.h"

namespace vantorel::linux_desktop {

// Only a widget application counts: the cast gives null, hence false, both before any application
// object exists and for a plain QCoreApplication. Methods that build widgets test this first.
bool haveGui() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

namespace {

// More rows than this are not added by popUpMenu; it counts the rest in a last, disabled row.
constexpr size_t kMenuItemsShown = 300;
constexpr int kMenuItemWidth = 600;  // pixels

// An entry as a menu shows it: '&' would be taken for a mnemonic and a tab
// for the start of a shortcut text.
QString menuTitle(const std::string& entry) {
    QString title = QString::fromStdString(entry);
    // Each '&' is doubled so that Qt draws one and assigns no mnemonic: "R&D<tab>x" ends up as
    // "R&&D x", shown as "R&D x".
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

std::unique_ptr<WindowImpl> QtWindowing::createWindow(const Rect& /*frame*/) {
    return std::make_unique<BareWindow>();
}

// menuOpens may be empty, so it is tested before each call. It runs once per menu request, also
// when the menu ends up not being shown.
QtWindowing::QtWindowing(QtWindowSystemCalls& system, std::filesystem::path iconFile, std::function<void()> menuOpens)
    : system_(system), iconFile_(std::move(iconFile)), menuOpens_(std::move(menuOpens)) {}

QtWindowing::~QtWindowing() = default;

// The primary screen comes first and is skipped in the loop, so it is not listed twice. screens()
// and screenScaleFactors() both walk this list, which keeps their indices in step; without a GUI
// it is empty.
std::vector<QScreen*> orderedScreens() {
    std::vector<QScreen*> ordered;
    if (!haveGui()) return ordered;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) ordered.push_back(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s && s != primary) ordered.push_back(s);
    return ordered;
}

// Qt counts a scaled screen in its own points from the same top left
// corner as the window system's pixels, so a screen's pixel frame is its
// origin with its size scaled.
Rect pixelFrame(const QScreen& screen) {
    const QRect g = screen.geometry();
    const double scale = screen.devicePixelRatio();
    // Only the size is multiplied: a screen at (1920, 0) of 1920x1080 points with ratio 2 gives a
    // frame at (1920, 0) of 3840x2160 pixels.
    return Rect{{double(g.x()), double(g.y())}, {g.width() * scale, g.height() * scale}};
}

// Frames include their left and top edges but not the right and bottom ones, so a pixel on a
// shared edge belongs to the screen that starts there. A pixel outside all frames gets the first
// screen, and null comes back only when there are no screens.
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

// Without a GUI this is empty, even where screens() still reports one frame obtained from the
// window system.
std::vector<double> QtWindowing::screenScaleFactors() {
    std::vector<double> scales;
    for (QScreen* s : orderedScreens()) scales.push_back(s->devicePixelRatio());
    return scales;
}

MenuMetrics QtWindowing::measureMenu(const std::vector<std::string>& items) {
    if (!haveGui()) return {};
    int rowHeight = 0;
    const QSize size = HistoryPopup::wantedSize(items, &rowHeight);
    return MenuMetrics{{double(size.width()), double(size.height())}, double(rowHeight)};
}

// The menu is sized from the rows the tracking lists now, then placed by the window system. Where
// it cannot be shown, the tracking is dismissed rather than left open.
void QtWindowing::popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) {
    if (!haveGui()) {
        if (menuOpens_) menuOpens_();
        return tracking.dismiss();
    }
    const std::vector<size_t> rows = tracking.rows();
    std::vector<std::string> titles;
    titles.reserve(rows.size());
    for (size_t row : rows) titles.push_back(tracking.title(row));
    const MenuMetrics metrics = measureMenu(titles);
    // The metrics are in logical pixels while the frames are in screen pixels, so the scale
    // factors go along. No placement means no menu.
    const auto placement = system_.placeFieldMenu(request, metrics, screens(), screenScaleFactors());
    if (!placement) {
        if (menuOpens_) menuOpens_();
        return tracking.dismiss();
    }
    showTrackedPopup(request.title, tracking, placement->topLeft, placement->size, request.focus);
}

void QtWindowing::popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) {
    showTrackedPopup(title, tracking, topLeft, size, MenuFocus::takesKeyboard);
}

// Blocks until the tracking has closed, so the pop-up can live on the stack. windowGeometry turns
// the position and size into the logical pixels that exec expects.
void QtWindowing::showTrackedPopup(const std::string& title, MenuTracking& tracking, Point topLeft, Size size,
                                   MenuFocus focus) {
    if (menuOpens_) menuOpens_();
    if (!haveGui()) return tracking.dismiss();
    HistoryPopup popup(title, tracking);
    popup.exec(system_.windowGeometry(topLeft, size), focus);
}

std::vector<Rect> QtWindowing::screens() {
    std::vector<Rect> frames;
    for (QScreen* s : orderedScreens()) frames.push_back(pixelFrame(*s));
    // With no screens from Qt, the window system's own size serves as a single frame at the
    // origin. An unknown size or a zero width leaves the list empty.
    if (frames.empty())
        if (const auto size = system_.screenSizeWithoutQt(); size && size->width > 0) frames.push_back(Rect{{0, 0}, *size});
    return frames;
}

// Returns an index into items, not the title, since titles are altered and shortened for display.
// Closing the menu without a choice gives nullopt.
std::optional<size_t> QtWindowing::popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                              Point topLeft) {
    if (menuOpens_) menuOpens_();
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
        // The index travels with the action, so the choice is found without comparing titles,
        // which may be equal after eliding.
        action->setData(static_cast<qulonglong>(i));
    }
    // For 1000 items, 300 are listed and this row reads "… 700 older searches". It must stay
    // disabled: it carries no index, and picking it would read as 0, the first entry.
    if (shown < items.size())
        popup.addAction(QStringLiteral("… %1 older searches").arg(items.size() - shown))->setEnabled(false);
    QAction* picked = popup.exec(QPoint(static_cast<int>(topLeft.x), static_cast<int>(topLeft.y)));
    if (!picked) return std::nullopt;
    return static_cast<size_t>(picked->data().toULongLong());
}

void QtWindowing::activate() {
    // Recorded before the settings window is activated, as afterwards the focus could already be
    // the program's own. hide() hands it back.
    focusBeforeActivation_ = system_.keyboardFocus();
    if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->activateWindow();
}

// Does nothing once the tray icon exists. The icon and menu must be created before rebuildTrayMenu
// and showTrayBadge, which return at once without them; those calls then apply entries and a badge
// set earlier.
void QtWindowing::showPresence() {
    if (tray_ || !haveGui()) return;
    tray_ = std::make_unique<QSystemTrayIcon>(QIcon(QString::fromStdString(iconFile_.string())));
    // The program names itself to the toolkit at start.
    tray_->setToolTip(QApplication::applicationName());
    trayMenu_ = std::make_unique<QMenu>();
    rebuildTrayMenu();
    tray_->setContextMenu(trayMenu_.get());
    showTrayBadge();
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && trayShowSettings_) trayShowSettings_();
    });
    tray_->show();
}

// Builds the whole menu anew from presenceMenu_, then adds the two fixed entries. clear() deletes
// the menu's old actions and with them their connections, so repeated rebuilds do not pile up
// handlers.
void QtWindowing::rebuildTrayMenu() {
    if (!trayMenu_) return;
    trayMenu_->clear();
    for (const PresenceMenuItem& item : presenceMenu_) {
        QAction* action = trayMenu_->addAction(QString::fromStdString(item.title));
        // Only a checked entry is made checkable, and that has to come first: Qt ignores
        // setChecked on an action that is not checkable.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        // Queued: the action may replace these entries, the one clicked included.
        QObject::connect(action, &QAction::triggered, trayMenu_.get(), [run = item.action] {
            // run is a copy, so it stays valid when presenceMenu_ is replaced before the queued
            // call is made.
            if (run) QMetaObject::invokeMethod(QCoreApplication::instance(), run, Qt::QueuedConnection);
        });
    }
    if (!presenceMenu_.empty()) trayMenu_->addSeparator();
    // The callback is looked up at the click, not here, so one assigned after the menu was built
    // still works.
    QObject::connect(trayMenu_->addAction(QStringLiteral("Settings…")), &QAction::triggered, [this] {
        if (trayShowSettings_) trayShowSettings_();
    });
    QObject::connect(trayMenu_->addAction(QStringLiteral("Quit")), &QAction::triggered, [this] {
        if (trayQuit_) trayQuit_();
    });
}

void QtWindowing::showTrayBadge() {
    if (!tray_) return;
    // Loaded from the file anew each time, so clearing the badge brings back the normal icon
    // rather than the disabled drawing.
    const QIcon icon(QString::fromStdString(iconFile_.string()));
    // A badge (recording paused) shows as the icon drawn disabled, and in words.
    tray_->setIcon(presenceBadge_.empty() ? icon : QIcon(icon.pixmap(QSize(64, 64), QIcon::Disabled)));
    const QString name = QApplication::applicationName();
    tray_->setToolTip(presenceBadge_.empty() ? name
                                             : QStringLiteral("%1 — %2").arg(name, QString::fromStdString(presenceBadge_)));
}

void QtWindowing::setPresenceMenu(std::vector<PresenceMenuItem> items) {
    // Stored even when there is no tray yet; showPresence picks the entries up later.
    presenceMenu_ = std::move(items);
    rebuildTrayMenu();
}

void QtWindowing::setPresenceBadge(const std::string& label) {
    presenceBadge_ = label;
    showTrayBadge();
}

// Shows a modal question and returns the index of the clicked button in buttons. The first button
// is the default one, taken by Enter.
std::optional<size_t> QtWindowing::runAlert(const std::string& message, const std::string& informative,
                                             const std::vector<std::string>& buttons) {
    if (!haveGui()) return std::nullopt;
    // The settings window becomes the parent only while visible; otherwise the box stands on its
    // own.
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
    // Escape or closing the box counts as the last button: with "Delete" and "Cancel" it returns
    // 1.
    if (buttons.size() > 1) box.setEscapeButton(added.back());
    box.exec();
    // Buttons are matched by pointer, because Qt arranges them by role and their order on screen
    // may differ from buttons. With an empty list Qt supplies its own OK button, which matches
    // none and gives nullopt.
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i]) return i;
    return std::nullopt;
}

// Counterpart of activate(): passes on the focus recorded there, then clears it so that a second
// call does not hand back a stale window.
void QtWindowing::hide() {
    system_.giveKeyboardFocus(focusBeforeActivation_);
    focusBeforeActivation_ = 0;
}

void QtWindowing::beep() {
    // QApplication::beep needs the application object, so without one the window system rings the
    // bell.
    if (haveGui())
        QApplication::beep();
    else
        system_.ringBell();
}

}  // namespace vantorel::linux_desktop
