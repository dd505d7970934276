// Applications other than our Qt sample served on a Wayland compositor (a
// headless sway, or KWin or GNOME Shell nested in the X server): our GTK 3 sample and
// Debian's Catfish (GTK 3) and FeatherPad (Qt 5) as native Wayland clients,
// and our Qt sample as an X11 client through XWayland on sway. Each as a user
// meets it: searches recorded, the trigger's menu under the field (measured
// on a screenshot), a choice written with the caret after it, Escape.
// Where each toolkit's extents count from is checked without a compositor.
#include <atspi/atspi.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/backend/menu_placement.h"
#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"
#include "wayland/surface_offsets.h"
#include "wayland/wayland_menus.h"
#include "wayland/window_locator.h"
#include "wayland_support.h"

namespace vantorel {
namespace {

using linux_desktop::Toolkit;
using linux_desktop::wayland::extentsOrigin;
using linux_desktop::wayland::kwinWindowFrom;
using linux_desktop::wayland::LocatedWindow;
using linux_desktop::wayland::SurfaceRects;
using testing::ChildProcess;
using namespace testing::wayland;
using Entries = std::vector<std::string>;

// ------------------------------------------------ without a compositor

// Measured: gedit (GTK 3, its own header bar) at 190,26 is a surface at
// 164,3 on KWin; the GTK sample (decorated by the compositor) has its
// surface where its window is; Qt 6's content is the client area.
TEST(SurfaceOffsets, EachToolkitsExtentsCountFromTheCornerItsSurfaceStartsAt) {
    const Rect window{{190, 26}, {900, 747}};
    const Rect shadowed{{164, 3}, {952, 799}};
    struct Case {
        const char* what;
        Toolkit toolkit;
        SurfaceRects rects;
        Point expected;
    };
    const Case cases[] = {
        {"GTK 3 decorated by the compositor", Toolkit::gtk3, {window, window, window, false, false}, {190, 26}},
        {"GTK 3 with its own shadow, the surface told (KWin)",
         Toolkit::gtk3,
         {window, shadowed, window, true, false},
         {164, 3}},
        {"GTK 3 with its own shadow, the surface not told (sway)",
         Toolkit::gtk3,
         {window, std::nullopt, std::nullopt, true, false},
         {164, 3}},
        {"GTK 3 decorated by sway", Toolkit::gtk3, {window, std::nullopt, std::nullopt, false, false}, {190, 26}},
        {"GTK 4 with its own shadow, the surface told",
         Toolkit::gtk4,
         {window, shadowed, window, true, false},
         {164, 3}},
        {"Qt decorated by the compositor", Toolkit::qt, {window, window, window, false, false}, {190, 26}},
        {"Qt beside a surface told larger", Toolkit::qt, {window, shadowed, window, true, false}, {190, 26}},
        {"a toolkit not told, the surface told", Toolkit::other, {window, shadowed, window, true, false}, {164, 3}},
        {"a toolkit not told, nothing but the window",
         Toolkit::other,
         {window, std::nullopt, std::nullopt, false, false},
         {190, 26}},
        {"XWayland: on the screen already", Toolkit::gtk3, {window, shadowed, window, true, true}, {0, 0}},
    };
    for (const Case& c : cases) {
        const Point got = extentsOrigin(c.toolkit, c.rects);
        EXPECT_EQ(got.x, c.expected.x) << c.what;
        EXPECT_EQ(got.y, c.expected.y) << c.what;
    }
}

// GNOME decorates no native client: the locator adds the toolkit's own frame
// to the surface. Measured on screenshots: FeatherPad (Qt 5) with its
// surface at 286,110 shows its content from 289,140, as Qt 6 does; GTK 3
// (our sample, Catfish's header bar) counts from the surface, shadow and all.
TEST(SurfaceOffsets, OnGnomeTheContentStartsAfterTheFrameTheToolkitDraws) {
    using linux_desktop::wayland::ownFrameOffset;
    const Rect surface{{286, 110}, {706, 533}};
    struct Case {
        const char* what;
        Toolkit toolkit;
        Point content;
    };
    const Case cases[] = {
        {"Qt 5 or 6, its own frame", Toolkit::qt, {289, 140}},
        {"GTK 3, its own shadow", Toolkit::gtk3, {286, 110}},
        {"GTK 4, its own shadow", Toolkit::gtk4, {286, 110}},
        {"a toolkit not told", Toolkit::other, {286, 110}},
    };
    for (const Case& c : cases) {
        const Point offset = ownFrameOffset(c.toolkit);
        // As the GNOME locator hands the window on: the client area after the frame, no surface of its own.
        const Rect client{{surface.origin.x + offset.x, surface.origin.y + offset.y},
                          {surface.size.width - offset.x, surface.size.height - offset.y}};
        const Point got = extentsOrigin(c.toolkit, SurfaceRects{client, std::nullopt, std::nullopt, false, false});
        EXPECT_EQ(got.x, c.content.x) << c.what;
        EXPECT_EQ(got.y, c.content.y) << c.what;
    }
}

// KWin tells a surface and a frame: a surface around its frame is a window
// that draws its own shadow; a frame around its surface, KWin's title bar.
TEST(SurfaceOffsets, KWinsSurfaceAndFrameTellWhoDecoratesAndWhereTheClientIs) {
    struct Case {
        const char* what;
        Rect buffer, frame;
        bool clientDecorated;
        Rect client;
    };
    const Case cases[] = {
        {"its own shadow", {{164, 3}, {952, 799}}, {{190, 26}, {900, 747}}, true, {{190, 26}, {900, 747}}},
        {"KWin's title bar", {{240, 180}, {800, 42}}, {{240, 150}, {800, 72}}, false, {{240, 180}, {800, 42}}},
        {"no decoration", {{240, 379}, {800, 42}}, {{240, 379}, {800, 42}}, false, {{240, 379}, {800, 42}}},
        {"a surface beside its frame", {{0, 0}, {100, 100}}, {{50, 50}, {100, 100}}, false, {{0, 0}, {100, 100}}},
    };
    for (const Case& c : cases) {
        const LocatedWindow w = kwinWindowFrom(42, c.buffer, c.frame, false);
        EXPECT_EQ(w.pid, 42) << c.what;
        EXPECT_EQ(w.clientDecorated, c.clientDecorated) << c.what;
        EXPECT_EQ(w.clientArea, c.client) << c.what;
        ASSERT_TRUE(w.buffer.has_value()) << c.what;
        EXPECT_EQ(*w.buffer, c.buffer) << c.what;
        EXPECT_FALSE(w.xwayland) << c.what;
    }
}

// ------------------------------------------------ on a headless compositor

struct ServedCase {
    std::string key;      // names the test case
    std::string toolkit;  // for messages
    std::string executable;
    // The accessibility name to serve; empty: served already (our samples).
    std::string busName;
    // Pressed once the window has the keyboard, to show the field.
    std::vector<std::string> openKeys;
    // An X11 client through XWayland: sway only.
    bool xwayland = false;
    // Where its content starts inside its surface on GNOME, which decorates
    // no native client: measured on screenshots, not taken from the program.
    Point gnomeContentOffset{0, 0};
};

void PrintTo(const ServedCase& c, std::ostream* out) { *out << c.key << " (" << c.toolkit << ")"; }

std::vector<ServedCase> servedCases() {
    return {
        {"GtkSample", "GTK 3", testing::gtkSampleAppPath(), "", {}, false},
        // The search field in its tool bar, focused from the start.
        {"Catfish", "GTK 3", "/usr/bin/catfish", "catfish", {}, false},
        // Qt 5 on Wayland through qtwayland5; the find bar on Ctrl+F.
        {"FeatherPad", "Qt 5", "/usr/bin/featherpad", "FeatherPad", {"f"}, false, {3, 30}},
        {"QtSampleThroughXWayland", "Qt 6 on XWayland", testing::sampleAppPath(), "", {}, true},
    };
}

// Where the menu came up below `field`: the corner of its frame, a line of
// black that was not there before (the served window redraws itself as it
// loses the keyboard, and sway recolours its borders, in greys and colours),
// or, over a black desktop, the black line just before a change. Its top
// edge, down a column just inside the field's left end; its left edge, along
// a row just inside that top.
std::optional<QPoint> menuCornerBelow(const QImage& before, const QImage& after, const Rect& field) {
    if (before.size() != after.size() || before.isNull()) return std::nullopt;
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < after.width() && y < after.height(); };
    auto dark = [&](int x, int y) {
        const QRgb c = after.pixel(x, y);
        return qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24;
    };
    auto changed = [&](int x, int y) { return after.pixel(x, y) != before.pixel(x, y); };
    // The frame's line at `at`, reached going on by `step` (a row or a column).
    auto edgeAt = [&](QPoint at, QPoint step) -> std::optional<int> {
        if (!inside(at.x(), at.y()) || !changed(at.x(), at.y())) return std::nullopt;
        if (dark(at.x(), at.y())) return 0;
        const QPoint previous = at - step;
        if (inside(previous.x(), previous.y()) && dark(previous.x(), previous.y()) &&
            !changed(previous.x(), previous.y()))
            return -1;
        return std::nullopt;
    };
    const int column = int(field.origin.x) + 8;
    int top = -1;
    for (int y = int(field.origin.y + field.size.height) + 1; y < after.height() && top < 0; ++y)
        if (const auto edge = edgeAt({column, y}, {0, 1})) top = y + *edge;
    if (top < 0) return std::nullopt;
    const int row = top + 4;
    for (int x = std::max(0, int(field.origin.x) - 20); x <= column; ++x)
        if (const auto edge = edgeAt({x, row}, {1, 0})) return QPoint(x + *edge, top);
    return std::nullopt;
}

// The first single-line text field of `pid`'s application that is on
// screen, walked with libatspi itself (the program's own search is what is
// under test); owned by the caller.
AtspiAccessible* shownFieldOf(pid_t pid) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::vector<AtspiAccessible*> open;
    for (gint i = 0, n = atspi_accessible_get_child_count(desktop, nullptr); i < n; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid))
            open.push_back(app);
        else if (app)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    AtspiAccessible* found = nullptr;
    for (int seen = 0; !open.empty() && seen < 3000; ++seen) {
        AtspiAccessible* object = open.front();
        open.erase(open.begin());
        const AtspiRole role = atspi_accessible_get_role(object, nullptr);
        if (!found && (role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT)) {
            AtspiStateSet* states = atspi_accessible_get_state_set(object);
            const bool single = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE) &&
                                !atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE) &&
                                atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            if (states) g_object_unref(states);
            AtspiComponent* component = single ? atspi_accessible_get_component_iface(object) : nullptr;
            AtspiRect* box =
                component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
            const bool shown = box && box->width > 0 && box->height > 0;
            g_free(box);
            if (component) g_object_unref(component);
            if (shown) {
                found = object;
                continue;
            }
        }
        if (!found)
            for (gint i = 0, n = atspi_accessible_get_child_count(object, nullptr); i < n; ++i)
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr))
                    open.push_back(child);
        g_object_unref(object);
    }
    for (AtspiAccessible* left : open) g_object_unref(left);
    return found;
}

Rect extentsOf(AtspiAccessible* field) {
    Rect r;
    AtspiComponent* component = field ? atspi_accessible_get_component_iface(field) : nullptr;
    if (AtspiRect* box =
            component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr) {
        r = Rect{{double(box->x), double(box->y)}, {double(box->width), double(box->height)}};
        g_free(box);
    }
    if (component) g_object_unref(component);
    return r;
}

std::string textOf(AtspiAccessible* field) {
    AtspiText* text = field ? atspi_accessible_get_text_iface(field) : nullptr;
    gchar* all = text ? atspi_text_get_text(text, 0, -1, nullptr) : nullptr;
    std::string result = all ? all : "<unreadable>";
    g_free(all);
    if (text) g_object_unref(text);
    return result;
}

// `pid`'s window as GNOME Shell tells it, asked of our extension itself:
// the locator hands on its own idea of the content.
struct GnomeWindow {
    Rect frame;    // the window as drawn, without its shadow
    Rect surface;  // the whole buffer, shadow included
};

std::optional<GnomeWindow> gnomeWindowOf(pid_t pid) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return std::nullopt;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.vantorel.Locator", "/org/vantorel/Locator", "org.vantorel.Locator", "GetWindow",
        g_variant_new("(us)", guint32(pid), ""), G_VARIANT_TYPE("(bus(iiii)(iiii)b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return std::nullopt;
    gboolean found = false, xwayland = false;
    guint32 windowPid = 0;
    const gchar* title = nullptr;
    gint32 fx = 0, fy = 0, fw = 0, fh = 0, bx = 0, by = 0, bw = 0, bh = 0;
    g_variant_get(reply, "(bu&s(iiii)(iiii)b)", &found, &windowPid, &title, &fx, &fy, &fw, &fh, &bx, &by, &bw, &bh,
                  &xwayland);
    g_variant_unref(reply);
    if (!found) return std::nullopt;
    return GnomeWindow{Rect{{double(fx), double(fy)}, {double(fw), double(fh)}},
                       Rect{{double(bx), double(by)}, {double(bw), double(bh)}}};
}

class ServedOnWayland : public ::testing::TestWithParam<ServedCase> {
protected:
    void SetUp() override {
        if (!onSway() && !onKWin() && !onGnome())
            GTEST_SKIP() << "not under sway, KWin or GNOME (scripts/headless-desktop run --wayland sway|kwin|gnome)";
        if (!std::filesystem::exists(GetParam().executable))
            GTEST_SKIP() << GetParam().executable << " is missing (scripts/install-deps test installs it)";
        if (GetParam().xwayland && (!onSway() || !std::getenv("XWAYLAND_DISPLAY")))
            GTEST_SKIP() << "XWayland is served here on the headless sway only";
        std::string error;
        desktop = testing::createTestDesktop(dir / "probe.plist", &error);
        ASSERT_TRUE(desktop) << error;
    }
    void TearDown() override {
        if (field) g_object_unref(field);
        program.reset();
        served.reset();
        desktop.reset();
    }

    std::filesystem::path settingsFile() const { return testing::settingsFileIn(dir / "config"); }
    Entries history() const { return testing::storedHistoryIn(settingsFile()); }
    std::string fieldValue() const { return textOf(field); }

    void startProgram() {
        if (!GetParam().busName.empty()) {
            NSUserDefaults settings(settingsFile());
            settings.setObject(PropertyValue(PropertyArray{PropertyValue(GetParam().busName)}), "servedApplications");
            settings.synchronize();
        }
        program = testing::startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}}, dir / "program.log");
    }
    std::string programLog() const {
        std::ifstream in(dir / "program.log");
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
    }

    // Starts the application in a home of its own, floating on sway (a tile
    // would stretch a window of one tool bar to the whole output) in the
    // middle of the output, with the
    // keyboard and its field shown.
    void startServed() {
        const ServedCase& c = GetParam();
        const auto home = dir / "home";
        for (const char* sub : {".config", ".cache", ".local/share"}) std::filesystem::create_directories(home / sub);
        std::vector<std::string> env{"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                     "XDG_DATA_HOME=" + (home / ".local/share").string()};
        if (c.xwayland) {
            env.push_back(std::string("DISPLAY=") + std::getenv("XWAYLAND_DISPLAY"));
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back("GDK_BACKEND=x11");
        }
        // Floating from the moment it maps, at the size it asks for: floated
        // later, it keeps its tile's size, and a wide one reaches past the output.
        if (onSway()) {
            ASSERT_TRUE(runTool({"/usr/bin/swaymsg", "for_window [app_id=\".*\"] floating enable"}));
        }
        served = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "log=$1; shift; exec \"$@\" >\"$log\" 2>&1", "sh",
                                     (dir / "served.log").string(), c.executable},
            env);
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                const auto w = compositorLocator()->focusedWindow();
                return w && w->pid == served->pid();
            },
            std::chrono::seconds(20)))
            << "the compositor did not give " << c.key << " the keyboard";
        for (const auto& key : c.openKeys) ASSERT_TRUE(onGnome() ? pressHeld("ctrl", key) : pressWithCtrl(key));
        ASSERT_TRUE(testing::pumpUntil([&] { return (field = shownFieldOf(served->pid())) != nullptr; },
                                       std::chrono::seconds(20)))
            << c.key << " showed no search field";
        // Laid out where it floats, its field given its room.
        Rect previous;
        EXPECT_TRUE(testing::waitUntil([&] {
            const auto w = compositorLocator()->windowOf(served->pid());
            const Rect now = w ? w->clientArea : Rect{};
            const bool settled = w && now.origin.y > 0 && now == previous;
            previous = now;
            return settled && fieldExtents().size.height > 0;
        })) << "the compositor did not lay the window out";
    }

    Rect fieldExtents() { return extentsOf(field); }
    // On GNOME nested in the X server, GTK 3 now and then takes a modifier
    // pressed 10 ms before its key as not held (Catfish read "/" for "?",
    // gedit's Ctrl+F opened nothing): there it is held first, as a hand holds it.
    static bool pressHeld(const std::string& modifier, const std::string& key) {
        return runTool({"/usr/bin/xdotool", "keydown", modifier, "sleep", "0.1", "key", key, "sleep", "0.05", "keyup",
                        modifier});
    }
    // Types the trigger "?".
    bool typeTrigger() { return onGnome() ? pressHeld("shift", "slash") : typeText("?"); }
    pid_t keyboardPid() {
        const auto w = compositorLocator()->focusedWindow();
        return w ? w->pid : 0;
    }

    // Empties the field. GTK 3 on sway takes no modifier nor BackSpace from
    // wtype's keyboards (text and Return it takes): there the text is
    // emptied through the accessibility bus, as a user's erasing would.
    bool clearField() {
        if (onKWin() || GetParam().toolkit.rfind("GTK", 0) != 0) return selectAll() && pressKey("BackSpace");
        AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field);
        const bool cleared = editable && atspi_editable_text_set_text_contents(editable, "", nullptr);
        if (editable) g_object_unref(editable);
        return cleared && testing::pumpUntil([&] { return fieldValue().empty(); }, std::chrono::seconds(2));
    }

    // Where the field is on the screen: an X11 client's extents are there
    // already; on sway and KWin these native clients are decorated by the
    // compositor, their surface where their window is; on GNOME they count
    // from their surface's corner and their own frame, as measured.
    Rect fieldOnTheScreen(const LocatedWindow& window) {
        const Rect extents = fieldExtents();
        if (GetParam().xwayland) return extents;
        Point origin = window.clientArea.origin;
        if (onGnome()) {
            const auto told = gnomeWindowOf(window.pid);
            if (!told) return Rect{};
            origin = {told->surface.origin.x + GetParam().gnomeContentOffset.x,
                      told->surface.origin.y + GetParam().gnomeContentOffset.y};
        }
        return Rect{{origin.x + extents.origin.x, origin.y + extents.origin.y}, extents.size};
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<ChildProcess> program, served;
    AtspiAccessible* field = nullptr;
};

TEST_P(ServedOnWayland, RecordsSearchesAndTheMenuUnderTheFieldWritesTheChoice) {
    const ServedCase& c = GetParam();
    startProgram();
    startServed();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(commitUntilRecorded(
        "alpha", [&] { return history(); }, [&] { return clearField(); }))
        << c.key << ": nothing recorded; history " << ::testing::PrintToString(history()) << "; the program said:\n"
        << programLog();
    ASSERT_TRUE(clearField());
    ASSERT_TRUE(typeText("beta"));
    ASSERT_TRUE(pressKey("Return"));
    ASSERT_TRUE(testing::waitUntil([&] {
        return history() == Entries{"beta", "alpha"};
    })) << ::testing::PrintToString(history());

    const auto window = compositorLocator()->windowOf(served->pid());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->xwayland, c.xwayland);
    EXPECT_FALSE(window->clientDecorated) << "decorated by the compositor, as measured";
    const Rect onScreen = fieldOnTheScreen(*window);
    ASSERT_GT(onScreen.size.height, 0);
    ASSERT_TRUE(clearField());
    const QImage before = screenshot();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(typeTrigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return menuShownBy(program->pid()); }))
        << "no menu for \"" << fieldValue() << "\" (keyboard in " << keyboardPid() << ", served " << served->pid()
        << "); the program said:\n"
        << programLog();
    std::optional<QPoint> corner;
    QImage after;
    const bool shown = testing::waitUntil([&] {
        after = screenshot();
        corner = menuCornerBelow(before, after, onScreen);
        return corner.has_value();
    });
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR"))
        after.save(QString::fromStdString(std::string(shots) + "/wayland-" + c.key + ".png"));
    ASSERT_TRUE(shown) << "the menu did not show below the field; the program said:\n" << programLog();
    EXPECT_NEAR(corner->x(), onScreen.origin.x, 2.0) << "at the field's left edge";
    EXPECT_NEAR(corner->y(), onScreen.origin.y + onScreen.size.height + kMenuFieldGap, 2.0) << "just under the field";

    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Down"));
    ASSERT_TRUE(pressKey("Return"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alpha"; })) << fieldValue();
    EXPECT_TRUE(testing::waitUntil([&] {
        return history() == Entries{"alpha", "beta"};
    })) << ::testing::PrintToString(history());
    EXPECT_TRUE(testing::waitUntil([&] { return !menuShownBy(program->pid()); }));
    // The caret after the written choice: what is typed next continues it.
    ASSERT_TRUE(typeText("z"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "alphaz"; })) << fieldValue();

    // Escape: nothing written, the keyboard back in the field.
    ASSERT_TRUE(clearField());
    ASSERT_TRUE(typeTrigger());
    ASSERT_TRUE(testing::pumpUntil([&] { return menuShownBy(program->pid()); }))
        << "no menu for \"" << fieldValue() << "\" (keyboard in " << keyboardPid() << ", served " << served->pid()
        << "); the program said:\n"
        << programLog();
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(testing::waitUntil([&] { return !menuShownBy(program->pid()); }));
    ASSERT_TRUE(typeText("z"));
    EXPECT_TRUE(testing::pumpUntil([&] { return fieldValue() == "?z"; })) << fieldValue();
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));
}

INSTANTIATE_TEST_SUITE_P(Applications, ServedOnWayland, ::testing::ValuesIn(servedCases()),
                         [](const ::testing::TestParamInfo<ServedCase>& info) { return info.param.key; });

// An application that draws its own title bar and shadow: its extents count
// from its shadow's corner, which KWin and GNOME tell. gedit's find bar hides the
// moment the keyboard leaves it, and on Wayland the menu takes the keyboard:
// the menu is seen placed, and Escape leaves the history as it was.
class OwnShadowOnWayland : public ServedOnWayland {};

TEST_P(OwnShadowOnWayland, TheMenuComesUnderTheFieldNotUnderItsShadow) {
    // sway tells no surface, and wtype's Ctrl never reaches GTK 3 there: no find bar.
    if (!onKWin() && !onGnome()) GTEST_SKIP() << "KWin and GNOME tell where the surface begins";
    {
        NSUserDefaults settings(settingsFile());
        settings.setObject(PropertyArray{PropertyValue("alpha"), PropertyValue("beta")}, "historyTextArray");
        settings.synchronize();
    }
    startProgram();
    startServed();
    if (HasFatalFailure()) return;
    // KWin's locator tells the surface and the window; on GNOME both are
    // asked of the extension.
    Rect surface, drawn;
    if (onGnome()) {
        const auto told = gnomeWindowOf(served->pid());
        ASSERT_TRUE(told.has_value());
        surface = told->surface;
        drawn = told->frame;
    } else {
        const auto window = compositorLocator()->windowOf(served->pid());
        ASSERT_TRUE(window.has_value() && window->buffer.has_value());
        EXPECT_TRUE(window->clientDecorated);
        surface = *window->buffer;
        drawn = window->clientArea;
    }
    ASSERT_LT(surface.origin.y, drawn.origin.y) << "a shadow above the window";
    const Rect extents = fieldExtents();
    const Rect onScreen{{surface.origin.x + extents.origin.x, surface.origin.y + extents.origin.y}, extents.size};
    // The program may not have attached yet: "?" again until the menu comes.
    QImage before;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            clearField();
            before = screenshot();
            typeTrigger();
            return testing::pumpUntil([&] { return menuShownBy(program->pid()); }, std::chrono::seconds(2));
        },
        std::chrono::seconds(30)))
        << "no menu came up; the program said:\n"
        << programLog();
    std::optional<QPoint> corner;
    QImage after;
    const bool shown = testing::waitUntil([&] {
        after = screenshot();
        corner = menuCornerBelow(before, after, onScreen);
        return corner.has_value();
    });
    if (const char* shots = std::getenv("VANTOREL_SCREENSHOT_DIR"))
        after.save(QString::fromStdString(std::string(shots) + "/wayland-" + GetParam().key + ".png"));
    ASSERT_TRUE(shown) << "the menu did not show below the field";
    EXPECT_NEAR(corner->x(), onScreen.origin.x, 2.0) << "at the field's left edge";
    EXPECT_NEAR(corner->y(), onScreen.origin.y + onScreen.size.height + kMenuFieldGap, 2.0) << "just under the field";
    ASSERT_TRUE(pressKey("Escape"));
    EXPECT_TRUE(testing::waitUntil([&] { return !menuShownBy(program->pid()); }));
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"alpha", "beta"}));
}

INSTANTIATE_TEST_SUITE_P(OwnShadow, OwnShadowOnWayland,
                         ::testing::Values(ServedCase{"Gedit", "GTK 3, its own title bar", "/usr/bin/gedit", "gedit",
                                                      {"f"}, false}),
                         [](const ::testing::TestParamInfo<ServedCase>& info) { return info.param.key; });

}  // namespace
}  // namespace vantorel
