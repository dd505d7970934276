/*
 * Describes running applications from two sources: the shared listing of the accessibility bus
 * gives processes and names, and the window system gives the active process and brings one
 * forward. A launch or an end drops the listing before the observer's handler runs, so a handler
 * that lists again gets a fresh one. Settings panels and files are opened by starting programs
 * found on the PATH, without waiting for them to finish.
 */
#include "atspi/atspi_workspace.h"

#include <signal.h>

#include <cerrno>
#include <filesystem>

#include "atspi/atspi_accessibility.h"
#include "atspi/atspi_events.h"
#include "atspi/registry_applications.h"
#include "glib_ptr.h"
#include "window_system.h"

namespace vantorel::linux_desktop {

std::vector<RunningApplication> AtspiWorkspace::runningApplications() {
    std::vector<RunningApplication> apps;
    accessibility_.applications().forEachEntry([&](RegistryApplications::Entry& e) {
        RunningApplication r;
        r.pid = e.pid;
        // The entry is a copy of the listing's, so a name fetched here serves this call alone. A
        // failed request gives an empty name, which keeps the dereference below valid.
        if (!e.name) {
            const GCharPtr name(atspi_accessible_get_name(e.app.get(), nullptr));
            e.name = name ? name.get() : "";
        }
        r.identity = *e.name;
        r.name = r.identity;
        std::error_code ec;
        // The link cannot be read for a process that has ended or that we may not inspect; the
        // error code then leaves the path empty instead of throwing.
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(e.pid) + "/exe", ec);
        if (!ec) r.executablePath = exe.string();
        apps.push_back(std::move(r));
        return true;
    });
    return apps;
}

void AtspiWorkspace::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    // A launch or an end makes the listing old before anyone hears of it.
    accessibility_.events().addApplicationObserver(
        [this, handler = std::move(handler)](const ApplicationChange& change) {
            accessibility_.applications().forget();
            handler(change);
        });
}

// Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may not
// be signalled by us. Zero and negative values would address process groups, so they are refused
// first.
bool AtspiWorkspace::processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

FrontResult AtspiWorkspace::bringProcessForward(pid_t pid, bool frontWindowOnly) {
    return windows_.bringProcessForward(pid, frontWindowOnly);
}

// A process that is active but not on the bus is still returned, with an empty identifier. If
// several entries share the process, the last one names it.
std::optional<ActiveApplication> AtspiWorkspace::activeApplication() {
    const auto pid = windows_.activeProcess();
    if (!pid) return std::nullopt;
    ActiveApplication active{*pid, {}};
    for (const auto& app : runningApplications())
        if (app.pid == *pid) active.bundleIdentifier = app.identity;
    return active;
}

namespace {

// The argument pointers borrow from argv, which has to live through the call, and the list must
// end in null. True means that the program started, not that it succeeded.
bool spawnDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GErrorOut error;
    return g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error.out());
}

bool onPath(const char* program) {
    return GCharPtr(g_find_program_in_path(program)) != nullptr;
}

}  // namespace

bool AtspiWorkspace::openAccessibilitySettings() {
    // The accessibility panel of whichever desktop is installed.
    static const std::vector<std::vector<std::string>> panels = {
        {"gnome-control-center", "universal-access"},
        {"systemsettings", "kcm_access"},
        {"systemsettings5", "kcm_access"},
        {"xfce4-accessibility-settings"},
        {"mate-at-properties"},
    };
    // The order decides: the first program found is started and its result returned, so a failed
    // start does not lead to the next panel or to the notice.
    for (const auto& panel : panels)
        if (onPath(panel.front().c_str())) return spawnDetached(panel);
    session_.log("no accessibility settings found (looked for gnome-control-center, systemsettings, "
                 "xfce4-accessibility-settings, mate-at-properties); turn on assistive technologies in the "
                 "desktop's own settings");
    if (notice_)
        notice_("No accessibility settings program was found on this desktop. Turn on assistive technologies in "
                "the desktop's own settings.");
    return false;
}

// The path is passed as one argument with no shell between, so spaces in it need no quoting.
bool AtspiWorkspace::openFile(const std::string& path) { return onPath("xdg-open") && spawnDetached({"xdg-open", path}); }

}  // namespace vantorel::linux_desktop
