// libatspi's events, as the observers of the program see them: the
// registrations of each observer, the event listener they share, and the
// queue that holds notifications until the run loop may deliver them.
#pragma once

#include <atspi/atspi.h>
#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "atspi/atspi_element.h"
#include "glib_ptr.h"
#include "notification_queue.h"
#include "platform/backend/accessibility_service.h"
#include "platform/backend/workspace_service.h"

namespace vantorel::linux_desktop {

class AtspiEvents;

// An element as registrations name it: by its identity, with the element
// held so that the identity stays readable.
struct AtspiKey {
    ElementHandle element;
    AtspiIdentity identity;
    bool operator==(const AtspiKey& other) const { return identity == other.identity; }
};

class AtspiObserverImpl : public ObserverImpl {
public:
    AtspiObserverImpl(AtspiEvents& events, pid_t pid, ObserverCallback callback);
    // What it registered stops being listened for, unless another needs it.
    ~AtspiObserverImpl() override;
    static inline int64_t liveObservers = 0;

    AccessResult addNotification(const ElementHandle& element, ElementEvent event, void* context) override;
    AccessResult removeNotification(const ElementHandle& element, ElementEvent event) override;
    CFRunLoopSource runLoopSource() override;

private:
    friend class AtspiEvents;
    // Null once the events have gone first.
    std::shared_ptr<AtspiEvents*> events_;
    pid_t pid_;
    ObserverCallback callback_;
    std::shared_ptr<RunLoopSourceImpl> source_;
    ObserverRegistrations<AtspiKey> registrations_;
};

// Receives libatspi's events, turns them into notifications and holds them
// until the run loop may deliver them. libatspi calls back from inside any
// of its calls, so the callbacks only queue; delivery happens from an idle
// source, one notification at a time.
class AtspiEvents {
public:
    AtspiEvents();
    ~AtspiEvents();
    AtspiEvents(const AtspiEvents&) = delete;
    AtspiEvents& operator=(const AtspiEvents&) = delete;

    // See kNotificationsListenedAhead: listened for from now on.
    void listenAhead();
    // Registers what the observers' registrations need and has the registry
    // drop what none needs any more: every application on the bus sends
    // each type someone listens for, whatever it is asked for.
    void updateListening();
    void addObserver(const std::shared_ptr<AtspiObserverImpl>& o) { observers_.push_back(o); }
    void addApplicationObserver(std::function<void(const ApplicationChange&)> handler);
    void addSource(const CFRunLoopSource& source, CFRunLoopMode mode);
    void setMode(CFRunLoopMode mode);
    CFRunLoopMode mode() const { return mode_; }
    // Announced as launched, as if it had just come onto the bus; under
    // `name` when it is known already.
    void queueLaunch(AtspiAccessible* app, std::optional<std::string> name = std::nullopt);

private:
    friend class AtspiObserverImpl;
    static void onEvent(AtspiEvent* event, void* data);
    std::vector<std::string> neededTypes();
    void updateOnce();
    static gboolean onToolkitIdle(void* data);
    void handle(AtspiEvent* event);
    // Whether some registration is on an element of the application on `busName`.
    bool watches(const std::string& busName);
    void handleApplicationChange(AtspiEvent* event, const std::string& type);
    void queueFor(AtspiAccessible* subject, const AtspiIdentity& id, ElementEvent event, bool onApplication);
    void schedule();
    static gboolean onIdle(void* data);
    void deliver();

    GObjectPtr<AtspiEventListener> objectListener_;
    std::vector<std::string> registered_;
    std::vector<std::string> pinned_;  // listened for whatever the registrations
    // Applications watched for appearances whose toolkit is not known yet.
    std::vector<GObjectPtr<AtspiAccessible>> toolkitsToLearn_;
    guint toolkitIdle_ = 0;
    bool updating_ = false, updateAgain_ = false;
    std::shared_ptr<AtspiEvents*> self_ = std::make_shared<AtspiEvents*>(this);
    std::vector<std::weak_ptr<AtspiObserverImpl>> observers_;
    std::vector<std::function<void(const ApplicationChange&)>> applicationObservers_;
    NotificationQueue notifications_;
    struct Launch {
        GObjectPtr<AtspiAccessible> app;
        std::optional<std::string> name;
    };
    std::deque<Launch> launches_;
    std::deque<ApplicationChange> terminations_;
    CFRunLoopMode mode_ = CFRunLoopMode::defaultMode;
    guint idle_ = 0;
    bool delivering_ = false;
};

}  // namespace vantorel::linux_desktop
