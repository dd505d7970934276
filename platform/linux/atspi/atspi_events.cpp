#include "atspi/atspi_events.h"

#include <unistd.h>

#include <algorithm>

#include "atspi/atspi_event_translation.h"
#include "atspi/atspi_mapping.h"
#include "glib_ptr.h"
#include "atspi/text_follower.h"

namespace vantorel::linux_desktop {

AtspiObserverImpl::AtspiObserverImpl(AtspiEvents& events, pid_t pid, ObserverCallback callback)
    : events_(events), pid_(pid), callback_(std::move(callback)), source_(std::make_shared<RunLoopSourceImpl>()) {
    ++liveObservers;
}

AtspiObserverImpl::~AtspiObserverImpl() { --liveObservers; }

AccessResult AtspiObserverImpl::addNotification(const ElementHandle& element, ElementEvent event, void* context) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a || processOf(a) != pid_) return AccessResult::badArgument;
    // Every application sends every type some client listens for: only what this event needs.
    for (const char* type : eventTypesFor(event)) events_.ensureListening(type);
    return registrations_.add(AtspiKey{element, identityOf(a)}, event, context);
}

AccessResult AtspiObserverImpl::removeNotification(const ElementHandle& element, ElementEvent event) {
    AtspiAccessible* a = accessibleOf(element);
    if (!a) return AccessResult::badArgument;
    return registrations_.remove(AtspiKey{ElementHandle(), identityOf(a)}, event);
}

CFRunLoopSource AtspiObserverImpl::runLoopSource() { return CFRunLoopSource(source_); }

AtspiEvents::AtspiEvents() : objectListener_(atspi_event_listener_new(&AtspiEvents::onEvent, this, nullptr)) {}

AtspiEvents::~AtspiEvents() {
    for (const auto& type : registered_) atspi_event_listener_deregister(objectListener_.get(), type.c_str(), nullptr);
    if (idle_) g_source_remove(idle_);
}

void AtspiEvents::ensureListening(const char* type) {
    if (std::find(registered_.begin(), registered_.end(), type) != registered_.end()) return;
    GErrorOut error;
    if (atspi_event_listener_register(objectListener_.get(), type, error.out())) registered_.emplace_back(type);
}

void AtspiEvents::listenAhead() {
    for (const ElementEvent event : kEventsListenedAhead)
        for (const char* type : eventTypesFor(event)) ensureListening(type);
}

void AtspiEvents::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    applicationObservers_.push_back(std::move(handler));
    ensureListening(kChildrenChangedEvent);
}

void AtspiEvents::addSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    notifications_.addSource(source, mode);
    schedule();
}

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
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiEvents::handle(AtspiEvent* event) {
    if (!event || !event->source || !event->type || isOwnProcess(event->source)) return;
    const std::string type = event->type;
    if (type.rfind(kTextChangedEvent, 0) == 0) followTextChange(event);
    if (type.rfind("object:children-changed:", 0) == 0 &&
        atspi_accessible_get_role(event->source, nullptr) == ATSPI_ROLE_DESKTOP_FRAME) {
        handleApplicationChange(event, type);
        return;
    }
    const auto wanted = [this](ElementEvent wantedEvent, const std::string& busName) {
        for (auto& w : observers_)
            if (auto o = w.lock())
                for (auto& r : o->registrations_.all())
                    if (r.event == wantedEvent && r.key.identity.busName == busName) return true;
        return false;
    };
    for (const auto& n : notificationsFor(event, wanted)) {
        if (n.event == ElementEvent::focusChanged) rememberFocus(n.subject);
        queueFor(n.subject, identityOf(n.subject), n.event, n.onApplication);
    }
}

// The desktop's children are the applications on the bus.
void AtspiEvents::handleApplicationChange(AtspiEvent* event, const std::string& type) {
    if (!G_VALUE_HOLDS_OBJECT(&event->any_data)) return;
    auto* child = ATSPI_ACCESSIBLE(g_value_get_object(&event->any_data));
    const bool added = type.rfind("object:children-changed:add", 0) == 0;
    if (!child || (added && isOwnProcess(child))) return;
    if (added) {
        launches_.push_back(retained(child));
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
        const GObjectPtr<AtspiAccessible> app = std::move(launches_.front());
        launches_.pop_front();
        const GCharPtr name(atspi_accessible_get_name(app.get(), nullptr));
        const ApplicationChange launched{ApplicationChange::Kind::launched, name ? name.get() : "",
                                         processOf(app.get())};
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
