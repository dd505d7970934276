// What the tests on a headless Wayland compositor share: which compositor
// runs, typing as each allows, screenshots, the compositor's channel.
#pragma once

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
#include "wayland/window_locator.h"

namespace vantorel::testing::wayland {

inline bool onSway() { return std::getenv("SWAYSOCK") && std::getenv("WAYLAND_DISPLAY"); }
inline bool onKWin() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return !onSway() && std::getenv("WAYLAND_DISPLAY") && desktop && std::string(desktop) == "KDE";
}

inline bool runTool(const std::vector<std::string>& argv) {
    ChildProcess tool(argv);
    const int status = tool.stop(0, std::chrono::seconds(20));
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// wtype makes a keyboard of its own per run; sway drops a key sent before
// it has handed that keyboard its map. KWin's clients hear the X server's
// keys it is nested in.
inline bool typeText(const std::string& text) {
    if (onKWin()) return testing::typeText(text);
    return runTool({"/usr/bin/wtype", "-s", "300", "--", text});
}
inline bool pressKey(const std::string& key) {
    if (onKWin()) return testing::pressKey(key);
    return runTool({"/usr/bin/wtype", "-s", "300", "-k", key});
}
// A key with Ctrl held: "a" for Ctrl+A.
inline bool pressWithCtrl(const std::string& key) {
    if (onKWin()) return testing::pressKey("ctrl+" + key);
    return runTool({"/usr/bin/wtype", "-s", "300", "-M", "ctrl", "-k", key, "-m", "ctrl"});
}
inline bool selectAll() { return pressWithCtrl("a"); }

inline QImage screenshot() {
    TempDir dir;
    const std::string file = (dir / "screen.ppm").string();
    const bool taken = onKWin() ? runTool({"/usr/bin/import", "-window", "root", "ppm:" + file})
                                : runTool({"/usr/bin/grim", "-t", "ppm", file});
    return taken ? QImage(QString::fromStdString(file)) : QImage();
}

inline std::unique_ptr<linux_desktop::wayland::WindowLocator> compositorLocator() {
    if (onKWin()) return linux_desktop::wayland::makeKWinLocator();
    return linux_desktop::wayland::makeSwayLocator(std::getenv("SWAYSOCK"));
}

// The program's menu window as the compositor lists it.
inline bool menuShownBy(pid_t program) { return compositorLocator()->windowOf(program).has_value(); }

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

}  // namespace vantorel::testing::wayland
