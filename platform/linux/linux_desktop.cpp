/*
 * Puts the desktop together from its parts, one per service, and passes each call on to the part
 * that answers it. The window system, Wayland or X11, is chosen from the session's environment,
 * once for the set-up before threads start and again when the desktop is made. Making it goes from
 * the clock up to the workspace, each part getting the earlier ones it needs, and the platform is
 * installed last. Destruction stops the timers first and then undoes the parts in reverse.
 */
#include "platform/linux/linux_desktop.h"

#include <glib.h>

#include "atspi/atspi_accessibility.h"
#include "atspi/atspi_element.h"
#include "atspi/atspi_events.h"
#include "atspi/atspi_workspace.h"
#include "atspi/keystroke_monitor.h"
#include "main_loop_clock.h"
#include "session/linux_session.h"
#include "window_system.h"
#include "wayland/wayland_window_system.h"
#include "x11/x11_window_system.h"

namespace vantorel::linux_desktop {

namespace {

// The two steps travel as a pair so that the system prepared and the system created come from one
// choice. They are plain functions because prepare runs before a LinuxDesktop exists.
struct WindowSystemEntry {
    bool (*prepare)(std::string* error);
    std::unique_ptr<WindowSystem> (*create)(WindowSystemContext context);
};

// The window system of this session. Another one is a folder of its own
// beside x11/ and a line here.
WindowSystemEntry windowSystemForSession() {
    // Wayland is asked first; a session it does not claim goes to X11 without a further test.
    if (wayland::servesSession(wayland::sessionEnvironment()))
        return {wayland::prepareWindowSystem, wayland::createWindowSystem};
    return {x11::prepareWindowSystem, x11::createWindowSystem};
}

}  // namespace

bool LinuxDesktop::prepareWindowSystem(std::string* error) { return windowSystemForSession().prepare(error); }

LinuxDesktop::LinuxDesktop(LinuxDesktopOptions options) : options_(std::move(options)) {}

// On failure the half-made desktop is destroyed on return, so the destructor must cope with parts
// that are still null.
std::unique_ptr<LinuxDesktop> LinuxDesktop::create(LinuxDesktopOptions options, std::string* error) {
    std::unique_ptr<LinuxDesktop> self(new LinuxDesktop(std::move(options)));
    LinuxDesktop& d = *self;
    d.clock_ = std::make_unique<MainLoopClock>();
    // Made before the accessibility and the window system, whose log callbacks hold a bare pointer
    // to it; it has to outlive both.
    d.session_ = std::make_unique<LinuxSession>(d.options_.program, d.options_.resourceDir, d.options_.defaultsFile);
    d.accessibility_ = std::make_unique<AtspiAccessibility>(
        AtspiAccessibility::Options{d.options_.callTimeoutMs, d.options_.collectionMatch,
                                    [session = d.session_.get()](const std::string& line) { session->log(line); }},
        *d.clock_);
    if (!d.accessibility_->start(error)) return nullptr;
    // Until now the clock had nowhere to pass sources or a mode: it dropped them and answered the
    // normal mode.
    d.clock_->holdNotificationsIn(&d.accessibility_->events());
    d.keystrokes_ = std::make_unique<KeystrokeMonitor>();
    d.windowSystem_ = windowSystemForSession().create(
        {defaultResourceDir(d.options_.program.name) / (d.options_.program.name + ".svg"), *d.keystrokes_, [] { ReadCacheScope::endEarly(); },
         [session = d.session_.get()](const std::string& line) { session->log(line); }});
    d.workspace_ = std::make_unique<AtspiWorkspace>(*d.accessibility_, *d.windowSystem_, *d.session_);
    // Last, so that whoever reaches the platform finds each part in place; the accessors below
    // dereference them unchecked.
    installPlatform(self.get());
    d.installed_ = true;
    return self;
}

LinuxDesktop::~LinuxDesktop() {
    // Pending timer actions may use any part, so they go before the first part does.
    if (clock_) clock_->cancelAll();
    workspace_.reset();
    windowSystem_.reset();
    keystrokes_.reset();
    // The clock outlives the accessibility but holds a bare pointer to its events, which must be
    // cleared before they are freed.
    if (clock_) clock_->holdNotificationsIn(nullptr);
    accessibility_.reset();
    session_.reset();
    clock_.reset();
    // One that failed to come up was never installed.
    if (installed_) installPlatform(nullptr);
}

// Works on GLib's default context and answers whether anything was dispatched, so calling it with
// false until it returns false drains the loop.
bool LinuxDesktop::iterate(bool mayBlock) { return g_main_context_iteration(nullptr, mayBlock); }

std::filesystem::path LinuxDesktop::defaultResourceDir(const std::string& name) { return installedResourceDir(name); }

AccessibilityService& LinuxDesktop::accessibility() { return *accessibility_; }
WindowingService& LinuxDesktop::windowing() { return windowSystem_->windowing(); }
WorkspaceService& LinuxDesktop::workspace() { return *workspace_; }
SessionService& LinuxDesktop::session() { return *session_; }
InputService& LinuxDesktop::input() { return windowSystem_->input(); }
ClockService& LinuxDesktop::clock() { return *clock_; }
bool LinuxDesktop::hasCapability(PlatformCapability capability) const {
    return windowSystem_->hasCapability(capability);
}

int64_t LinuxDesktop::liveElementHandles() const { return liveAtspiElements(); }
int64_t LinuxDesktop::remoteCalls() const { return remoteCallCount(); }
int64_t LinuxDesktop::liveObservers() const { return AtspiObserverImpl::liveObservers; }
// Kept in the options too, so that they go on telling what the accessibility part was last given.
void LinuxDesktop::setCollectionMatch(bool allowed) {
    options_.collectionMatch = allowed;
    accessibility_->setCollectionMatch(allowed);
}
// The monitor is null while the desktop is being made or taken down; that counts as not listening.
bool LinuxDesktop::listensForKeys() const { return keystrokes_ && keystrokes_->listening(); }

void LinuxDesktop::log(const std::string& line) { session_->log(line); }
std::optional<std::string> LinuxDesktop::localizedString(const std::string& key,
                                                         const std::optional<std::string>& table) {
    return session_->localizedString(key, table);
}
void LinuxDesktop::setLoopMode(LoopMode mode) { clock_->setLoopMode(mode); }

void LinuxDesktop::setSettingsWindow(QWidget* window) { windowSystem_->setSettingsWindow(window); }
void LinuxDesktop::setTrayActions(std::function<void()> showSettings, std::function<void()> quit) {
    windowSystem_->setTrayActions(std::move(showSettings), std::move(quit));
}
void LinuxDesktop::setNoticeAction(std::function<void(const std::string&)> notice) {
    workspace_->setNoticeAction(std::move(notice));
}
void LinuxDesktop::setBusReplacedAction(std::function<void()> action) {
    accessibility_->setBusReplacedAction(std::move(action));
}

}  // namespace vantorel::linux_desktop
