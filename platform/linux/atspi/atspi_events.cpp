#include "atspi/atspi_events.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>

#include "atspi/atspi_direct_calls.h"
#include "atspi/atspi_event_translation.h"
#include "atspi/atspi_mapping.h"
#include "atspi/registry_applications.h"
#include "glib_ptr.h"
#include "atspi/text_follower.h"
#include "atspi/toolkit_quirks.h"

namespace vantorel::linux_desktop {

AtspiObserverImpl::AtspiObserverImpl(AtspiEvents& events, pid_t pid, ObserverCallback callback)
    : events_(events.self_), pid_(pid), callback_(std::move(callback)), source_(std::make_shared<RunLoopSourceImpl>()) {
    ++liveObservers;
}

AtspiObserverImpl::~AtspiObserverImpl() {
    --liveObservers;
    // Expired already: the update sees this one's registrations no more.
    if (*events_) (*events_)->updateListening();
}

AccessResult AtspiObserverImpl::addNotification(const ElementHandle& element, ElementEvent event, void* context) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a || processOf(a) != pid_) return AccessResult::badArgument;
    if (!*events_) return AccessResult::cannotComplete;
    // Every application sends every type some client listens for: only what this event needs.
    const AccessResult added = registrations_.add(AtspiKey{element, identityOf(a)}, event, context);
    if (event == ElementEvent::created && !knownToolkit(identityOf(a).busName))
        (*events_)->toolkitsToLearn_.push_back(retained(a));
    (*events_)->updateListening();
    return added;
}

AccessResult AtspiObserverImpl::removeNotification(const ElementHandle& element, ElementEvent event) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a) return AccessResult::badArgument;
    const AccessResult removed = registrations_.remove(AtspiKey{ElementHandle(), identityOf(a)}, event);
    if (removed == AccessResult::success && *events_) (*events_)->updateListening();
    return removed;
}

CFRunLoopSource AtspiObserverImpl::runLoopSource() { return CFRunLoopSource(source_); }

AtspiEvents::AtspiEvents() : objectListener_(atspi_event_listener_new(&AtspiEvents::onEvent, this, nullptr)) {
    // libatspi asks the bus for every state change of every application, to
    // keep its cache current: eight per keystroke from a GTK 3 application,
    // nearly all of states nobody here reads. The states read are asked for
    // by name instead.
    if (DBusConnection* bus = atspi_get_a11y_bus())
        dbus_bus_remove_match(bus, "type='signal',interface='org.a11y.atspi.Event.Object',member='StateChanged'",
                              nullptr);
    for (const char* type : kCachedStateEvents) pinned_.emplace_back(type);
}

AtspiEvents::~AtspiEvents() {
    *self_ = nullptr;
    for (const auto& type : registered_) atspi_event_listener_deregister(objectListener_.get(), type.c_str(), nullptr);
    if (idle_) g_source_remove(idle_);
    if (toolkitIdle_) g_source_remove(toolkitIdle_);
}

void AtspiEvents::listenAhead() {
    for (const ElementEvent event : kEventsListenedAhead)
        for (const char* type : eventTypesFor(event))
            if (std::find(pinned_.begin(), pinned_.end(), type) == pinned_.end()) pinned_.emplace_back(type);
    updateListening();
}

std::vector<std::string> AtspiEvents::neededTypes() {
    std::vector<std::string> needed = pinned_;
    const auto need = [&needed](const char* type) {
        if (std::find(needed.begin(), needed.end(), type) == needed.end()) needed.emplace_back(type);
    };
    for (const auto& w : observers_)
        if (auto o = w.lock())
            for (const auto& r : o->registrations_.all()) {
                for (const char* type : eventTypesFor(r.event)) need(type);
                // Until its toolkit is known, an application may be GTK 4.
                if (r.event == ElementEvent::created &&
                    knownToolkit(r.key.identity.busName).value_or(Toolkit::gtk4) == Toolkit::gtk4)
                    need(kGtk4CreatedEvent);
            }
    return needed;
}

void AtspiEvents::updateListening() {
    // libatspi waits for each registration, and delivers events meanwhile:
    // a need that changes then is seen by one more round.
    if (updating_) {
        updateAgain_ = true;
        return;
    }
    updating_ = true;
    do {
        updateAgain_ = false;
        updateOnce();
    } while (updateAgain_);
    updating_ = false;
    // The toolkit is asked after the attachment it would otherwise delay;
    // bounds changes are listened for meanwhile.
    if (!toolkitsToLearn_.empty() && !toolkitIdle_) toolkitIdle_ = g_idle_add(&AtspiEvents::onToolkitIdle, this);
}

void AtspiEvents::updateOnce() {
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    const std::vector<std::string> needed = neededTypes();
    for (const auto& type : needed) {
        if (std::find(registered_.begin(), registered_.end(), type) != registered_.end()) continue;
        GErrorOut error;
        if (atspi_event_listener_register(objectListener_.get(), type.c_str(), error.out()))
            registered_.push_back(type);
    }
    for (auto it = registered_.begin(); it != registered_.end();) {
        if (std::find(needed.begin(), needed.end(), *it) != needed.end()) {
            ++it;
            continue;
        }
        atspi_event_listener_deregister(objectListener_.get(), it->c_str(), nullptr);
        it = registered_.erase(it);
    }
}

gboolean AtspiEvents::onToolkitIdle(void* data) {
    auto* self = static_cast<AtspiEvents*>(data);
    self->toolkitIdle_ = 0;
    auto apps = std::move(self->toolkitsToLearn_);
    self->toolkitsToLearn_.clear();
    for (const auto& app : apps) toolkitOf(app.get());
    self->updateListening();
    return G_SOURCE_REMOVE;
}

void AtspiEvents::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    applicationObservers_.push_back(std::move(handler));
    if (std::find(pinned_.begin(), pinned_.end(), kChildrenChangedEvent) == pinned_.end())
        pinned_.emplace_back(kChildrenChangedEvent);
    updateListening();
}

void AtspiEvents::addSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    notifications_.addSource(source, mode);
    schedule();
}

void AtspiEvents::setMode(CFRunLoopMode mode) {
    mode_ = mode;
    schedule();
}

void AtspiEvents::queueLaunch(AtspiAccessible* app, std::optional<std::string> name) {
    launches_.push_back({retained(app), std::move(name)});
    schedule();
}

void AtspiEvents::onEvent(AtspiEvent* event, void* data) {
    static_cast<AtspiEvents*>(data)->handle(event);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

bool AtspiEvents::watches(const std::string& busName) {
    for (auto& w : observers_)
        if (auto o = w.lock())
            for (auto& r : o->registrations_.all())
                if (r.key.identity.busName == busName) return true;
    return false;
}

void AtspiEvents::handle(AtspiEvent* event) {
    if (!event || !event->source || !event->type) return;
    const std::string type = event->type;
    // Told by the sender alone, which libatspi knows without asking: a call
    // here would wait on whichever application sent the event, busy or not.
    const std::string bus = identityOf(event->source).busName;
    if (bus == ATSPI_DBUS_NAME_REGISTRY) {
        if (type.rfind("object:children-changed:", 0) == 0) handleApplicationChange(event, type);
        return;
    }
    if (type.rfind(kTextChangedEvent, 0) == 0) followTextChange(event);
    const auto wanted = [this](ElementEvent wantedEvent, const std::string& busName) {
        for (auto& w : observers_)
            if (auto o = w.lock())
                for (auto& r : o->registrations_.all())
                    if (r.event == wantedEvent && r.key.identity.busName == busName) return true;
        return false;
    };
    // An application nobody watches gets no call: only what its event itself tells is kept.
    const bool watched = watches(bus);
    if (watched && isOwnProcess(event->source)) return;
    for (const auto& n : notificationsFor(event, wanted)) {
        if (n.event == ElementEvent::focusChanged) rememberFocus(n.subject);
        if (watched) queueFor(n.subject, identityOf(n.subject), n.event, n.onApplication);
    }
}

// The desktop's children are the applications on the bus.
void AtspiEvents::handleApplicationChange(AtspiEvent* event, const std::string& type) {
    if (!G_VALUE_HOLDS_OBJECT(&event->any_data)) return;
    auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data));
    const bool added = type.rfind("object:children-changed:add", 0) == 0;
    if (!child || (added && isOwnProcess(child))) return;
    if (added) {
        // Announced once its name comes: an application busy at its start
        // (a browser loading a large page) delays only its own launch.
        std::shared_ptr<AtspiEvents*> self = self_;
        GObjectPtr<AtspiAccessible> app = retained(child);
        auto announce = [self, app = std::shared_ptr<AtspiAccessible>(retained(child))](
                            std::optional<std::string> name) {
            if (name) rememberApplicationName(identityOf(app.get()).busName, *name);
            if (*self) (*self)->queueLaunch(app.get(), name.value_or(""));
        };
        if (!askNameWithoutWaiting(child, announce)) launches_.push_back({std::move(app), std::nullopt});
    } else {
        // Gone from the bus: only what was learnt of it before is left.
        const pid_t pid = processOf(child);
        if (pid == getpid()) return;
        const GCharPtr name(atspi_accessible_get_name(child, nullptr));
        terminations_.push_back({ApplicationChange::Kind::terminated, name ? name.get() : "", pid});
    }
    schedule();
}

// An application's event is for the registrations on its application; an
// element's for the registrations on the element itself.
void AtspiEvents::queueFor(AtspiAccessible* subject, const AtspiIdentity& id, ElementEvent event, bool onApplication) {
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    const std::shared_ptr<AtspiAccessible> held = retained(subject);
    for (auto& w : observers_) {
        auto o = w.lock();
        for (const auto& r : o->registrations_.all()) {
            if (r.event != event) continue;
            if (onApplication ? r.key.identity.busName != id.busName : !(r.key.identity == id)) continue;
            // The events of one change (delete, then insert) become one
            // notification; a burst of appearances in one application, one look.
            const bool perApplication = event == ElementEvent::created;
            notifications_.post({o, o->callback_, [held] { return wrapAccessible(retained(held.get()).release()); },
                                 event, r.context, perApplication ? id.busName : id.busName + " " + id.path});
        }
    }
    schedule();
}

void AtspiEvents::schedule() {
    if (idle_ || (launches_.empty() && terminations_.empty() && !notifications_.deliverable(mode_))) return;
    idle_ = g_idle_add(&AtspiEvents::onIdle, this);
}

gboolean AtspiEvents::onIdle(void* data) {
    auto* self = static_cast<AtspiEvents*>(data);
    self->idle_ = 0;
    self->deliver();
    return G_SOURCE_REMOVE;
}

void AtspiEvents::deliver() {
    if (delivering_) return;
    delivering_ = true;
    while (!launches_.empty()) {
        const Launch launch = std::move(launches_.front());
        launches_.pop_front();
        std::string name;
        if (launch.name) {
            name = *launch.name;
        } else {
            const GCharPtr read(atspi_accessible_get_name(launch.app.get(), nullptr));
            name = read ? read.get() : "";
        }
        const ApplicationChange launched{ApplicationChange::Kind::launched, name, processOf(launch.app.get())};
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
    if (mode_ == CFRunLoopMode::defaultMode) schedule();
}

}  // namespace vantorel::linux_desktop
