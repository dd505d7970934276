/*
 * Runs and drives the program for the desktop tests, then reads back what it shows or stores.
 * Input and window searches go through xdotool, either as a ChildProcess or through popen, while
 * closing a window goes straight to Xlib. A window belongs to a process by pid, so most lookups
 * start from the pid of a started ChildProcess. Focus has to be set before text or keys are sent,
 * since neither typing call names a window. Failures come back as false, an empty result or
 * nullopt, leaving the test to assert.
 */
#include "desktop_support.h"

#include <X11/Xlib.h>
#include <gio/gio.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/linux_desktop.h"
#include "platform/user_defaults.h"

namespace vantorel::testing {

std::unique_ptr<linux_desktop::LinuxDesktop> createTestDesktop(const std::filesystem::path& defaultsFile,
                                                               std::string* error, int callTimeoutMs) {
    return linux_desktop::LinuxDesktop::create(
        {bundleProgramIdentity(), linux_desktop::LinuxDesktop::defaultResourceDir(bundleProgramIdentity().name),
         defaultsFile, callTimeoutMs},
        error);
}

// Sleeps only when iterate reports nothing done, so queued events are handled without a pause. The
// deadline is checked between calls of `done`, so a slow predicate can outlast `timeout`.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Asks once more, so a condition met during the last iteration or sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return done();
        if (!linux_desktop::LinuxDesktop::iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv);
    // Signal 0 terminates nothing: the tool gets up to 20 seconds to finish by itself.
    const int status = tool.stop(0, std::chrono::seconds(20));
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool focusWindowOf(pid_t pid) {
    // `search --pid` alone: with --name it would match every window, and a
    // chained command would be taken for the name pattern.
    std::string windowId;
    // The result can be ignored because windowId holds it: still empty after the timeout means no
    // window appeared. Each round repeats the search, as a fresh process may not have mapped its
    // window yet.
    waitUntil([&] {
        const std::string command = "/usr/bin/xdotool search --onlyvisible --pid " + std::to_string(pid);
        FILE* out = popen(command.c_str(), "r");
        if (!out) return false;
        char line[64] = {};
        if (std::fgets(line, sizeof line, out)) windowId = line;
        pclose(out);
        while (!windowId.empty() && (windowId.back() == '\n' || windowId.back() == ' ')) windowId.pop_back();
        return !windowId.empty();
    });
    // `--sync` returns only once the focus has moved, so keys sent next reach this window.
    return !windowId.empty() && xdotool({"windowfocus", "--sync", windowId});
}

// One byte of 0x80 or above, as in any non-ASCII UTF-8 character, slows the whole text from 20 to
// 150 ms per key. The `--` lets a text such as "-x" be typed rather than read as an option.
bool typeText(const std::string& text) {
    // A character the keyboard map lacks is typed through a key code bound
    // to it for the moment: a busy application must see the new map before
    // the code is unbound again.
    const bool unmapped =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return xdotool({"type", "--delay", unmapped ? "150" : "20", "--", text});
}
bool pressKey(const std::string& key) { return xdotool({"key", "--delay", "20", key}); }

std::vector<std::string> windowsOf(pid_t pid) {
    std::vector<std::string> ids;
    const std::string command = "/usr/bin/xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return ids;
    char line[64];
    while (std::fgets(line, sizeof line, out)) {
        std::string id = line;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (!id.empty()) ids.push_back(id);
    }
    pclose(out);
    return ids;
}

bool askToClose(const std::string& windowId) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // xdotool prints window ids in decimal, hence base 10.
    event.xclient.window = static_cast<Window>(std::strtoul(windowId.c_str(), nullptr, 10));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes the server treat the data as the longs filled in below.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A nonzero
    // result says only that Xlib could encode the event, not that the window closed.
    const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
    // Waits until the server has processed the request before the connection is closed.
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}

std::filesystem::path settingsFileIn(const std::filesystem::path& configHome) {
    return configHome / "vantorel" / "com.vantorel.Vantorel.plist";
}

// With `sh -c`, the arguments after the script become `$0` and `$1`, here the program and the log
// file, so their paths need no escaping. Keeping the pid matters because the window searches use
// it.
std::unique_ptr<ChildProcess> startProgram(const std::filesystem::path& configHome,
                                           const std::vector<std::pair<std::string, bool>>& switches,
                                           const std::filesystem::path& logFile) {
    {
        NSUserDefaults settings(settingsFileIn(configHome));
        for (const auto& [key, on] : switches) settings.setBool(on, key);
        // The switches must be on disk before the child starts and reads them.
        settings.synchronize();
    }
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + configHome.string()};
    if (logFile.empty()) return std::make_unique<ChildProcess>(std::vector<std::string>{programPath()}, env);
    // exec keeps the pid: the shell only sends the log to a file.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", programPath(), logFile.string()}, env);
}

std::vector<std::string> storedHistoryIn(const std::filesystem::path& settingsFile) {
    std::vector<std::string> entries;
    // value_or returns an array of its own, so the loop does not depend on the temporary settings
    // object. Entries that are not strings are skipped, and the stored order is kept.
    for (const auto& v : NSUserDefaults(settingsFile).arrayForKey("historyTextArray").value_or(PropertyArray{}))
        if (auto* s = std::get_if<std::string>(&v.data)) entries.push_back(*s);
    return entries;
}

std::string settingsWindowOf(pid_t program) {
    // `--all` demands that pid and name both match; by default xdotool accepts either. The anchors
    // exclude longer titles.
    const std::string command = "/usr/bin/xdotool search --all --onlyvisible --pid " + std::to_string(program) +
                                " --name '^Vantorel Settings$' 2>/dev/null | head -1";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return {};
    char line[64] = {};
    std::string id = std::fgets(line, sizeof line, out) ? line : "";
    pclose(out);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string sampleAppPath() { return VANTOREL_SAMPLE_APP; }
std::string gtkSampleAppPath() { return VANTOREL_GTK_SAMPLE_APP; }
std::string programPath() { return VANTOREL_PROGRAM; }
std::string inspectorPath() { return VANTOREL_INSPECTOR; }

// The shell loop prints the geometry of the first visible window not titled as the settings, then
// stops. With only the settings window up it prints nothing, which gives nullopt.
std::optional<Rect> shownMenuOf(pid_t program) {
    const std::string command =
        "for w in $(/usr/bin/xdotool search --onlyvisible --pid " + std::to_string(program) +
        " 2>/dev/null); do [ \"$(/usr/bin/xdotool getwindowname $w)\" = 'Vantorel Settings' ] ||"
        " { /usr/bin/xdotool getwindowgeometry --shell $w; break; }; done";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return std::nullopt;
    // Optionals tell a missing line from a real 0, a valid position at the screen's edge.
    std::optional<double> x, y, width, height;
    char line[128];
    while (std::fgets(line, sizeof line, out)) {
        // A line "X=120" gives 120; lines with other keys match none of the four prefixes.
        if (std::strncmp(line, "X=", 2) == 0) x = std::atof(line + 2);
        if (std::strncmp(line, "Y=", 2) == 0) y = std::atof(line + 2);
        if (std::strncmp(line, "WIDTH=", 6) == 0) width = std::atof(line + 6);
        if (std::strncmp(line, "HEIGHT=", 7) == 0) height = std::atof(line + 7);
    }
    pclose(out);
    // A window that vanishes between the search and the geometry call leaves values unset and
    // counts as no menu.
    if (!x || !y || !width || !height) return std::nullopt;
    return Rect{{*x, *y}, {*width, *height}};
}

}  // namespace vantorel::testing
