/*
 * Turns libatspi's events and the registry's signals into notifications and application changes,
 * and hands them out from a GLib idle source. An event is matched against the live observers'
 * registrations and posted to the notification queue; a bus filter notes applications joining and
 * leaving the desktop. Both paths end in schedule(), which keeps at most one idle callback armed,
 * and deliver() then works through launches, terminations and notifications in that order. Event
 * types are registered when a registration needs them and given up after a delay. The shared state
 * has no locks, so everything here relies on running on the main loop's thread.
 */
#include "atspi_events.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "atspi_event_translation.h"
#include "atspi_mapping.h"
#include "glib_ptr.h"
#include "text_follower.h"

extern "C" AtspiAccessible* _atspi_dbus_consume_accessible(DBusMessageIter* iter);

namespace vantorel::linux_desktop {

namespace {

constexpr const char* kRegistryName = "org.a11y.atspi.Registry";
constexpr const char* kDesktopPath = "/org/a11y/atspi/accessible/root";
// Applications joining and leaving the desktop, as the registry itself tells them.
const std::string kRegistryChildrenRule = std::string("type='signal',sender='") + kRegistryName + "',path='" +
                                          kDesktopPath +
                                          "',interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'";
// The arg0 condition makes the bus daemon send only changes of the registry's own name, not those
// of every client that connects or leaves.
const std::string kRegistryOwnerRule = std::string("type='signal',sender='org.freedesktop.DBus',interface='") +
                                       DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',arg0='" + kRegistryName +
                                       "'";
// Long enough for a detach and the attach after it, or a field dropped and
// found again, to keep their registrations.
constexpr guint kGiveUpDelayMs = 500;

// Blocks for up to two seconds. A failure or a registry that is not running gives an empty result,
// and the NameOwnerChanged signal fills in the owner once there is one.
std::string registryOwner(DBusConnection* bus) {
    DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS,
                                                     "GetNameOwner");
    if (!call) return {};
    const char* name = kRegistryName;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    // Answered by the bus daemon.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 2000, nullptr);
    dbus_message_unref(call);
    if (!reply) return {};
    const char* owner = nullptr;
    // `owner` points into the reply, so it is copied before the reply is released.
    std::string result;
    if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID) && owner) result = owner;
    dbus_message_unref(reply);
    return result;
}

// The events of the desktop made now; the filter outlives each.
AtspiEvents* currentEvents = nullptr;

// Installed without user data because it outlives the objects it serves: it finds the live one
// through currentEvents and does nothing while that is null.
DBusHandlerResult filterRegistrySignals(DBusConnection*, DBusMessage* message, void*) {
    if (currentEvents && dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL)
        currentEvents->onRegistrySignal(message);
    // libatspi reads them too.
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Once for the connection, which lives as long as the process: a filter
// added after libatspi's own would never see an event signal, and a later
// desktop of the same process comes after libatspi's set-up.
void filterAheadOfLibatspi(DBusConnection* bus) {
    static DBusConnection* filtered = nullptr;
    // A second filter on the same connection would report each signal twice.
    if (filtered == bus) return;
    filtered = bus;
    dbus_connection_add_filter(bus, &filterRegistrySignals, nullptr, nullptr);
}

}  // namespace

AtspiObserverImpl::AtspiObserverImpl(AtspiEvents& events, pid_t pid, AXObserverCallback callback)
    : events_(events), eventsAlive_(events.alive()), pid_(pid), callback_(callback),
      source_(std::make_shared<RunLoopSourceImpl>()) {
    ++liveObservers;
}

AtspiObserverImpl::~AtspiObserverImpl() {
    --liveObservers;
    // `events_` may dangle by now, so the events are reached only through the weak pointer. This
    // observer's own weak references have already expired, and its registrations no longer count
    // as needed.
    if (auto alive = eventsAlive_.lock()) (*alive)->registrationsChanged();
}

// Duplicates are found by text, since equal names may sit at different addresses. Two
// registrations that need the same event type give one entry.
std::vector<const char*> AtspiObserverImpl::eventTypes() const {
    std::vector<const char*> types;
    for (const auto& r : registrations_.all())
        for (const char* type : eventTypesFor(r.notification))
            if (std::find_if(types.begin(), types.end(), [&](const char* t) { return std::strcmp(t, type) == 0; }) ==
                types.end())
                types.push_back(type);
    return types;
}

AXError AtspiObserverImpl::addNotification(const AXUIElement& element, std::string_view notification, void* context) {
    AtspiAccessible* a = accessibleOf(element);
    // An observer serves one process, so an element of any other is refused before anything is
    // registered.
    if (!a || processOf(a) != pid_) return AXError::illegalArgument;
    // Every application sends every type some client listens for: only what this notification needs.
    const auto types = eventTypesFor(notification);
    if (types.empty()) return AXError::notificationUnsupported;
    for (const char* type : types) events_.ensureListening(type);
    return registrations_.add(AtspiKey{element, identityOf(a)}, notification, context);
}

AXError AtspiObserverImpl::removeNotification(const AXUIElement& element, std::string_view notification) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a) return AXError::illegalArgument;
    // Keys compare by identity alone, so an empty element is enough to find the registration.
    const AXError result = registrations_.remove(AtspiKey{AXUIElement(), identityOf(a)}, notification);
    if (result == AXError::success) events_.registrationsChanged();
    return result;
}

CFRunLoopSource AtspiObserverImpl::runLoopSource() { return CFRunLoopSource(source_); }

AtspiEvents::AtspiEvents(DBusConnection* a11yBus)
    : bus_(a11yBus), alive_(std::make_shared<AtspiEvents*>(this)),
      objectListener_(atspi_event_listener_new(&AtspiEvents::onEvent, this, nullptr)) {
    // Without a connection no application changes are heard from the registry; listeners and
    // queueLaunch still work.
    if (!bus_) return;
    dbus_connection_ref(bus_);
    filterAheadOfLibatspi(bus_);
    currentEvents = this;
    // Neither waits for an answer; a signal sent after them reaches us.
    dbus_bus_add_match(bus_, kRegistryChildrenRule.c_str(), nullptr);
    dbus_bus_add_match(bus_, kRegistryOwnerRule.c_str(), nullptr);
    // Asked after the match is in place: a change of owner that follows the answer is then
    // signalled and replaces it.
    registryOwner_ = registryOwner(bus_);
}

AtspiEvents::~AtspiEvents() {
    // First, so that an observer destroyed from here on finds the pointer expired and does not
    // call back.
    alive_.reset();
    for (const auto& type : registered_) atspi_event_listener_deregister(objectListener_.get(), type.c_str(), nullptr);
    // Both sources hold a bare `this` and would fire on a destroyed object if they stayed.
    if (idle_) g_source_remove(idle_);
    if (giveUp_) g_source_remove(giveUp_);
    // A newer instance may have taken the place already, and must keep receiving signals.
    if (currentEvents == this) currentEvents = nullptr;
    if (bus_) {
        dbus_bus_remove_match(bus_, kRegistryChildrenRule.c_str(), nullptr);
        dbus_bus_remove_match(bus_, kRegistryOwnerRule.c_str(), nullptr);
        dbus_connection_unref(bus_);
    }
}

void AtspiEvents::ensureListening(const char* type) {
    if (std::find(registered_.begin(), registered_.end(), type) != registered_.end()) return;
    GErrorOut error;
    // A type whose registration fails is not recorded, so the next addNotification that needs it
    // tries again.
    if (atspi_event_listener_register(objectListener_.get(), type, error.out())) registered_.emplace_back(type);
}

void AtspiEvents::registrationsChanged() {
    // A running timer is not extended: removals at 0 and 300 ms are both handled at about 500 ms.
    if (giveUp_) return;
    giveUp_ = g_timeout_add(kGiveUpDelayMs, [](void* data) -> gboolean {
        auto* self = static_cast<AtspiEvents*>(data);
        // Cleared before the work, as returning G_SOURCE_REMOVE ends this source and a later
        // change has to arm a new one.
        self->giveUp_ = 0;
        self->giveUpUnneeded();
        return G_SOURCE_REMOVE;
    }, this);
}

void AtspiEvents::giveUpUnneeded() {
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    std::vector<std::string> needed;
    for (const auto& w : observers_)
        if (auto o = w.lock())
            for (const char* type : o->eventTypes()) needed.emplace_back(type);
    // What is needed is worked out only now, from the registrations as they stand, so a type
    // dropped and wanted again within the delay is never deregistered. A type two observers share
    // stays until neither needs it.
    std::erase_if(registered_, [&](const std::string& type) {
        if (std::find(needed.begin(), needed.end(), type) != needed.end()) return false;
        atspi_event_listener_deregister(objectListener_.get(), type.c_str(), nullptr);
        return true;
    });
}

// Heard without registering anything: a listener registered with the
// registry would make every application send its events.
void AtspiEvents::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    applicationObservers_.push_back(std::move(handler));
}

void AtspiEvents::onRegistrySignal(DBusMessage* message) {
    // A restarted registry comes back under another unique name. While it is away the new owner is
    // empty and matches no sender, so children signals are ignored.
    if (dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                  DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) &&
            std::strcmp(name, kRegistryName) == 0)
            registryOwner_ = newOwner;
        return;
    }
    // An application's own children of its root come the same way: only the registry's are the desktop's.
    const char* sender = dbus_message_get_sender(message);
    const char* path = dbus_message_get_path(message);
    if (!dbus_message_is_signal(message, "org.a11y.atspi.Event.Object", "ChildrenChanged") || !sender || !path ||
        registryOwner_ != sender || std::strcmp(path, kDesktopPath) != 0)
        return;
    DBusMessageIter iter, variant;
    const char* operation = nullptr;
    if (!dbus_message_iter_init(message, &iter) || dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return;
    dbus_message_iter_get_basic(&iter, &operation);
    // The body starts with the operation, two integers and a variant holding the child: three
    // steps lead from the first to the fourth.
    for (int i = 0; i < 3; ++i)
        if (!dbus_message_iter_next(&iter)) return;
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_VARIANT) return;
    dbus_message_iter_recurse(&iter, &variant);
    if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_STRUCT) return;
    GObjectPtr<AtspiAccessible> child(_atspi_dbus_consume_accessible(&variant));
    if (!child) return;
    // `operation` points into the message, so only the answer is kept.
    const bool added = std::strcmp(operation, "add") == 0;
    if (!added && std::strcmp(operation, "remove") != 0) return;
    // Told from the main loop: this runs inside the connection's dispatch.
    applicationChanges_.push_back({added, std::move(child)});
    schedule();
}

void AtspiEvents::addSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    notifications_.addSource(source, mode);
    schedule();
}

// Notifications held back under the old mode may be deliverable under the new one.
void AtspiEvents::setMode(CFRunLoopMode mode) {
    mode_ = mode;
    schedule();
}

void AtspiEvents::queueLaunch(AtspiAccessible* app) {
    launches_.push_back(retained(app));
    schedule();
}

void AtspiEvents::onEvent(AtspiEvent* event, void* data) {
    static_cast<AtspiEvents*>(data)->handle(event);
    // libatspi gives the event to the callback, which has to free it. Whatever is needed later
    // must hold its own reference, as queueFor does with the subject.
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiEvents::handle(AtspiEvent* event) {
    if (!event || !event->source || !event->type) return;
    // The desktop's own: heard from the registry's signal already.
    const std::string sourceBus = identityOf(event->source).busName;
    // The registry may show up under its unique or its well-known name. Events of this process are
    // dropped too, so that the program does not observe itself.
    if (sourceBus == registryOwner_ || sourceBus == kRegistryName || isOwnProcess(event->source)) return;
    const std::string type = event->type;
    // A prefix test, because the full type goes on with details such as insert or delete. The
    // change is followed before the event is translated, whether or not a registration wants it.
    if (type.rfind(kTextChangedEvent, 0) == 0) followTextChange(event);
    // Lets the translation ask whether a notification has any taker in that application. It looks
    // at the bus name only; queueFor makes the exact match.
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

// The desktop's children are the applications on the bus.
void AtspiEvents::takeApplicationChanges() {
    while (!applicationChanges_.empty()) {
        auto [added, child] = std::move(applicationChanges_.front());
        // Popped before the calls below, because libatspi may dispatch further signals from inside
        // them and those append to this queue. The loop takes them as well.
        applicationChanges_.pop_front();
        if (added) {
            if (!isOwnProcess(child.get())) launches_.push_back(std::move(child));
            continue;
        }
        // Gone from the bus: only what was learnt of it before is left.
        const pid_t pid = processOf(child.get());
        if (pid == getpid()) continue;
        const GCharPtr name(atspi_accessible_get_name(child.get(), nullptr));
        terminations_.push_back({ApplicationChange::Kind::terminated, name ? name.get() : "", pid});
    }
}

// An application's event is for the registrations on its application; an
// element's for the registrations on the element itself.
void AtspiEvents::queueFor(AtspiAccessible* subject, const AtspiIdentity& id, const char* notification,
                           bool onApplication) {
    // Done first, so that lock() below yields an observer for each entry left.
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    // One reference shared by the queued entries. Their elements are made only at delivery, each
    // with a new reference that wrapAccessible takes over.
    const std::shared_ptr<AtspiAccessible> held = retained(subject);
    for (auto& w : observers_) {
        auto o = w.lock();
        for (const auto& r : o->registrations_.all()) {
            if (r.notification != notification) continue;
            // A registration on :1.5 /a gets an application event of any object of :1.5, but an
            // element event only from :1.5 /a itself.
            if (onApplication ? r.key.identity.busName != id.busName : !(r.key.identity == id)) continue;
            // The events of one change (delete, then insert) become one
            // notification; a burst of appearances in one application, one look.
            const bool perApplication = std::string_view(notification) == kAXCreatedNotification;
            // The last field is the key for merging: creations at :1.5 /a and :1.5 /b share
            // ":1.5", while other notifications keep ":1.5 /a" and ":1.5 /b" apart.
            notifications_.post({o, o->callback_,
                                 [held] { return wrapAccessible(retained(held.get()).release()); },
                                 notification, r.context, perApplication ? id.busName : id.busName + " " + id.path});
        }
    }
    schedule();
}

void AtspiEvents::schedule() {
    // Notifications count only if the current mode lets them out; otherwise the idle source would
    // be armed again and again with nothing to deliver.
    if (idle_ || (applicationChanges_.empty() && launches_.empty() && terminations_.empty() &&
                  !notifications_.deliverable(mode_)))
        return;
    idle_ = g_idle_add(&AtspiEvents::onIdle, this);
}

gboolean AtspiEvents::onIdle(void* data) {
    auto* self = static_cast<AtspiEvents*>(data);
    // Cleared before delivering, so that whatever the handlers cause can arm the next idle source.
    self->idle_ = 0;
    self->deliver();
    return G_SOURCE_REMOVE;
}

void AtspiEvents::deliver() {
    // A handler that runs a nested main loop can bring the idle callback back in here; the outer
    // call carries on with the queues instead.
    if (delivering_) return;
    delivering_ = true;
    takeApplicationChanges();
    while (!launches_.empty()) {
        const GObjectPtr<AtspiAccessible> app = std::move(launches_.front());
        // Off the queue before any handler runs, since a handler may queue another launch, which
        // this loop then announces as well.
        launches_.pop_front();
        const GCharPtr name(atspi_accessible_get_name(app.get(), nullptr));
        const ApplicationChange launched{ApplicationChange::Kind::launched, name ? name.get() : "",
                                         processOf(app.get())};
        // Copied: a handler may subscribe further observers.
        auto observers = applicationObservers_;
        for (auto& handler : observers) handler(launched);
    }
    // After the launches, so an application that came and went before this delivery is announced
    // as launched and then as terminated.
    while (!terminations_.empty()) {
        const ApplicationChange gone = terminations_.front();
        terminations_.pop_front();
        auto observers = applicationObservers_;
        for (auto& handler : observers) handler(gone);
    }
    // Each handling reads its field's text and selection once.
    notifications_.deliver([this] { return mode_; }, [](const std::function<void()>& call) {
        // The scope covers a single call, so the next one reads afresh. The mode is passed as a
        // function because a handler may change it in between.
        ReadCacheScope scope;
        call();
    });
    delivering_ = false;
    // An idle callback that fired during delivery was used up by the early return, so what is left
    // needs a new one. In other modes the next setMode, addSource or incoming event arms it.
    if (mode_ == CFRunLoopMode::defaultMode) schedule();
}

}  // namespace vantorel::linux_desktop
