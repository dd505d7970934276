// The real desktop on a Wayland compositor (a headless sway, or KWin nested
// in the X server): where windows are, told by the compositor; the history
// menu it places under the field; typing through its virtual keyboard.
// Measured on screenshots (grim on sway, the X server's on KWin), typed with
// wtype on sway and xdotool on KWin.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/backend/menu_placement.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "sample_field.h"
#include "wayland/gnome_extension.h"
#include "wayland/wayland_menus.h"
#include "wayland/wayland_window_system.h"
#include "wayland/window_locator.h"
#include "wayland_support.h"

namespace vantorel {
namespace {

using linux_desktop::wayland::centredOn;
using linux_desktop::wayland::fieldOnScreen;
using linux_desktop::wayland::LocatedWindow;
using linux_desktop::wayland::WaylandMenus;
using linux_desktop::wayland::WindowLocator;
using testing::ChildProcess;
using Entries = std::vector<std::string>;

// ------------------------------------------------ without a compositor

TEST(WaylandFieldOnScreen, NativeExtentsCountFromTheClientAreaXWaylandOnesFromTheScreen) {
    const Rect extents{{8, 6}, {280, 24}};
    struct Case {
        const char* what;
        std::optional<LocatedWindow> window;
        std::optional<Rect> expected;
    };
    const Case cases[] = {
        {"native", LocatedWindow{7, Rect{{2, 27}, {1276, 771}}, false, {}, {}, false}, Rect{{10, 33}, {280, 24}}},
        {"native, on a second output", LocatedWindow{7, Rect{{1282, 0}, {600, 400}}, false, {}, {}, false},
         Rect{{1290, 6}, {280, 24}}},
        {"XWayland", LocatedWindow{7, Rect{{2, 27}, {1276, 771}}, true, {}, {}, false}, extents},
        {"unknown window", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = fieldOnScreen(extents, c.window);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->origin.x, c.expected->origin.x) << c.what;
        EXPECT_EQ(got->origin.y, c.expected->origin.y) << c.what;
        EXPECT_EQ(got->size.width, c.expected->size.width) << c.what;
        EXPECT_EQ(got->size.height, c.expected->size.height) << c.what;
    }
}

TEST(WaylandFieldOnScreen, AnUnplacedMenuGoesToTheMiddleOfTheScreenAndStaysOnIt) {
    struct Case {
        Rect screen;
        Size menu;
        Point expected;
    };
    const Case cases[] = {
        {Rect{{0, 0}, {1280, 800}}, Size{300, 200}, Point{490, 300}},
        {Rect{{1280, 0}, {1920, 1080}}, Size{300, 200}, Point{2090, 440}},
        {Rect{{0, 0}, {200, 100}}, Size{300, 200}, Point{0, 0}},  // larger than the screen: its top left
    };
    for (const Case& c : cases) {
        const Point p = centredOn(c.screen, c.menu);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
    }
}

// Which window system serves: the one the program's own windows are shown
// through, whatever else the environment holds (DISPLAY may be XWayland's).
TEST(WaylandSession, TheWindowSystemFollowsHowTheProgramsWindowsAreShown) {
    struct Case {
        const char* what;
        linux_desktop::wayland::SessionEnvironment environment;
        bool wayland;
    };
    const Case cases[] = {
        {"a Wayland session", {"wayland-0", "wayland", nullptr}, true},
        {"a compositor's socket alone", {"wayland-0", nullptr, nullptr}, true},
        {"the toolkit asked for Wayland", {"wayland-0", "wayland", "wayland"}, true},
        {"the toolkit asked for Wayland, X11 second", {"wayland-0", "wayland", "wayland;xcb"}, true},
        {"the toolkit asked for XWayland", {"wayland-0", "wayland", "xcb"}, false},
        {"XWayland first", {"wayland-0", "wayland", "xcb;wayland"}, false},
        {"an X11 session with a nested compositor's socket", {"wayland-0", "x11", nullptr}, false},
        {"no compositor", {nullptr, "wayland", nullptr}, false},
        {"an empty socket name", {"", "wayland", nullptr}, false},
        {"an empty platform", {"wayland-0", "wayland", ""}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linux_desktop::wayland::servesSession(c.environment), c.wayland) << c.what;
}

// A socket that answers each request as `reply` says: bad framing, a length
// beyond reason, no answer at all.
class FakeSway {
public:
    explicit FakeSway(std::string reply) : reply_(std::move(reply)) {
        path_ = (dir_ / "ipc.sock").string();
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSway() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    const std::string& path() const { return path_; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char request[14];
            while (::recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
                uint32_t length = 0;
                std::memcpy(&length, request + 6, 4);
                std::string payload(length, '\0');
                if (length && ::recv(client, payload.data(), length, MSG_WAITALL) != ssize_t(length)) break;
                if (!reply_.empty()) ::send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            }
            ::close(client);
        }
    }

    testing::TempDir dir_;
    std::string path_, reply_;
    int listener_ = -1;
    std::thread thread_;
};

std::string framed(uint32_t type, const std::string& json, const char* magic = "i3-ipc",
                   std::optional<uint32_t> length = std::nullopt) {
    std::string message(magic, 6);
    const uint32_t header[2] = {length.value_or(uint32_t(json.size())), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    return message + json;
}

TEST(SwayLocatorReplies, BadOrMissingRepliesFindNothingAndReturnInTime) {
    const std::string tree = R"({"id":1,"nodes":[{"id":5,"pid":42,"focused":true,"shell":"xdg_shell",
        "rect":{"x":0,"y":27,"width":800,"height":600},"window_rect":{"x":2,"y":0,"width":796,"height":598}}]})";
    struct Case {
        const char* what;
        std::string reply;
        bool found;
    };
    const Case cases[] = {
        {"a good tree", framed(4, tree), true},
        {"another magic", framed(4, tree, "i3-ipX"), false},
        {"a reply of another type", framed(7, tree), false},
        {"a length beyond reason", framed(4, tree, "i3-ipc", 0xF0000000u), false},
        {"a body cut short", framed(4, tree, "i3-ipc", uint32_t(tree.size() + 50)), false},
        {"not JSON", framed(4, "{\"nodes\": [ {"), false},
        {"a JSON array", framed(4, "[1, 2]"), false},
        {"no answer", "", false},
    };
    for (const Case& c : cases) {
        FakeSway sway(c.reply);
        auto locator = linux_desktop::wayland::makeSwayLocator(sway.path(), std::chrono::milliseconds(200));
        const auto before = std::chrono::steady_clock::now();
        const auto focused = locator->focusedWindow();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2)) << c.what;
        ASSERT_EQ(focused.has_value(), c.found) << c.what;
        if (!focused) continue;
        EXPECT_EQ(focused->pid, 42);
        EXPECT_EQ(focused->clientArea.origin.x, 2);
        EXPECT_EQ(focused->clientArea.origin.y, 27);
        EXPECT_EQ(focused->clientArea.size.width, 796);
        EXPECT_FALSE(focused->xwayland);
        EXPECT_FALSE(locator->windowOf(43).has_value());
    }
}

TEST(SwayLocatorReplies, NoSocketFindsNothing) {
    testing::TempDir dir;
    auto locator = linux_desktop::wayland::makeSwayLocator((dir / "none.sock").string());
    EXPECT_FALSE(locator->answers());
    EXPECT_FALSE(locator->focusedWindow().has_value());
    EXPECT_FALSE(locator->placeOwnWindow(WaylandMenus::menuTitle(), getpid(), Point{10, 10}));
}

// ------------------------------------------------ on a headless compositor

using testing::wayland::commitUntilRecorded;
using testing::wayland::compositorLocator;
using testing::wayland::fieldBorderAt;
using testing::wayland::gnomeWindowTitled;
using testing::wayland::light;
using testing::wayland::menuShownBy;
using testing::wayland::nestedInX;
using testing::wayland::onGnome;
using testing::wayland::onKWin;
using testing::wayland::onSway;
using testing::wayland::pressKey;
using testing::wayland::screenshot;
using testing::wayland::selectAll;
using testing::wayland::typeText;

std::unique_ptr<ChildProcess> startSample(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{testing::sampleAppPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(argv);
}

class OnWayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onSway() && !onKWin() && !onGnome())
            GTEST_SKIP() << "not under sway, KWin or GNOME Shell (scripts/headless-desktop run --wayland sway|kwin|gnome)";
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
    }
    void TearDown() override {
        program.reset();
        served.reset();
        desktop.reset();
    }
    void startServed() {
        startServedWithoutLocator();
        ASSERT_TRUE(testing::waitUntil([&] {
            const auto w = compositorLocator()->focusedWindow();
            return w && w->pid == served->pid();
        })) << "the compositor did not give the sample application the keyboard";
        // A window just mapped may be listed before it is laid out under its
        // title bar; a user's first menu comes later than that.
        EXPECT_TRUE(testing::waitUntil([&] {
            const auto w = compositorLocator()->windowOf(served->pid());
            return w && w->clientArea.origin.y > 0;
        })) << "the compositor did not lay the sample application's window out";
        if (onGnome()) settleGnome();
    }
    // GNOME Shell lets a window grow in as it maps: measured once it has stopped.
    void settleGnome() {
        std::optional<LocatedWindow> last;
        ASSERT_TRUE(testing::waitUntil([&] {
            const auto w = compositorLocator()->windowOf(served->pid());
            const bool still = w && last && w->clientArea.origin.x == last->clientArea.origin.x &&
                               w->clientArea.origin.y == last->clientArea.origin.y;
            last = w;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return still;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    void startServedWithoutLocator() {
        served = startSample();
        ASSERT_TRUE(testing::pumpUntil([&] { return testing::firstSearchFieldOf(served->pid()).has_value(); }))
            << "the sample application did not come up";
    }
    // The field on the screen: the window's client area from sway, the
    // extents from the accessibility bus (they count from the surface).
    Rect fieldOnTheScreen() {
        Point p{0, 0};
        Size size{0, 0};
        EXPECT_EQ(getPositionSize(*testing::firstSearchFieldOf(served->pid()), p, size), 0);
        const auto w = compositorLocator()->windowOf(served->pid());
        EXPECT_TRUE(w.has_value());
        return Rect{{w->clientArea.origin.x + p.x, w->clientArea.origin.y + p.y}, size};
    }
    std::string fieldValue() { return testing::searchFieldTextOf(served->pid()); }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<ChildProcess> program, served;
};

TEST_F(OnWayland, LocatorTellsTheClientAreaWhereTheWindowsOwnPixelsStart) {
    startServed();
    auto locator = compositorLocator();
    ASSERT_TRUE(locator->answers());
    const auto window = locator->windowOf(served->pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->pid, served->pid());
    EXPECT_FALSE(window->xwayland);
    const auto focused = locator->focusedWindow();
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->pid, served->pid());
    EXPECT_FALSE(locator->windowOf(served->pid() + 100000).has_value());

    const QImage shot = screenshot();
    ASSERT_FALSE(shot.isNull());
    const int x = int(window->clientArea.origin.x), y = int(window->clientArea.origin.y);
    if (onGnome()) {
        // Qt draws its own light frame and title bar on GNOME: what tells
        // where its content starts is the field's own border, drawn where
        // the window's place and the field's extents together say.
        const Rect field = fieldOnTheScreen();
        EXPECT_TRUE(fieldBorderAt(shot, field)) << "no field border at " << field.origin.x << ", " << field.origin.y;
        return;
    }
    // Sway draws its title bar above and its border left of the client,
    // KWin's headless desktop is black: either ends exactly where the
    // application's light window begins.
    ASSERT_GT(x, 0);
    ASSERT_GT(y, 0);
    EXPECT_TRUE(light(shot.pixel(x, y + 10))) << "the client's first column";
    EXPECT_FALSE(light(shot.pixel(x - 1, y + 10))) << "the border left of it";
    EXPECT_TRUE(light(shot.pixel(x + 10, y))) << "the client's first row";
    EXPECT_FALSE(light(shot.pixel(x + 10, y - 1))) << "the title bar above it";
    if (onSway()) {
        EXPECT_EQ(window->clientArea.size.width, shot.width() - 2 * x) << "one tile, the whole output";
    }
}

// The desktop is the compositor's, even where an X server is there beside
// it (KWin's, nested): no pointer read, the active application from the
// compositor, typing only through wtype on sway.
TEST_F(OnWayland, TheDesktopServesThroughTheCompositorNotAnXServerBeside) {
    startServed();
    EXPECT_FALSE(desktop->input().pointerLocation().has_value());
    const bool wtype = ::access("/usr/bin/wtype", X_OK) == 0;
    EXPECT_EQ(desktop->hasCapability(PlatformCapability::syntheticKeys), onSway() && wtype);
    EXPECT_TRUE(desktop->hasCapability(PlatformCapability::placeWindowAtScreenPoint));
    const auto active = desktop->workspace().activeApplication();
    ASSERT_TRUE(active.has_value());
    EXPECT_EQ(active->pid, served->pid());
    EXPECT_EQ(desktop->workspace().bringProcessForward(served->pid() + 100000, true), FrontResult::noSuchProcess);
}

TEST_F(OnWayland, LocatorMovesTheProgramsOwnWindowByItsTitleAndGivesItTheKeyboard) {
    startServed();
    static int argc = 1;
    static char name[] = "vantorel-wayland-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));

    // Two windows of ours: only the one with the title moves.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(200, 100);
    other.show();
    QWidget menu;
    menu.setWindowTitle(QString::fromStdString(WaylandMenus::menuTitle()));
    menu.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    menu.resize(240, 120);
    auto locator = compositorLocator();
    locator->prepareMenus(WaylandMenus::menuTitle());
    menu.show();
    const Point wanted{300, 200};
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        return locator->placeOwnWindow(WaylandMenus::menuTitle(), getpid(), wanted);
    })) << "the compositor did not find the window";
    EXPECT_FALSE(locator->placeOwnWindow("No such window", getpid(), wanted));

    std::optional<LocatedWindow> placed;
    ASSERT_TRUE(testing::waitUntil([&] {
        QCoreApplication::processEvents();
        placed = locator->focusedWindow();
        return placed && placed->pid == getpid() && placed->clientArea.origin.x == wanted.x &&
               placed->clientArea.origin.y == wanted.y;
    })) << "the window is at " << (placed ? placed->clientArea.origin.x : -1) << ", "
        << (placed ? placed->clientArea.origin.y : -1);
    EXPECT_EQ(placed->clientArea.size.width, 240) << "without a border";
    // The served window keeps its tile and its title bar.
    const auto served = locator->windowOf(this->served->pid());
    ASSERT_TRUE(served.has_value());
    EXPECT_GT(served->clientArea.origin.y, 0);
}

// Asked as the menu is shown, before GNOME Shell knows its window: the
// answer waits for the window, and the Shell never lists it shown anywhere
// but where it was asked to be.
TEST_F(OnWayland, OnGnomeAWindowAskedForAsItIsShownIsPlacedBeforeItFirstShows) {
    if (!onGnome()) GTEST_SKIP() << "only our GNOME Shell extension waits for a window it does not know yet";
    startServed();
    static int argc = 1;
    static char name[] = "vantorel-wayland-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    auto locator = compositorLocator();
    ASSERT_TRUE(locator);

    struct Case {
        const char* what;
        std::string asked;  // the title asked for
        bool placed;
    };
    const Case cases[] = {
        {"the menu being shown", WaylandMenus::menuTitle(), true},
        {"a title no window of ours has", "No such window", false},
    };
    for (const Case& c : cases) {
        // None of ours left from before, which the Shell may still list for a moment.
        ASSERT_TRUE(testing::waitUntil([&] {
            QCoreApplication::processEvents();
            return !locator->windowOf(getpid()) && !gnomeWindowTitled(getpid(), WaylandMenus::menuTitle());
        })) << c.what;
        QWidget menu;
        menu.setWindowTitle(QString::fromStdString(WaylandMenus::menuTitle()));
        menu.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        menu.resize(240, 120);
        const Point wanted{310, 230};
        std::optional<bool> answer;
        locator->placeOwnWindowLater(c.asked, getpid(), wanted, [&](bool placed) { answer = placed; });
        // A call after it on the same connection: the Shell has the request
        // before there is a window.
        EXPECT_FALSE(gnomeWindowTitled(getpid(), c.asked));
        menu.show();
        std::vector<Point> shownAt;
        ASSERT_TRUE(testing::waitUntil([&] {
            QCoreApplication::processEvents();
            // Only windows on the screen: never one the Shell has not shown yet.
            if (const auto w = locator->windowOf(getpid())) shownAt.push_back(w->clientArea.origin);
            return answer.has_value();
        }, std::chrono::seconds(3))) << c.what << ": no answer";
        EXPECT_EQ(*answer, c.placed) << c.what;
        if (!c.placed) continue;
        ASSERT_TRUE(testing::waitUntil([&] {
            QCoreApplication::processEvents();
            if (const auto w = locator->windowOf(getpid())) shownAt.push_back(w->clientArea.origin);
            return !shownAt.empty() && shownAt.back().x == wanted.x && shownAt.back().y == wanted.y;
        })) << c.what << ": not moved";
        for (const Point& at : shownAt)
            EXPECT_TRUE(at.x == wanted.x && at.y == wanted.y) << c.what << ": shown at " << at.x << ", " << at.y;
    }
}

TEST_F(OnWayland, TypingGoesThroughTheVirtualKeyboardOnlyWhereWtypeIsThere) {
    startServed();
    if (nestedInX()) {
        // KWin offers its virtual keyboard to input methods only, GNOME Shell none.
        WaylandMenus menus([](const std::string&) {});
        EXPECT_FALSE(menus.hasCapability(PlatformCapability::syntheticKeys));
        EXPECT_FALSE(menus.postKeyStroke(KeyStroke{"lost", 0, false}));
        return;
    }
    {
        WaylandMenus menus([](const std::string&) {});
        ASSERT_TRUE(menus.hasCapability(PlatformCapability::syntheticKeys));
        ASSERT_TRUE(menus.postKeyStroke(KeyStroke{"typed", 0, false}));
        EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "typed"; })) << fieldValue();
        ASSERT_TRUE(menus.postKeyStroke(KeyStroke{"", U'a', true}));
        ASSERT_TRUE(menus.postKeyStroke(KeyStroke{"new", 0, false}));
        EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "new"; })) << fieldValue();
    }
    // Without wtype there is no way to type: said, and never claimed done.
    const std::string path = std::getenv("PATH");
    setenv("PATH", dir.path().c_str(), 1);
    {
        WaylandMenus menus([](const std::string&) {});
        EXPECT_FALSE(menus.hasCapability(PlatformCapability::syntheticKeys));
        EXPECT_FALSE(menus.postKeyStroke(KeyStroke{"lost", 0, false}));
        EXPECT_TRUE(menus.hasCapability(PlatformCapability::windowScreenOrigin));
    }
    setenv("PATH", path.c_str(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fieldValue(), "new");
}

// The menu as the user meets it: recorded searches, the trigger, the menu
// under the field on the screen, a choice written back, Escape.
TEST_F(OnWayland, TriggerShowsTheMenuUnderTheFieldAndWritesTheChoice) {
    program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}}, dir / "program.log");
    startServed();
    const auto history = [&] { return testing::storedHistoryIn(testing::settingsFileIn(dir / "config")); };
    ASSERT_TRUE(commitUntilRecorded("alpha", history));
    ASSERT_TRUE(selectAll());
    ASSERT_TRUE(typeText("beta"));
    ASSERT_TRUE(pressKey("Return"));
    ASSERT_TRUE(testing::waitUntil([&] { return history() == Entries{"beta", "alpha"}; }));

    const Rect field = fieldOnTheScreen();
    // Inside the served window: sway recolours its border as the focus moves.
    const auto client = compositorLocator()->windowOf(served->pid());
    ASSERT_TRUE(client.has_value());
    const int left = int(client->clientArea.origin.x);
    const int right = int(client->clientArea.origin.x + client->clientArea.size.width);
    const int top = int(client->clientArea.origin.y);
    const int bottom = int(client->clientArea.origin.y + client->clientArea.size.height);
    // What typing "?" changes: the field itself, its frame included.
    const QRect typedInto = QRect(int(field.origin.x), int(field.origin.y), int(field.size.width),
                                  int(field.size.height)).adjusted(-2, -2, 2, 2);
    const QImage before = screenshot();
    ASSERT_TRUE(typeText("?"));
    ASSERT_TRUE(testing::pumpUntil([&] { return menuShownBy(program->pid()); })) << "no menu came up";
    // The menu drawn: what changed in the served window but outside its
    // field is the menu alone.
    QRect changed;
    ASSERT_TRUE(testing::waitUntil([&] {
        const QImage after = screenshot();
        changed = QRect();
        if (after.size() != before.size()) return false;
        for (int y = top; y < std::min(bottom, after.height()); ++y)
            for (int x = left; x < std::min(right, after.width()); ++x)
                if (!typedInto.contains(x, y) && after.pixel(x, y) != before.pixel(x, y)) changed |= QRect(x, y, 1, 1);
        return changed.width() > 100 && changed.height() > 40;
    })) << "the menu did not show below the field";
    EXPECT_NEAR(changed.left(), field.origin.x, 2.0);
    EXPECT_NEAR(changed.top(), field.origin.y + field.size.height + kMenuFieldGap, 2.0);

    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha"; })) << fieldValue();
    EXPECT_TRUE(testing::waitUntil([&] { return history() == Entries{"alpha", "beta"}; }));
    EXPECT_TRUE(testing::waitUntil([&] { return !menuShownBy(program->pid()); }));

    // Escape: nothing written, the keyboard back in the field.
    ASSERT_TRUE(selectAll());
    ASSERT_TRUE(typeText("?"));
    ASSERT_TRUE(testing::pumpUntil([&] { return menuShownBy(program->pid()); }));
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(testing::waitUntil([&] { return !menuShownBy(program->pid()); }));
    ASSERT_TRUE(typeText("z"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "?z"; })) << fieldValue();
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));
}

// A compositor that tells no window positions (here: sway's socket kept
// from the program): searches are recorded all the same, the menu opens
// where the compositor puts it and works, and the log says why it is not
// under the field.
TEST_F(OnWayland, WithoutACompositorChannelTheMenuStillOpensAndTheLogSaysWhy) {
    if (!onSway()) GTEST_SKIP() << "sway's channel is the one kept from the program here";
    {
        NSUserDefaults settings(testing::settingsFileIn(dir / "config"));
        settings.setBool(false, "ShowSettingsOnLaunch");
        settings.setObject(PropertyArray{PropertyValue("kept")}, "historyTextArray");
        settings.synchronize();
    }
    const auto log = dir / "program.log";
    // exec all the way down: the pid is the program's.
    program = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/env", "-u", "SWAYSOCK", "/bin/sh", "-c", "exec \"$0\" 2>\"$1\"",
                                 testing::programPath(), log.string()},
        std::vector<std::string>{"XDG_CONFIG_HOME=" + (dir / "config").string()});
    startServed();
    const auto history = [&] { return testing::storedHistoryIn(testing::settingsFileIn(dir / "config")); };
    ASSERT_TRUE(commitUntilRecorded("alpha", history));
    ASSERT_TRUE(selectAll());
    ASSERT_TRUE(typeText("?"));
    ASSERT_TRUE(testing::waitUntil([&] { return menuShownBy(program->pid()); })) << "no menu came up";
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "kept"; })) << fieldValue();
    EXPECT_TRUE(testing::waitUntil([&] { return history() == Entries{"kept", "alpha"}; }));
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("the history menu opens where the compositor puts new windows, not under the field"),
              std::string::npos)
        << said;
}

// GNOME Shell with our extension turned off (as before the login that
// loads it): searches are recorded all the same, and the log says why the
// menu is not under the field.
class ShellExtensionOff {
public:
    ShellExtensionOff() { call("DisableExtension"); }
    ~ShellExtensionOff() { call("EnableExtension"); }

private:
    static void call(const char* method) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_TRUE(bus);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
            g_variant_new("(s)", linux_desktop::wayland::kGnomeExtensionUuid), G_VARIANT_TYPE("(b)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(bus);
        EXPECT_TRUE(reply) << method << ": " << (error ? error->message : "");
        if (reply) g_variant_unref(reply);
        if (error) g_error_free(error);
    }
};

TEST_F(OnWayland, OnGnomeWithoutTheExtensionSearchesAreRecordedAndTheLogSaysWhy) {
    if (!onGnome()) GTEST_SKIP() << "GNOME Shell's extension is the channel turned off here";
    ShellExtensionOff off;
    ASSERT_TRUE(testing::waitUntil([] { return !linux_desktop::wayland::gnomeExtensionRunning(); }))
        << "the extension still answers";
    const auto log = dir / "program.log";
    program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}}, log);
    startServedWithoutLocator();
    const auto history = [&] { return testing::storedHistoryIn(testing::settingsFileIn(dir / "config")); };
    ASSERT_TRUE(commitUntilRecorded("alpha", history));
    ASSERT_TRUE(selectAll());
    ASSERT_TRUE(typeText("beta"));
    ASSERT_TRUE(pressKey("Return"));
    ASSERT_TRUE(testing::waitUntil([&] { return history() == Entries{"beta", "alpha"}; }));
    ASSERT_TRUE(typeText("?"));
    const std::string why = "the history menu opens where the compositor puts new windows, not under the field: "
                            "GNOME Shell has not loaded our extension";
    const auto said = [&] {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(testing::waitUntil([&] { return said().find(why) != std::string::npos; })) << said();
    pressKey("Escape");
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"beta", "alpha"}));
}

// Turning the extension on for the user: added once, every other entry
// kept, never against the user's own choice.
TEST(GnomeExtensionTurnOn, AddsItOnceKeepsTheOthersAndRespectsTheUsersChoice) {
    using linux_desktop::wayland::TurnOn;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "no GNOME Shell settings schema (Debian package gnome-shell-common)";
    const std::string uuid = linux_desktop::wayland::kGnomeExtensionUuid;
    struct Case {
        const char* what;
        std::vector<std::string> enabled, disabled;
        TurnOn expected;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"none yet", {}, {}, TurnOn::added, {uuid}},
        {"others kept, in order", {"a@x", "b@y"}, {"c@z"}, TurnOn::added, {"a@x", "b@y", uuid}},
        {"already on", {"a@x", uuid}, {}, TurnOn::alreadyOn, {"a@x", uuid}},
        {"turned off by the user", {"a@x"}, {uuid}, TurnOn::turnedOffByUser, {"a@x"}},
    };
    auto strv = [](const std::vector<std::string>& list) {
        std::vector<const gchar*> out;
        for (const auto& s : list) out.push_back(s.c_str());
        out.push_back(nullptr);
        return out;
    };
    for (const Case& c : cases) {
        GSettingsBackend* backend = g_memory_settings_backend_new();
        GSettings* shell = g_settings_new_full(schema, backend, nullptr);
        g_settings_set_strv(shell, "enabled-extensions", strv(c.enabled).data());
        g_settings_set_strv(shell, "disabled-extensions", strv(c.disabled).data());
        EXPECT_EQ(linux_desktop::wayland::turnOnGnomeExtension(shell), c.expected) << c.what;
        gchar** got = g_settings_get_strv(shell, "enabled-extensions");
        std::vector<std::string> after;
        for (gchar** p = got; *p; ++p) after.emplace_back(*p);
        g_strfreev(got);
        EXPECT_EQ(after, c.after) << c.what;
        // A second start changes nothing more.
        if (c.expected == TurnOn::added) {
            EXPECT_EQ(linux_desktop::wayland::turnOnGnomeExtension(shell), TurnOn::alreadyOn) << c.what;
        }
        g_object_unref(shell);
        g_object_unref(backend);
    }
    g_settings_schema_unref(schema);
}

}  // namespace
}  // namespace vantorel
