// libatspi's events, as the observers of the program see them: the
// registrations of each observer, the event listener they share, and the
// queue that holds notifications until the run loop may deliver them.
//
// Every application on the bus sends every event type some client has
// registered for (and, once any has, tells the registry of each key), so the
// listener is registered only for the types the live registrations need,
// and for none while no observer has any. Applications coming and going are
// heard from the registry's own signal, which costs the applications nothing.
#pragma once

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "atspi_element.h"
#include "glib_ptr.h"
#include "notification_queue.h"
#include "platform/backend/accessibility_service.h"
#include "platform/backend/workspace_service.h"

namespace vantorel::linux_desktop {

class AtspiEvents;

// An element as registrations name it: by its identity, with the element
// held so that the identity stays readable.
struct AtspiKey {
    AXUIElement element;
    AtspiIdentity identity;
    bool operator==(const AtspiKey& other) const { return identity == other.identity; }
};

class AtspiObserverImpl : public ObserverImpl {
public:
    AtspiObserverImpl(AtspiEvents& events, pid_t pid, AXObserverCallback callback);
    ~AtspiObserverImpl() override;
    static inline int64_t liveObservers = 0;

    // The event types this observer's registrations need.
    std::vector<const char*> eventTypes() const;

    AXError addNotification(const AXUIElement& element, std::string_view notification, void* context) override;
    AXError removeNotification(const AXUIElement& element, std::string_view notification) override;
    CFRunLoopSource runLoopSource() override;

private:
    friend class AtspiEvents;
    AtspiEvents& events_;
    // Told when the observer goes; expired once the events are gone.
    std::weak_ptr<AtspiEvents*> eventsAlive_;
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
    // `a11yBus` is libatspi's connection, taken before libatspi adds its own
    // filters, which keep the registry's signals from any filter after them.
    explicit AtspiEvents(DBusConnection* a11yBus);
    ~AtspiEvents();
    AtspiEvents(const AtspiEvents&) = delete;
    AtspiEvents& operator=(const AtspiEvents&) = delete;

    void ensureListening(const char* type);
    // A registration went: the types no live registration needs any longer
    // are given up a moment later (a detach and the attach after it, or a
    // field dropped and found again, cost nothing).
    void registrationsChanged();
    // The event types registered with the registry now.
    const std::vector<std::string>& listenedTypes() const { return registered_; }
    void addObserver(const std::shared_ptr<AtspiObserverImpl>& o) { observers_.push_back(o); }
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler);
    void addSource(const CFRunLoopSource& source, CFRunLoopMode mode);
    void setMode(CFRunLoopMode mode);
    CFRunLoopMode mode() const { return mode_; }
    // Announced as launched, as if it had just come onto the bus.
    void queueLaunch(AtspiAccessible* app);

    std::weak_ptr<AtspiEvents*> alive() const { return alive_; }

    // For the filter on the accessibility bus.
    void onRegistrySignal(DBusMessage* message);

private:
    static void onEvent(AtspiEvent* event, void* data);
    void giveUpUnneeded();
    void handle(AtspiEvent* event);
    void takeApplicationChanges();
    void queueFor(AtspiAccessible* subject, const AtspiIdentity& id, const char* notification, bool onApplication);
    void schedule();
    static gboolean onIdle(void* data);
    void deliver();

    DBusConnection* bus_;
    std::shared_ptr<AtspiEvents*> alive_;
    // The registry's unique name: its signals are told from the applications' by it.
    std::string registryOwner_;
    guint giveUp_ = 0;
    GObjectPtr<AtspiEventListener> objectListener_;
    std::vector<std::string> registered_;
    std::vector<std::weak_ptr<AtspiObserverImpl>> observers_;
    std::vector<std::function<void(const ApplicationChange&)>> applicationObservers_;
    NotificationQueue notifications_;
    // As the registry told them: added or not, and the application.
    std::deque<std::pair<bool, GObjectPtr<AtspiAccessible>>> applicationChanges_;
    std::deque<GObjectPtr<AtspiAccessible>> launches_;
    std::deque<ApplicationChange> terminations_;
    CFRunLoopMode mode_ = CFRunLoopMode::defaultMode;
    guint idle_ = 0;
    bool delivering_ = false;
};

}  // namespace vantorel::linux_desktop
