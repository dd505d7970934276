#include "wayland/wayland_menus.h"

#include <unistd.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include <glib.h>

#include "atspi/atspi_element.h"
#include "glib_ptr.h"
#include "platform/backend/menu_placement.h"
#include "platform/backend/menu_tracking.h"
#include "qt/history_popup.h"
#include "wayland/surface_offsets.h"

namespace vantorel::linux_desktop::wayland {

std::string WaylandMenus::menuTitle() {
    // The program names the toolkit's application after itself at start.
    return QCoreApplication::applicationName().toStdString() + " history menu";
}

std::optional<Rect> fieldOnScreen(const Rect& extents, const std::optional<LocatedWindow>& window, Toolkit toolkit) {
    if (!window) return std::nullopt;
    const Point origin = extentsOrigin(toolkit, SurfaceRects{window->clientArea, window->buffer, window->frame,
                                                             window->clientDecorated, window->xwayland});
    return Rect{{origin.x + extents.origin.x, origin.y + extents.origin.y}, extents.size};
}

Point centredOn(const Rect& screen, const Size& size) {
    return {screen.origin.x + std::max(0.0, (screen.size.width - size.width) / 2),
            screen.origin.y + std::max(0.0, (screen.size.height - size.height) / 2)};
}

namespace {

constexpr auto kPlacementTry = std::chrono::milliseconds(5);
constexpr auto kPlacementGiveUp = std::chrono::seconds(1);
constexpr auto kFocusLossSettles = std::chrono::milliseconds(150);

// The history pop-up as a top-level window of its own: a Wayland client's
// pop-up has to hang from a window of the same client, and the served one
// is not ours. It stays see-through until the compositor has put it in
// place, so that it never shows where the compositor first maps it, and
// closes when it loses the keyboard, as a pop-up would.
class WaylandHistoryMenu : public HistoryPopup {
public:
    WaylandHistoryMenu(const std::string& title, MenuTracking& tracking, WindowLocator* locator,
                       std::optional<Point> topLeft, WaylandMenus::Log& log)
        : HistoryPopup(title, tracking), locator_(locator), topLeft_(topLeft), log_(log) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setWindowTitle(QString::fromStdString(WaylandMenus::menuTitle()));
        if (locator_ && topLeft_) {
            setAttribute(Qt::WA_TranslucentBackground);
            for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                child->hide();
                hidden_.push_back(child);
            }
            shape_ = frameShape();
            setFrameShape(QFrame::NoFrame);
        }
        closer_.setSingleShot(true);
        closer_.setInterval(kFocusLossSettles);
        QObject::connect(&closer_, &QTimer::timeout, this, [this] {
            if (isVisible() && !isActiveWindow()) close();
        });
        placer_.setInterval(kPlacementTry);
        QObject::connect(&placer_, &QTimer::timeout, this, [this] { tryToPlace(); });
    }

protected:
    void showEvent(QShowEvent* event) override {
        HistoryPopup::showEvent(event);
        if (locator_ && topLeft_) {
            placingSince_ = std::chrono::steady_clock::now();
            // Asked at once, answered while Qt commits the window: the
            // compositor may hold the answer until it knows the window.
            QPointer<WaylandHistoryMenu> self(this);
            locator_->placeOwnWindowLater(WaylandMenus::menuTitle(), ::getpid(), *topLeft_, [self](bool placed) {
                if (!self || self->placed_) return;
                if (!placed) return self->tryToPlace();
                self->placed_ = true;
                self->reveal();
            });
        }
    }

    bool event(QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) wasActive_ = true;
        // Nothing grabs the keyboard for a top-level: losing it is how a
        // click elsewhere or a switch of windows shows. Not at once: a
        // keyboard that comes or goes (a virtual one, a docking station)
        // takes the focus away for a moment and gives it back.
        if (event->type() == QEvent::WindowDeactivate && wasActive_ && isVisible()) closer_.start();
        return HistoryPopup::event(event);
    }

private:
    void tryToPlace() {
        if (placed_) return;
        // The compositor knows the window a moment after it maps.
        if (locator_->placeOwnWindow(WaylandMenus::menuTitle(), ::getpid(), *topLeft_)) {
            placed_ = true;
            placer_.stop();
            reveal();
            return;
        }
        if (std::chrono::steady_clock::now() - placingSince_ > kPlacementGiveUp) {
            placer_.stop();
            log_("the history menu could not be moved under the field: " + locator_->name() +
                 " did not find its window");
            reveal();
            return;
        }
        if (!placer_.isActive()) placer_.start();
    }

    void reveal() {
        if (hidden_.empty()) return;
        setAttribute(Qt::WA_NoSystemBackground, false);
        setAutoFillBackground(true);
        setFrameShape(shape_);
        for (QWidget* child : hidden_) child->show();
        hidden_.clear();
        activateWindow();
    }

    WindowLocator* locator_;
    std::optional<Point> topLeft_;
    WaylandMenus::Log& log_;
    std::vector<QWidget*> hidden_;
    QFrame::Shape shape_ = QFrame::Box;
    QTimer placer_;
    QTimer closer_;
    std::chrono::steady_clock::time_point placingSince_;
    bool placed_ = false;
    bool wasActive_ = false;
};

// Logical pixels throughout: the compositor's layout, Qt's screens and a
// native client's extents all count in them.
std::vector<ScreenGeometry> logicalScreens() {
    std::vector<Rect> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    std::vector<QScreen*> ordered;
    if (primary) ordered.push_back(primary);
    for (QScreen* s : QGuiApplication::screens())
        if (s && s != primary) ordered.push_back(s);
    for (QScreen* s : ordered) {
        const QRect g = s->geometry();
        frames.push_back(Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}});
    }
    return screenGeometry(frames, {});
}

bool onPath(const char* program) { return GCharPtr(g_find_program_in_path(program)) != nullptr; }

}  // namespace

WaylandMenus::WaylandMenus(Log log) : log_(std::move(log)) {}
WaylandMenus::~WaylandMenus() = default;

WindowLocator* WaylandMenus::locator() {
    if (!looked_) {
        looked_ = true;
        std::string why;
        locator_ = locatorForSession(why);
        if (!locator_)
            log_("the history menu opens where the compositor puts new windows, not under the field: " + why);
    }
    return locator_.get();
}

bool WaylandMenus::hasCapability(PlatformCapability capability) {
    switch (capability) {
        case PlatformCapability::placeWindowAtScreenPoint:
        case PlatformCapability::windowScreenOrigin:
            return locator() != nullptr;
        case PlatformCapability::syntheticKeys:
            // A virtual keyboard: wlroots' compositors take one from any client.
            if (!canType_) canType_ = locator() && locator()->name() == "sway" && onPath("wtype");
            return *canType_;
        case PlatformCapability::keyListening:
        case PlatformCapability::tray:
            return true;
    }
    return false;
}

void WaylandMenus::popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) {
    ReadCacheScope::endEarly();
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return tracking.dismiss();
    const std::vector<size_t> rows = tracking.rows();
    std::vector<std::string> titles;
    titles.reserve(rows.size());
    for (size_t row : rows) titles.push_back(tracking.title(row));
    int rowHeight = 0;
    const QSize wanted = HistoryPopup::wantedSize(titles, &rowHeight);
    const Size wantedSize{double(wanted.width()), double(wanted.height())};
    const std::vector<ScreenGeometry> screens = logicalScreens();

    // The extents the request carries count from the served window's surface
    // for a native client; that window has the keyboard as its trigger is typed.
    const Rect extents = std::visit([](const auto& field) { return field.rect; }, request.field);
    WindowLocator* placer = locator();
    std::optional<LocatedWindow> served;
    if (placer) {
        served = placer->focusedWindow();
        if (served && served->pid == ::getpid()) served.reset();
    }
    Toolkit toolkit = Toolkit::other;
    if (served) {
        const std::optional<Toolkit> known = knownToolkitOfProcess(served->pid);
        toolkit = known ? *known : drawingToolkitOf(served->pid);
    }
    const std::optional<Rect> field = fieldOnScreen(extents, served, toolkit);

    std::optional<Point> topLeft;
    Size size = wantedSize;
    if (field) {
        const MenuPlacement placement = placeMenu(*field, wantedSize, rowHeight, screens, std::nullopt);
        topLeft = placement.topLeft;
        size = placement.size;
    } else if (placer && !screens.empty()) {
        // Never a place that looks right but is not: the middle of the screen.
        topLeft = centredOn(screens.front().frame, wantedSize);
        if (!toldUnplaced_) {
            toldUnplaced_ = true;
            log_("the history menu opens in the middle of the screen: " + placer->name() +
                 " did not say where the served window is");
        }
    }
    if (placer && !menusPrepared_) {
        menusPrepared_ = true;
        placer->prepareMenus(menuTitle());
    }
    WaylandHistoryMenu menu(request.title, tracking, placer, topLeft, log_);
    // Nothing of X11 here, though DISPLAY may lead to XWayland: the menu
    // takes the keyboard, and closes when it loses it.
    menu.exec(QRect(QPoint(0, 0), QSize(int(size.width), int(size.height))), MenuFocus::takesKeyboard);
}

bool WaylandMenus::postKeyStroke(const KeyStroke& stroke) {
    if (!hasCapability(PlatformCapability::syntheticKeys)) return false;
    // wtype makes a keyboard of its own for each run; the compositor takes a
    // moment to give it a key map, and a key sent before is lost.
    std::vector<std::string> argv{"wtype", "-s", "100"};
    if (!stroke.text.empty()) {
        argv.insert(argv.end(), {"--", stroke.text});
    } else {
        if (stroke.key == 0 || stroke.key > 0x7f) return false;
        const std::string key(1, static_cast<char>(stroke.key));
        if (stroke.shortcut)
            argv.insert(argv.end(), {"-M", "ctrl", "-k", key, "-m", "ctrl"});
        else
            argv.insert(argv.end(), {"-k", key});
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    gint status = 0;
    GErrorOut error;
    if (!g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                      error.out()) ||
        !g_spawn_check_wait_status(status, nullptr)) {
        log_("wtype could not type into the served field");
        return false;
    }
    return true;
}

}  // namespace vantorel::linux_desktop::wayland
