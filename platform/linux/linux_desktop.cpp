#include "platform/linux/linux_desktop.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <cstdio>
#include <deque>
#include <future>

#include <QMenu>
#include <QSystemTrayIcon>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_element.h"
#include "atspi/atspi_events.h"
#include "atspi/atspi_mapping.h"
#include "atspi/atspi_subtree_search.h"
#include "session/autostart_login_items.h"
#include "atspi/bus_watch.h"
#include "glib_ptr.h"
#include "atspi/keystroke_monitor.h"
#include "session/settings_file_watch.h"
#include "x11/x11_display.h"
#include "strings_table.h"

#ifndef VANTOREL_SOURCE_RESOURCE_DIR
#define VANTOREL_SOURCE_RESOURCE_DIR ""
#endif
#ifndef VANTOREL_INSTALLED_RESOURCE_DIR
#define VANTOREL_INSTALLED_RESOURCE_DIR ""
#endif

namespace vantorel::linux_desktop {

// ------------------------------------------------------------------ desktop

struct LinuxDesktop::Timer {
    LinuxDesktop* desktop;
    TimerId id;
    guint source = 0;
    std::function<void()> action;
};

namespace {

bool readAccessibilityEnabled(int timeoutMs) {
    GErrorOut error;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return false;
    GErrorOut callError;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        timeoutMs, nullptr, callError.out()));
    if (!reply) return false;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    const GVariantPtr inner(value);
    return inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
}

}  // namespace

LinuxDesktop::LinuxDesktop(LinuxDesktopOptions options) : options_(std::move(options)) {}

std::unique_ptr<LinuxDesktop> LinuxDesktop::create(LinuxDesktopOptions options, std::string* error) {
    // Taken before libatspi sets the connection up, so that the watch sees
    // the bus's messages ahead of it.
    DBusConnection* a11yBus = atspi_get_a11y_bus();
    if (!a11yBus) {
        if (error) *error = "cannot reach the accessibility bus";
        return nullptr;
    }
    std::unique_ptr<LinuxDesktop> self(new LinuxDesktop(std::move(options)));
    LinuxDesktop* desktop = self.get();
    // Beside the accessibility bus's set-up: the session bus's connection and
    // the status call take as long again.
    self->created_ = std::chrono::steady_clock::now();
    self->firstEnabledCheck_ =
        std::async(std::launch::async, readAccessibilityEnabled, self->options_.callTimeoutMs);
    self->busWatch_ = std::make_unique<AccessibilityBusWatch>(
        a11yBus, AccessibilityBusWatch::Handlers{
                     [desktop] {
                         // The registry goes down with the bus: one line says it all.
                         desktop->cancelTimer(desktop->registryNote_);
                         desktop->registryNote_ = 0;
                         desktop->log("the accessibility bus went away; the served application is out of reach "
                                      "until a new bus comes up");
                     },
                     [desktop] {
                         desktop->log("a new accessibility bus is up");
                         if (desktop->busReplaced_) desktop->busReplaced_();
                     },
                     [desktop] { desktop->noteRegistry(false); },
                     [desktop] {
                         desktop->noteRegistry(true);
                         desktop->announceRunningApplications();
                     },
                 });
    const int status = atspi_init();
    if (status != 0 && status != 1) {
        if (error) *error = "cannot reach the accessibility bus (atspi_init returned " + std::to_string(status) + ")";
        return nullptr;
    }
    if (!GObjectPtr<AtspiAccessible>(atspi_get_desktop(0))) {
        if (error) *error = "the accessibility bus has no desktop";
        return nullptr;
    }
    atspi_set_timeout(self->options_.callTimeoutMs, std::max(self->options_.callTimeoutMs, 2000));
    setRemoteCallTimeout(self->options_.callTimeoutMs);
    allowCollectionMatch(self->options_.collectionMatch);
    openlog("vantorel", LOG_PID, LOG_USER);
    // libatspi waits for each registration: made here, they wait beside the
    // toolkit's set-up (the program makes its desktop on a thread of its
    // own while the toolkit starts) instead of in the first attachment.
    self->events_ = std::make_unique<AtspiEvents>();
    self->events_->listenAhead();
    // The first look at the running applications comes next: it finds them listed.
    self->runningApplications();
    self->keystrokes_ = std::make_unique<KeystrokeMonitor>();
    installPlatform(self.get());
    self->installed_ = true;
    return self;
}

LinuxDesktop::~LinuxDesktop() {
    for (auto& [id, timer] : timers_)
        if (timer->source) g_source_remove(timer->source);
    keystrokes_.reset();
    listed_.reset();
    forgetReadAhead();
    events_.reset();
    busWatch_.reset();
    settingsWatch_.reset();
    defaults_.reset();
    // One that failed to come up was never installed.
    if (installed_) installPlatform(nullptr);
}

bool LinuxDesktop::iterate(bool mayBlock) { return g_main_context_iteration(nullptr, mayBlock); }

std::filesystem::path LinuxDesktop::defaultResourceDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / "vantorel";
        if (std::filesystem::exists(installed / "strings", ec)) return installed;
    }
    if (std::filesystem::exists(std::filesystem::path(VANTOREL_INSTALLED_RESOURCE_DIR) / "strings", ec))
        return VANTOREL_INSTALLED_RESOURCE_DIR;
    return VANTOREL_SOURCE_RESOURCE_DIR;
}

int64_t LinuxDesktop::liveElementHandles() const { return liveAtspiElements(); }
int64_t LinuxDesktop::remoteCalls() const { return remoteCallCount(); }
int64_t LinuxDesktop::liveObservers() const { return AtspiObserverImpl::liveObservers; }
void LinuxDesktop::setCollectionMatch(bool allowed) {
    options_.collectionMatch = allowed;
    allowCollectionMatch(allowed);
}
bool LinuxDesktop::listensForKeys() const { return keystrokes_ && keystrokes_->listening(); }

NSEventMonitor LinuxDesktop::addKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) {
    return keystrokes_->add(std::move(keys), std::move(handler));
}

void LinuxDesktop::removeKeyDownMonitor(NSEventMonitor monitor) { keystrokes_->remove(monitor); }

bool LinuxDesktop::accessEnabled() {
    // The answer asked for at start stands for a check made during start-up only.
    if (firstEnabledCheck_.valid()) {
        const bool early = firstEnabledCheck_.get();
        if (std::chrono::steady_clock::now() - created_ < std::chrono::seconds(1)) return early;
    }
    return readAccessibilityEnabled(options_.callTimeoutMs);
}

struct ApplicationList {
    struct Entry {
        GObjectPtr<AtspiAccessible> app;
        pid_t pid;
        std::optional<std::string> name;
    };
    std::vector<Entry> entries;
    guint idle = 0;
    ~ApplicationList() {
        if (idle) g_source_remove(idle);
    }
};

namespace {

// Each application on the bus, with its process; ours is left out. One
// listing serves every look until the loop runs again or an application
// comes or goes: attaching looks at the list three times over.
template <typename F>
void forEachEntry(std::unique_ptr<ApplicationList>& listed, F&& f) {
    if (!listed) {
        auto fresh = std::make_unique<ApplicationList>();
        const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (desktop) {
            bool asked = false;
            auto add = [&](GObjectPtr<AtspiAccessible> app) {
                if (!app || isOwnProcess(app.get())) return;
                const pid_t pid = processOf(app.get());
                fresh->entries.push_back({std::move(app), pid, std::nullopt});
            };
            if (auto children = readChildren(desktop.get(), asked)) {
                std::vector<AtspiAccessible*> apps;
                for (auto& app : *children) apps.push_back(app.get());
                learnProcesses(apps);
                for (auto& app : *children) add(std::move(app));
            } else if (!asked) {
                const gint n = atspi_accessible_get_child_count(desktop.get(), nullptr);
                for (gint i = 0; i < n; ++i)
                    add(GObjectPtr<AtspiAccessible>(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr)));
            }
            // What the program looks for in the list: one wait for them all.
            std::vector<AtspiAccessible*> apps;
            for (const auto& e : fresh->entries) apps.push_back(e.app.get());
            const auto names = readNames(apps);
            for (size_t i = 0; i < names.size(); ++i) fresh->entries[i].name = names[i];
        }
        fresh->idle = g_idle_add(
            [](void* data) -> gboolean {
                auto* owner = static_cast<std::unique_ptr<ApplicationList>*>(data);
                (*owner)->idle = 0;
                owner->reset();
                return G_SOURCE_REMOVE;
            },
            &listed);
        listed = std::move(fresh);
    }
    // Held: a look may end the listing (an application observer that lists again).
    std::vector<ApplicationList::Entry> entries;
    for (const auto& e : listed->entries) entries.push_back({retained(e.app.get()), e.pid, e.name});
    for (auto& e : entries)
        if (!f(e)) break;
}

template <typename F>
void forEachApplication(std::unique_ptr<ApplicationList>& listed, F&& f) {
    forEachEntry(listed, [&](ApplicationList::Entry& e) { return f(e.app.get(), e.pid); });
}

}  // namespace

ElementHandle LinuxDesktop::createApplicationElement(pid_t pid) {
    AtspiAccessible* found = nullptr;
    forEachApplication(listed_, [&](AtspiAccessible* app, pid_t p) {
        if (p != pid) return true;
        found = retained(app).release();
        return false;
    });
    return wrapAccessible(found);
}

// Said a moment later, so that a registry that goes down with its bus, or
// comes straight back, makes one line.
void LinuxDesktop::noteRegistry(bool present) {
    if (!present) registryWentAway_ = true;
    registryPresent_ = present;
    cancelTimer(registryNote_);
    registryNote_ = scheduleTimer(std::chrono::seconds(1), [this] {
        registryNote_ = 0;
        if (!registryPresent_)
            log("the accessibility registry went away; applications come back as they register with a new one");
        else if (registryWentAway_)
            log("the accessibility registry was restarted; applications come back as they register with it");
        registryWentAway_ = false;
    });
}

void LinuxDesktop::announceRunningApplications() {
    if (!events_) return;
    listed_.reset();
    forEachApplication(listed_, [&](AtspiAccessible* app, pid_t) {
        events_->queueLaunch(app);
        return true;
    });
}

ElementHandle LinuxDesktop::createSystemWideElement() { return wrapAccessible(atspi_get_desktop(0)); }

AccessResult LinuxDesktop::createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) {
    if (pid <= 0 || pid == getpid()) return AccessResult::badArgument;
    auto o = std::make_shared<AtspiObserverImpl>(*events_, pid, std::move(callback));
    events_->addObserver(o);
    observer = ObserverHandle(o);
    return AccessResult::success;
}

std::vector<NSRunningApplication> LinuxDesktop::runningApplications() {
    std::vector<NSRunningApplication> apps;
    forEachEntry(listed_, [&](ApplicationList::Entry& e) {
        NSRunningApplication r;
        r.processIdentifier = e.pid;
        if (!e.name) {
            const GCharPtr name(atspi_accessible_get_name(e.app.get(), nullptr));
            e.name = name ? name.get() : "";
        }
        r.bundleIdentifier = *e.name;
        r.localizedName = r.bundleIdentifier;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(e.pid) + "/exe", ec);
        if (!ec) r.bundleURLPath = exe.string();
        apps.push_back(std::move(r));
        return true;
    });
    return apps;
}

void LinuxDesktop::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    // A launch or an end makes the listing old before anyone hears of it.
    events_->addApplicationObserver([this, handler = std::move(handler)](const ApplicationChange& change) {
        listed_.reset();
        handler(change);
    });
}

void LinuxDesktop::addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    events_->addSource(source, mode);
}

void LinuxDesktop::setRunLoopMode(CFRunLoopMode mode) { events_->setMode(mode); }
CFRunLoopMode LinuxDesktop::runLoopMode() const { return events_->mode(); }

TimerId LinuxDesktop::scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    const TimerId id = nextTimer_++;
    auto timer = std::make_unique<Timer>(Timer{this, id, 0, std::move(action)});
    timer->source = g_timeout_add(
        static_cast<guint>(std::max<int64_t>(0, delay.count())),
        [](void* data) -> gboolean {
            auto* t = static_cast<Timer*>(data);
            auto action = std::move(t->action);
            LinuxDesktop* desktop = t->desktop;
            desktop->timers_.erase(t->id);  // frees t
            action();
            return G_SOURCE_REMOVE;
        },
        timer.get());
    timers_[id] = std::move(timer);
    return id;
}

void LinuxDesktop::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second->source);
    timers_.erase(it);
}

void LinuxDesktop::log(const std::string& line) {
    syslog(LOG_NOTICE, "%s", line.c_str());
    // Also where a user who started us from a terminal (or a test) will look.
    std::fprintf(stderr, "vantorel: %s\n", line.c_str());
}

std::optional<std::string> LinuxDesktop::localizedString(const std::string& key,
                                                         const std::optional<std::string>& table) {
    if (table) return std::nullopt;
    if (!stringsLoaded_) {
        stringsLoaded_ = true;
        std::string error;
        if (auto table = StringsTable::loadForLocale(options_.resourceDir / "strings", &error))
            strings_ = std::make_unique<StringsTable>(std::move(*table));
        else
            log("cannot read the strings table: " + error);
    }
    return strings_ ? strings_->find(key) : std::nullopt;
}

NSUserDefaults& LinuxDesktop::standardUserDefaults() {
    if (!defaults_) {
        defaults_ = std::make_unique<NSUserDefaults>(options_.defaultsFile.empty() ? NSUserDefaults::standardPath()
                                                                                   : options_.defaultsFile);
        // A long history takes tens of milliseconds to encode and write.
        defaults_->setSavesInBackground(true);
        settingsWatch_ = std::make_unique<SettingsFileWatch>(defaults_->path(), [this] { settingsFileChanged(); });
    }
    return *defaults_;
}

void LinuxDesktop::settingsFileChanged() {
    cancelTimer(settingsReload_);
    settingsReload_ = 0;
    // Not while the history menu is up: it shows the list as it was.
    if (runLoopMode() != kCFRunLoopDefaultMode) {
        settingsReload_ = scheduleTimer(std::chrono::milliseconds(200), [this] {
            settingsReload_ = 0;
            settingsFileChanged();
        });
        return;
    }
    defaults_->reloadIfChangedOutside();
}

void LinuxDesktop::postMouseEvent(const CGEvent& event) {
    using x11::Modifier;
    static const std::pair<CGEventFlags, Modifier> modifiers[] = {{kCGEventFlagMaskShift, Modifier::shift},
                                                                   {kCGEventFlagMaskControl, Modifier::control},
                                                                   {kCGEventFlagMaskAlternate, Modifier::alt},
                                                                   {kCGEventFlagMaskCommand, Modifier::super}};
    x11::movePointer(static_cast<int>(event.location.x), static_cast<int>(event.location.y));
    const bool down = event.type == CGEventType::leftMouseDown || event.type == CGEventType::rightMouseDown ||
                      event.type == CGEventType::otherMouseDown;
    const bool up = event.type == CGEventType::leftMouseUp || event.type == CGEventType::rightMouseUp ||
                    event.type == CGEventType::otherMouseUp;
    if (!down && !up) return;
    const x11::Button button = event.button == CGMouseButton::right    ? x11::Button::right
                               : event.button == CGMouseButton::center ? x11::Button::middle
                                                                       : x11::Button::left;
    // X carries modifiers as keys held during the press; the click count is
    // the receiver's to work out from timing, so the click state has no place.
    if (down) {
        for (const auto& [flag, modifier] : modifiers)
            if (event.flags & flag) x11::pressModifier(modifier, true);
        x11::pressButton(button, true);
        // Let go at once: the release carries no modifiers.
        for (const auto& [flag, modifier] : modifiers)
            if (event.flags & flag) x11::pressModifier(modifier, false);
    } else {
        x11::pressButton(button, false);
    }
}

std::optional<Point> LinuxDesktop::pointerLocation() {
    auto p = x11::pointerLocation();
    if (!p) return std::nullopt;
    return Point{double(p->x), double(p->y)};
}

bool LinuxDesktop::processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

OSStatus LinuxDesktop::bringProcessForward(pid_t pid, bool frontWindowOnly) {
    const auto windows = x11::windowsOfProcess(pid);
    if (windows.empty()) return procNotFound;
    // Only a window manager can raise and activate another program's window.
    if (!x11::windowManagerAnswers()) return noWindowManagerErr;
    if (frontWindowOnly) return x11::requestActivation(windows.back()) ? noErr : procNotFound;
    for (unsigned long w : windows)
        if (!x11::requestActivation(w)) return procNotFound;
    return noErr;
}

std::optional<ActiveApplication> LinuxDesktop::activeApplication() {
    const auto pid = x11::activeProcess();
    if (!pid) return std::nullopt;
    ActiveApplication active{*pid, {}};
    for (const auto& app : runningApplications())
        if (app.processIdentifier == *pid) active.bundleIdentifier = app.bundleIdentifier;
    return active;
}

void LinuxDesktop::sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::optional<std::string> LinuxDesktop::bundlePath() {
    std::error_code ec;
    const auto exe = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return exe.string();
}

std::unique_ptr<LSSharedFileList> LinuxDesktop::createSessionLoginItems() {
    return openAutostartLoginItems(autostartOptionsFromEnvironment());
}

std::string LinuxDesktop::displayNameAtPath(const std::string& path) {
    if (bundlePath() == path) return "Vantorel";
    return displayNameOfProgram(path);
}

std::optional<IconRef> LinuxDesktop::iconForFile(const std::string& path) {
    // Only our own icon is known; an installed one goes by its theme name.
    if (bundlePath() != path) return std::nullopt;
    std::error_code ec;
    const auto installed = std::filesystem::path(path).parent_path().parent_path() / "share" / "icons" /
                           "hicolor" / "scalable" / "apps" / "vantorel.svg";
    if (std::filesystem::exists(installed, ec)) return IconRef{"vantorel"};
    const auto shipped = defaultResourceDir() / "vantorel.svg";
    if (std::filesystem::exists(shipped, ec)) return IconRef{shipped.string()};
    return std::nullopt;
}

std::vector<std::string> LinuxDesktop::settingsPanelFolders() {
    // The desktop's settings panels stand where the program keeps its pointers to them.
    return {(options_.resourceDir / "PreferencePanes").string()};
}

namespace {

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

bool LinuxDesktop::openAccessibilitySettings() {
    // The accessibility panel of whichever desktop is installed.
    static const std::vector<std::vector<std::string>> panels = {
        {"gnome-control-center", "universal-access"},
        {"systemsettings", "kcm_access"},
        {"systemsettings5", "kcm_access"},
        {"xfce4-accessibility-settings"},
        {"mate-at-properties"},
    };
    for (const auto& panel : panels)
        if (onPath(panel.front().c_str())) return spawnDetached(panel);
    log("no accessibility settings found (looked for gnome-control-center, systemsettings, "
        "xfce4-accessibility-settings, mate-at-properties); turn on assistive technologies in the "
        "desktop's own settings");
    if (notice_)
        notice_("No accessibility settings program was found on this desktop. Turn on assistive technologies in "
                "the desktop's own settings.");
    return false;
}

bool LinuxDesktop::openFile(const std::string& path) { return onPath("xdg-open") && spawnDetached({"xdg-open", path}); }

}  // namespace vantorel::linux_desktop
