/*
 * Provides the program's desktop services on Linux: accessibility through libatspi, pointer and
 * windows through X11, timers and child programs through GLib. LinuxDesktop::create reaches the
 * accessibility bus, builds the helpers and installs the object as the platform last.
 * Accessibility events take one path: libatspi calls AtspiEvents::onEvent, handle sorts them into
 * launches, terminations and notifications, and an idle source delivers them later. Timers and
 * deliveries run on the default GLib main loop, so they wait until iterate or another loop turns
 * it.
 */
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

#include <QMenu>
#include <QSystemTrayIcon>

#include "atspi_element.h"
#include "atspi_event_translation.h"
#include "text_follower.h"
#include "atspi_mapping.h"
#include "atspi_subtree_search.h"
#include "autostart_login_items.h"
#include "bus_watch.h"
#include "glib_ptr.h"
#include "keystroke_monitor.h"
#include "notification_queue.h"
#include "x11_display.h"
#include "strings_table.h"

#ifndef VANTOREL_SOURCE_RESOURCE_DIR
#define VANTOREL_SOURCE_RESOURCE_DIR ""
#endif
#ifndef VANTOREL_INSTALLED_RESOURCE_DIR
#define VANTOREL_INSTALLED_RESOURCE_DIR ""
#endif

namespace vantorel::linux_desktop {

// ------------------------------------------------------------------ observers

// An element as registrations name it: by its identity, with the element
// held so that the identity stays readable.
struct AtspiKey {
    AXUIElement element;
    AtspiIdentity identity;
    // Two handles to the same object count as one key, because the element itself takes no part in
    // the comparison.
    bool operator==(const AtspiKey& other) const { return identity == other.identity; }
};

// Holds the registrations of one observer for one process; AtspiEvents matches incoming events
// against them. events_ refers to an object owned by the desktop, so notifications may be added
// only while that desktop lives.
class AtspiObserverImpl : public ObserverImpl {
public:
    AtspiObserverImpl(AtspiEvents& events, pid_t pid, AXObserverCallback callback)
        : events_(events), pid_(pid), callback_(callback), source_(std::make_shared<RunLoopSourceImpl>()) {
        ++liveObservers;
    }
    ~AtspiObserverImpl() override { --liveObservers; }
    static inline int64_t liveObservers = 0;

    AXError addNotification(const AXUIElement& element, std::string_view notification, void* context) override;
    AXError removeNotification(const AXUIElement& element, std::string_view notification) override {
        AtspiAccessible* a = accessibleOf(element);
        if (!a) return AXError::illegalArgument;
        // An empty element is enough for the lookup, as keys compare by identity alone. The event
        // types stay registered with libatspi, since other observers may need them.
        return registrations_.remove(AtspiKey{AXUIElement(), identityOf(a)}, notification);
    }
    CFRunLoopSource runLoopSource() override { return CFRunLoopSource(source_); }

    AtspiEvents& events_;
    pid_t pid_;
    AXObserverCallback callback_;
    std::shared_ptr<RunLoopSourceImpl> source_;
    ObserverRegistrations<AtspiKey> registrations_;
};

// Receives libatspi's events, turns them into notifications and holds them
// until the run loop may deliver them. libatspi calls back from inside any
// of its calls, so the callbacks only queue; delivery happens from an idle
// source, one notification at a time.
class AtspiEvents {
public:
    AtspiEvents() {
        objectListener_ = atspi_event_listener_new(&AtspiEvents::onEvent, this, nullptr);
    }
    // Deregistering comes first, so that libatspi stops calling into this object before its parts
    // go. Launches still queued each own a reference, released here.
    ~AtspiEvents() {
        for (const auto& type : registered_) atspi_event_listener_deregister(objectListener_, type.c_str(), nullptr);
        g_object_unref(objectListener_);
        if (idle_) g_source_remove(idle_);
        for (auto& l : launches_) g_object_unref(l);
    }

    // Registers a type with libatspi once. A failure is not recorded, so the next request for the
    // same type tries again.
    void ensureListening(const char* type) {
        if (std::find(registered_.begin(), registered_.end(), type) != registered_.end()) return;
        GErrorOut error;
        if (atspi_event_listener_register(objectListener_, type, error.out())) registered_.emplace_back(type);
    }

    void addObserver(const std::shared_ptr<AtspiObserverImpl>& o) { observers_.push_back(o); }
    // Applications come and go as children of the desktop, and that event is listened for only
    // once someone asks. Programs already running are not announced by this call.
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
        applicationObservers_.push_back(std::move(handler));
        ensureListening(kChildrenChangedEvent);
    }
    void addSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
        notifications_.addSource(source, mode);
        schedule();
    }
    // Notifications held back in the old mode may be deliverable in the new one; without
    // scheduling here they would wait for some later event.
    void setMode(CFRunLoopMode mode) {
        mode_ = mode;
        schedule();
    }
    CFRunLoopMode mode() const { return mode_; }
    // Announced as launched, as if it had just come onto the bus.
    void queueLaunch(AtspiAccessible* app) {
        // The queue holds its own reference, which deliver releases.
        launches_.push_back(static_cast<AtspiAccessible*>(g_object_ref(app)));
        schedule();
    }

private:
    static void onEvent(AtspiEvent* event, void* data) {
        static_cast<AtspiEvents*>(data)->handle(event);
        // The callback owns the event and must free it, so whatever handle keeps for later needs a
        // reference or copy of its own.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    void handle(AtspiEvent* event) {
        if (!event || !event->source || !event->type || isOwnProcess(event->source)) return;
        const std::string type = event->type;
        // rfind(x, 0) == 0 tests for a prefix, since event types can carry details at the end, as
        // in "object:children-changed:add". The text follower sees a change before any
        // notification of it is queued.
        if (type.rfind(kTextChangedEvent, 0) == 0) followTextChange(event);
        if (type.rfind("object:children-changed:", 0) == 0 &&
            atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_DESKTOP_FRAME) {
            if (!G_VALUE_HOLDS_OBJECT(&event->any_data)) return;
            auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data));
            // The source of this event is the desktop, so the test at the top does not catch our
            // own program appearing as its child.
            if (!child || (type.rfind("object:children-changed:add", 0) == 0 && isOwnProcess(child))) return;
            if (type.rfind("object:children-changed:add", 0) == 0) {
                launches_.push_back(static_cast<AtspiAccessible*>(g_object_ref(child)));
            } else {
                // Gone from the bus: only what was learnt of it before is left.
                const pid_t pid = processOf(child);
                if (pid == getpid()) return;
                gchar* name = atspi_accessible_get_name(child, nullptr);
                terminations_.push_back({ApplicationChange::Kind::terminated, name ? name : "", pid});
                g_free(name);
            }
            schedule();
            return;
        }
        // A coarse question, asked by application only: has anyone registered this notification
        // under that bus name? queueFor makes the exact match afterwards.
        const auto wanted = [this](const char* notification, const std::string& busName) {
            for (auto& w : observers_)
                if (auto o = w.lock())
                    for (auto& r : o->registrations_.all())
                        if (r.notification == notification && r.key.identity.busName == busName) return true;
            return false;
        };
        for (const auto& n : notificationsFor(event, wanted)) {
            if (std::string_view(n.notification) == kAXFocusedUIElementChangedNotification) rememberFocus(n.subject);
            queueFor(n.subject, identityOf(n.subject), n.notification, n.onApplication);
        }
    }

    // An application's event is for the registrations on its application; an
    // element's for the registrations on the element itself.
    void queueFor(AtspiAccessible* subject, const AtspiIdentity& id, const char* notification, bool onApplication) {
        // Removing expired observers first is what lets the loop below use lock() without a null
        // check.
        std::erase_if(observers_, [](const auto& w) { return w.expired(); });
        // One shared reference serves all matching registrations. The element is wrapped only when
        // the notification's function is called, and each wrap takes a further reference.
        const std::shared_ptr<AtspiAccessible> held = retained(subject);
        for (auto& w : observers_) {
            auto o = w.lock();
            for (const auto& r : o->registrations_.all()) {
                if (r.notification != notification) continue;
                // For an application event the bus name decides, whatever the path of the
                // registered element; otherwise the whole identity must be equal.
                if (onApplication ? r.key.identity.busName != id.busName : !(r.key.identity == id)) continue;
                // The events of one change (delete, then insert) become one
                // notification; a burst of appearances in one application, one look.
                const bool perApplication = std::string_view(notification) == kAXCreatedNotification;
                // The last value groups notifications. An element at /a/7 of :1.42 gives ":1.42
                // /a/7", so each element has its own group; a created notification gives just
                // ":1.42", so all new elements of that application share one.
                notifications_.post({o, o->callback_,
                                     [held] { return wrapAccessible(static_cast<AtspiAccessible*>(g_object_ref(held.get()))); },
                                     notification, r.context, perApplication ? id.busName : id.busName + " " + id.path});
            }
        }
        schedule();
    }

    // At most one idle source waits at a time. None is added when nothing can be delivered in the
    // present mode, as it would only wake the loop for nothing.
    void schedule() {
        if (idle_ || (launches_.empty() && terminations_.empty() && !notifications_.deliverable(mode_))) return;
        idle_ = g_idle_add(&AtspiEvents::onIdle, this);
    }

    static gboolean onIdle(void* data) {
        auto* self = static_cast<AtspiEvents*>(data);
        // Cleared before delivering: the return value removes this source, and a handler that
        // queues more must be able to add a new one.
        self->idle_ = 0;
        self->deliver();
        return G_SOURCE_REMOVE;
    }

    void deliver() {
        // A handler may run the main loop itself and so bring a second idle here; the inner call
        // returns and leaves the queues to the outer one.
        if (delivering_) return;
        delivering_ = true;
        // Launches go before notifications, so observers can hear of a new application before its
        // queued events. Each entry leaves the queue before its handlers run, and the condition is
        // read afresh, so a launch queued by a handler is served in the same pass.
        while (!launches_.empty()) {
            AtspiAccessible* app = launches_.front();
            launches_.pop_front();
            gchar* name = atspi_accessible_get_name(app, nullptr);
            const ApplicationChange launched{ApplicationChange::Kind::launched, name ? name : "", processOf(app)};
            g_free(name);
            g_object_unref(app);
            // Copied: a handler may subscribe further observers.
            auto observers = applicationObservers_;
            for (auto& handler : observers) handler(launched);
        }
        while (!terminations_.empty()) {
            const ApplicationChange gone = terminations_.front();
            terminations_.pop_front();
            auto observers = applicationObservers_;
            for (auto& handler : observers) handler(gone);
        }
        // Each handling reads its field's text and selection once.
        notifications_.deliver([this] { return mode_; }, [](const std::function<void()>& call) {
            ReadCacheScope scope;
            call();
        });
        delivering_ = false;
        // Picks up what is still deliverable, such as work left by an inner call that delivering_
        // turned away. In other modes the next event, source or mode change does the scheduling.
        if (mode_ == CFRunLoopMode::defaultMode) schedule();
    }

    AtspiEventListener* objectListener_;
    std::vector<std::string> registered_;
    // Weak, so an observer ends when its last outside owner lets it go; queueFor clears out the
    // dead entries.
    std::vector<std::weak_ptr<AtspiObserverImpl>> observers_;
    std::vector<std::function<void(const ApplicationChange&)>> applicationObservers_;
    NotificationQueue notifications_;
    std::deque<AtspiAccessible*> launches_;
    std::deque<ApplicationChange> terminations_;
    CFRunLoopMode mode_ = CFRunLoopMode::defaultMode;
    guint idle_ = 0;
    bool delivering_ = false;

    friend class AtspiObserverImpl;
};

// The element must belong to the process the observer was made for. An unsupported notification is
// turned down before anything is registered, so it leaves no listener behind.
AXError AtspiObserverImpl::addNotification(const AXUIElement& element, std::string_view notification, void* context) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a || processOf(a) != pid_) return AXError::illegalArgument;
    // Every application sends every type some client listens for: only what this notification needs.
    const auto types = eventTypesFor(notification);
    if (types.empty()) return AXError::notificationUnsupported;
    for (const char* type : types) events_.ensureListening(type);
    return registrations_.add(AtspiKey{element, identityOf(a)}, notification, context);
}

// ------------------------------------------------------------------ desktop

struct LinuxDesktop::Timer {
    // Owned by timers_ under its id. The GLib source carries only a plain pointer to it, so source
    // and entry have to go together.
    LinuxDesktop* desktop;
    TimerId id;
    guint source = 0;
    std::function<void()> action;
};

LinuxDesktop::LinuxDesktop(LinuxDesktopOptions options) : options_(std::move(options)) {}

// Gives null, with the reason in *error if one was passed, when a step fails; the partly built
// object is then destroyed on return. The bus handlers capture a plain pointer, which stays good
// because the caller receives the same object.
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
    // The watch is in place before events_ is made, which is why announceRunningApplications tests
    // for it.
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
    // atspi_init returns 0 when it set the library up and 1 when that had been done before; both
    // will do.
    if (status != 0 && status != 1) {
        if (error) *error = "cannot reach the accessibility bus (atspi_init returned " + std::to_string(status) + ")";
        return nullptr;
    }
    if (!GObjectPtr<AtspiAccessible>(atspi_get_desktop(0))) {
        if (error) *error = "the accessibility bus has no desktop";
        return nullptr;
    }
    // The second value is the allowance for an application that has only just started: a call
    // timeout of 500 gives it 2000, one of 3000 gives it 3000.
    atspi_set_timeout(self->options_.callTimeoutMs, std::max(self->options_.callTimeoutMs, 2000));
    setRemoteCallTimeout(self->options_.callTimeoutMs);
    allowCollectionMatch(self->options_.collectionMatch);
    openlog("vantorel", LOG_PID, LOG_USER);
    self->events_ = std::make_unique<AtspiEvents>();
    self->keystrokes_ = std::make_unique<KeystrokeMonitor>();
    // Installed only after the helpers exist, so code that reaches the platform finds them in
    // place.
    installPlatform(self.get());
    self->installed_ = true;
    return self;
}

LinuxDesktop::~LinuxDesktop() {
    // The sources hold plain pointers to timers that die with this object, so they are removed
    // before anything else is taken down.
    for (auto& [id, timer] : timers_)
        if (timer->source) g_source_remove(timer->source);
    keystrokes_.reset();
    events_.reset();
    busWatch_.reset();
    defaults_.reset();
    // One that failed to come up was never installed.
    if (installed_) installPlatform(nullptr);
}

// One turn of the default main context, the one that timers and idle deliveries are attached to.
// With mayBlock false it returns at once when nothing is ready; the result says whether anything
// was dispatched.
bool LinuxDesktop::iterate(bool mayBlock) { return g_main_context_iteration(nullptr, mayBlock); }

std::filesystem::path LinuxDesktop::defaultResourceDir() {
    std::error_code ec;
    // Looks relative to the program first, so a moved installation still finds its files:
    // /usr/bin/vantorel leads to /usr/share/vantorel. The folder counts only if it contains
    // "strings".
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

// Asks the session bus for the IsEnabled property and blocks for the reply, at most callTimeoutMs.
// An unreachable bus, a failed call and a value that is not a boolean all count as not enabled.
bool LinuxDesktop::axApiEnabled() {
    GErrorOut error;
    const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus) return false;
    GErrorOut callError;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        options_.callTimeoutMs, nullptr, callError.out()));
    if (!reply) return false;
    GVariant* value = nullptr;
    // The property comes as a variant inside a tuple; unpacking it hands out a new reference,
    // which inner releases.
    g_variant_get(reply.get(), "(v)", &value);
    const GVariantPtr inner(value);
    return inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
}

namespace {

// Each application on the bus, with its process; ours is left out.
template <typename F>
void forEachApplication(F&& f) {
    // f returns true to go on and false to stop. An application that vanishes between the count
    // and the fetch comes back null and is skipped. Each one is released after its round, so f
    // must take a reference to keep it.
    const GObjectPtr<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return;
    const gint n = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (gint i = 0; i < n; ++i) {
        const GObjectPtr<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
        if (!app) continue;
        const pid_t pid = processOf(app.get());
        if (!isOwnProcess(app.get()) && !f(app.get(), pid)) break;
    }
}

}  // namespace

AXUIElement LinuxDesktop::createApplicationElement(pid_t pid) {
    AtspiAccessible* found = nullptr;
    forEachApplication([&](AtspiAccessible* app, pid_t p) {
        if (p != pid) return true;
        // The loop drops its own reference once this returns, so the application found needs one
        // that lasts.
        found = static_cast<AtspiAccessible*>(g_object_ref(app));
        return false;
    });
    return wrapAccessible(found);
}

// Said a moment later, so that a registry that goes down with its bus, or
// comes straight back, makes one line.
void LinuxDesktop::noteRegistry(bool present) {
    // A registry that leaves and returns within a second calls this twice. The second call cancels
    // the first timer, and the one that fires finds the registry present with registryWentAway_
    // set, so only the restart is logged. A registry that appears without having gone away logs
    // nothing.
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

// Sends applications already on the bus down the same path as new ones, so application observers
// need no separate case after a registry restart.
void LinuxDesktop::announceRunningApplications() {
    if (!events_) return;
    forEachApplication([&](AtspiAccessible* app, pid_t) {
        events_->queueLaunch(app);
        return true;
    });
}

AXUIElement LinuxDesktop::createSystemWideElement() { return wrapAccessible(atspi_get_desktop(0)); }

AXError LinuxDesktop::createObserver(pid_t pid, AXObserverCallback callback, AXObserver& observer) {
    // Our own process is refused, in keeping with AtspiEvents::handle, which drops its events.
    if (pid <= 0 || pid == getpid()) return AXError::illegalArgument;
    auto o = std::make_shared<AtspiObserverImpl>(*events_, pid, callback);
    events_->addObserver(o);
    observer = AXObserver(o);
    return AXError::success;
}

std::vector<NSRunningApplication> LinuxDesktop::runningApplications() {
    std::vector<NSRunningApplication> apps;
    forEachApplication([&](AtspiAccessible* app, pid_t pid) {
        NSRunningApplication r;
        r.processIdentifier = pid;
        const GCharPtr name(atspi_accessible_get_name(app, nullptr));
        // The name on the accessibility bus serves as both identifier and display name, so two
        // programs with the same name differ only in process id and path.
        r.bundleIdentifier = name ? name.get() : "";
        r.localizedName = r.bundleIdentifier;
        std::error_code ec;
        // The link cannot be read for a process that has just ended, or usually for another
        // user's; the application is still listed, without a path.
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec) r.bundleURLPath = exe.string();
        apps.push_back(std::move(r));
        return true;
    });
    return apps;
}

void LinuxDesktop::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    events_->addApplicationObserver(std::move(handler));
}

void LinuxDesktop::addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    events_->addSource(source, mode);
}

void LinuxDesktop::setRunLoopMode(CFRunLoopMode mode) { events_->setMode(mode); }
CFRunLoopMode LinuxDesktop::runLoopMode() const { return events_->mode(); }

// Runs action once from the main loop; a negative delay counts as 0. The id can be cancelled until
// the action starts.
TimerId LinuxDesktop::scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    const TimerId id = nextTimer_++;
    auto timer = std::make_unique<Timer>(Timer{this, id, 0, std::move(action)});
    timer->source = g_timeout_add(
        static_cast<guint>(std::max<int64_t>(0, delay.count())),
        [](void* data) -> gboolean {
            auto* t = static_cast<Timer*>(data);
            // Moved out because erasing the entry destroys the Timer and the function inside it.
            // With the entry gone first, an action that cancels its own id does nothing, and the
            // source is removed once, by the return value.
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

// An id that has already fired or is not known is ignored, so callers need not keep track of that.
void LinuxDesktop::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second->source);
    timers_.erase(it);
}

void LinuxDesktop::log(const std::string& line) {
    // The "%s" keeps percent signs in the line from being read as format directives.
    syslog(LOG_NOTICE, "%s", line.c_str());
    // Also where a user who started us from a terminal (or a test) will look.
    std::fprintf(stderr, "vantorel: %s\n", line.c_str());
}

std::optional<std::string> LinuxDesktop::localizedString(const std::string& key,
                                                         const std::optional<std::string>& table) {
    // Only the default table is served here; a request for a named one finds nothing.
    if (table) return std::nullopt;
    if (!stringsLoaded_) {
        // Set before the attempt, so a table that cannot be read is logged once and not tried
        // again at each lookup.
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
    }
    return *defaults_;
}

void LinuxDesktop::postMouseEvent(const CGEvent& event) {
    using x11::Modifier;
    static const std::pair<CGEventFlags, Modifier> modifiers[] = {{kCGEventFlagMaskShift, Modifier::shift},
                                                                   {kCGEventFlagMaskControl, Modifier::control},
                                                                   {kCGEventFlagMaskAlternate, Modifier::alt},
                                                                   {kCGEventFlagMaskCommand, Modifier::super}};
    // The pointer moves for every type of event; one that is neither a press nor a release ends
    // there.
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
        // A left press with Shift sends Shift down, button down, Shift up. The release event that
        // follows sends only the button up, whatever its flags.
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

// Signal 0 tests for the process without disturbing it, and EPERM means it exists but belongs to
// someone else. Zero and negative values would address process groups, so they are turned away
// first.
bool LinuxDesktop::processExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

OSStatus LinuxDesktop::bringProcessForward(pid_t pid, bool frontWindowOnly) {
    const auto windows = x11::windowsOfProcess(pid);
    if (windows.empty()) return procNotFound;
    // Only a window manager can raise and activate another program's window.
    if (!x11::windowManagerAnswers()) return noWindowManagerErr;
    // The last window in the list is treated as the front one. When all are wanted, the requests
    // go out in list order and end with that same window; the first refusal stops them.
    if (frontWindowOnly) return x11::requestActivation(windows.back()) ? noErr : procNotFound;
    for (unsigned long w : windows)
        if (!x11::requestActivation(w)) return procNotFound;
    return noErr;
}

std::optional<ActiveApplication> LinuxDesktop::activeApplication() {
    const auto pid = x11::activeProcess();
    if (!pid) return std::nullopt;
    // The identifier stays empty when the active process is not among the applications on the
    // accessibility bus.
    ActiveApplication active{*pid, {}};
    for (const auto& app : runningApplications())
        if (app.processIdentifier == *pid) active.bundleIdentifier = app.bundleIdentifier;
    return active;
}

void LinuxDesktop::sleepFor(double seconds) {
    // Blocks the calling thread, so on the main thread no timers or events are handled meanwhile.
    // Zero and negative times return at once.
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
    // bundlePath resolves symbolic links, so path must match the resolved text exactly. If our own
    // path is unknown, the empty optional equals no string and the general lookup answers.
    if (bundlePath() == path) return "Vantorel";
    return displayNameOfProgram(path);
}

std::optional<IconRef> LinuxDesktop::iconForFile(const std::string& path) {
    // Only our own icon is known; an installed one goes by its theme name.
    if (bundlePath() != path) return std::nullopt;
    std::error_code ec;
    // For /usr/bin/vantorel this is /usr/share/icons/hicolor/scalable/apps/vantorel.svg. If it is
    // there the theme name is returned, otherwise the full path of the copy among the resources.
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

// True means that the program was started, not that it succeeded. args points into argv and ends
// with the null pointer that marks the end of an argument list. No flag asks to keep the child, so
// GLib reaps it and no zombie is left.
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
    // The table is in order of preference, and the first program found decides: whether it started
    // is the result, and later rows are not tried.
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

// The path travels as one argument with no shell in between, so spaces and quotes in it need no
// escaping. Without xdg-open the answer is false and nothing is started.
bool LinuxDesktop::openFile(const std::string& path) { return onPath("xdg-open") && spawnDetached({"xdg-open", path}); }

}  // namespace vantorel::linux_desktop
