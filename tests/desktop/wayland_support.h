// What the tests on a headless Wayland compositor share: which compositor
// runs, typing as each allows, screenshots, the compositor's channel.
#pragma once

// GLib before Qt: Qt's keywords would spoil GLib's headers.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../test_support.h"
#include "desktop_support.h"
#include "wayland/wayland_menus.h"
#include "wayland/window_locator.h"

namespace vantorel::testing::wayland {

inline bool onSway() { return std::getenv("SWAYSOCK") && std::getenv("WAYLAND_DISPLAY"); }
inline bool onDesktop(const char* name) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return !onSway() && std::getenv("WAYLAND_DISPLAY") && desktop && std::string(desktop) == name;
}
inline bool onKWin() { return onDesktop("KDE"); }
// GNOME Shell nested in the X server: typed into and photographed through it, as KWin.
inline bool onGnome() { return onDesktop("GNOME"); }
inline bool nestedInX() { return onKWin() || onGnome(); }

inline bool runTool(const std::vector<std::string>& argv) {
    ChildProcess tool(argv);
    const int status = tool.stop(0, std::chrono::seconds(20));
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// wtype makes a keyboard of its own per run; sway drops a key sent before
// it has handed that keyboard its map. KWin's and GNOME Shell's clients hear
// the X server's keys they are nested in.
inline bool typeText(const std::string& text) {
    if (nestedInX()) return testing::typeText(text);
    return runTool({"/usr/bin/wtype", "-s", "300", "--", text});
}
inline bool pressKey(const std::string& key) {
    if (nestedInX()) return testing::pressKey(key);
    return runTool({"/usr/bin/wtype", "-s", "300", "-k", key});
}
// A key with Ctrl held: "a" for Ctrl+A.
inline bool pressWithCtrl(const std::string& key) {
    if (nestedInX()) return testing::pressKey("ctrl+" + key);
    return runTool({"/usr/bin/wtype", "-s", "300", "-M", "ctrl", "-k", key, "-m", "ctrl"});
}
inline bool selectAll() { return pressWithCtrl("a"); }

inline QImage screenshot() {
    TempDir dir;
    const std::string file = (dir / "screen.ppm").string();
    const bool taken = nestedInX() ? runTool({"/usr/bin/import", "-window", "root", "ppm:" + file})
                                : runTool({"/usr/bin/grim", "-t", "ppm", file});
    return taken ? QImage(QString::fromStdString(file)) : QImage();
}

inline std::unique_ptr<linux_desktop::wayland::WindowLocator> compositorLocator() {
    if (onKWin()) return linux_desktop::wayland::makeKWinLocator();
    if (onGnome()) {
        auto gnome = linux_desktop::wayland::makeGnomeLocator();
        EXPECT_TRUE(gnome) << "the GNOME Shell extension does not answer";
        return gnome;
    }
    return linux_desktop::wayland::makeSwayLocator(std::getenv("SWAYSOCK"));
}

// Whether GNOME Shell lists a window of `pid` titled `title`, asked of the extension itself.
inline bool gnomeWindowTitled(pid_t pid, const std::string& title) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.vantorel.Locator", "/org/vantorel/Locator",
                                                  "org.vantorel.Locator", "GetWindow",
                                                  g_variant_new("(us)", guint32(pid), title.c_str()),
                                                  G_VARIANT_TYPE("(bus(iiii)(iiii)b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                  nullptr, nullptr);
    g_object_unref(bus);
    gboolean found = false;
    if (reply) {
        g_variant_get_child(reply, 0, "b", &found);
        g_variant_unref(reply);
    }
    return found;
}

// The program's menu window as the compositor lists it (GNOME Shell: by its
// title, for a program with other windows it does not show).
inline bool menuShownBy(pid_t program) {
    if (onGnome()) return gnomeWindowTitled(program, "Vantorel history menu");
    return compositorLocator()->windowOf(program).has_value();
}

// Commits `text` again until the program has recorded it: it may not have
// attached to the served application yet. `clear` empties the field first.
inline bool commitUntilRecorded(const std::string& text, const std::function<std::vector<std::string>()>& stored,
                                const std::function<bool()>& clear = selectAll) {
    return waitUntil(
        [&] {
            clear();
            typeText(text);
            pressKey("Return");
            return waitUntil(
                [&] {
                    const std::vector<std::string> history = stored();
                    return !history.empty() && history.front() == text;
                },
                std::chrono::seconds(2));
        },
        std::chrono::seconds(30));
}

inline bool light(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }

// A line edit's border, darker than the light around it, on the left edge
// and the top edge of `field` (within a pixel).
inline bool fieldBorderAt(const QImage& shot, const Rect& field) {
    const int left = int(field.origin.x), top = int(field.origin.y);
    const int midY = top + int(field.size.height) / 2, midX = left + int(field.size.width) / 2;
    auto pixel = [&](int x, int y) { return shot.valid(x, y) ? shot.pixel(x, y) : QRgb(0); };
    auto darkAcross = [&](int x, int y, int dx, int dy) {
        for (int i = -1; i <= 1; ++i)
            if (!light(pixel(x + i * dx, y + i * dy))) return true;
        return false;
    };
    // Not the light inside on the left: the text cursor blinks there.
    return darkAcross(left, midY, 1, 0) && light(pixel(left - 3, midY)) && darkAcross(midX, top, 0, 1) &&
           light(pixel(midX, top - 3)) && light(pixel(midX, top + 3));
}

}  // namespace vantorel::testing::wayland
