// What the tests on the real desktop need: child processes they start and
// stop, typing through the X server, and waiting on the main loop.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing_support/accessibility_bus.h"
#include "testing_support/child_process.h"

typedef struct _GDBusConnection GDBusConnection;

#include "platform/value.h"

namespace vantorel::linux_desktop {
class LinuxDesktop;
}

// A test that needs what only some desktops offer asks the desktop, and is
// skipped where it is missing.
#define VANTOREL_REQUIRE_CAPABILITY(desktop, capability)                      \
    if (!(desktop).hasCapability(PlatformCapability::capability))            \
    GTEST_SKIP() << "this desktop offers no " #capability

namespace vantorel::testing {

// The real desktop for a test: the shipped resources, settings in
// `defaultsFile`, calls bounded by `callTimeoutMs`; nothing (and why in
// *error) without an accessibility bus.
std::unique_ptr<linux_desktop::LinuxDesktop> createTestDesktop(const std::filesystem::path& defaultsFile,
                                                               std::string* error, int callTimeoutMs = 2000);

// Runs the main loop until `done` holds or `timeout` passes; the last answer.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Waits (sleeping, no main loop) until `done` holds.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// xdotool, run to completion; true when it succeeded.
bool xdotool(const std::vector<std::string>& args);
// Gives the keyboard to the first window of `pid`, then types.
bool focusWindowOf(pid_t pid);
bool typeText(const std::string& text);
bool pressKey(const std::string& key);

// The visible X windows of `pid` (xdotool's ids), as the X server lists them.
std::vector<std::string> windowsOf(pid_t pid);
// Asks the window to close, as a window manager does when the user closes it
// (WM_DELETE_WINDOW); true when the request was sent.
bool askToClose(const std::string& windowId);

// The program's settings file when its XDG_CONFIG_HOME is `configHome`.
std::filesystem::path settingsFileIn(const std::filesystem::path& configHome);

// Starts the program with its settings under `configHome`, after writing the
// switches given; its log goes to `logFile` when one is named.
std::unique_ptr<ChildProcess> startProgram(const std::filesystem::path& configHome,
                                           const std::vector<std::pair<std::string, bool>>& switches,
                                           const std::filesystem::path& logFile = {});

// The texts of the history stored in a settings file (none when unreadable).
std::vector<std::string> storedHistoryIn(const std::filesystem::path& settingsFile);

// Where the X server shows `program`'s visible window other than its
// settings: its menu (toolkits leave pop-ups out of the accessibility tree).
std::optional<Rect> shownMenuOf(pid_t program);

// The X window of `program`'s settings window while it is on screen, or "".
std::string settingsWindowOf(pid_t program);

std::string sampleAppPath();
std::string gtkSampleAppPath();
std::string programPath();
std::string inspectorPath();

}  // namespace vantorel::testing
