// The rules of accessibility notifications that do not depend on the
// desktop, written once for every backend:
//  - an observer's registrations: one per element and notification; adding
//    one again updates its context and says so, removing a missing one says so;
//  - the pending queue, in the order the backend reported the events;
//  - a notification waits while the run loop is in another mode than the one
//    its observer's source was added in (the menu's tracking mode), and one
//    whose source was never added waits for good;
//  - one delivery at a time: what a callback causes is delivered after it returns;
//  - coalescing: a notification posted with a coalescing key is dropped while
//    one for the same observer, notification and key still waits. Each
//    backend says which notifications coalesce and by what (the real desktop:
//    every notification, by the element, as one change arrives as a delete and
//    an insert; the in-memory desktop: a burst of appearances, by the element
//    registered on).
// A backend feeds raw events in (post) and says when the loop may deliver.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend/accessibility_service.h"
#include "platform/run_loop.h"

namespace vantorel {

// `Key` names an element the way the backend tells elements apart; it is
// compared with ==.
template <typename Key>
class ObserverRegistrations {
public:
    struct Registration {
        Key key;
        ElementEvent event;
        void* context;
    };

    AccessResult add(Key key, ElementEvent event, void* context) {
        for (auto& r : registrations_)
            if (r.key == key && r.event == event) {
                r.context = context;
                return AccessResult::alreadyRegistered;
            }
        registrations_.push_back({std::move(key), event, context});
        return AccessResult::success;
    }

    AccessResult remove(const Key& key, ElementEvent event) {
        const auto before = registrations_.size();
        std::erase_if(registrations_, [&](const Registration& r) { return r.key == key && r.event == event; });
        return before == registrations_.size() ? AccessResult::notRegistered : AccessResult::success;
    }

    const std::vector<Registration>& all() const { return registrations_; }

private:
    std::vector<Registration> registrations_;
};

class NotificationQueue {
public:
    // The element a notification names, made when it is delivered (so that
    // a waiting notification holds no element handle).
    using Subject = std::function<ElementHandle()>;
    // Runs one delivery; a backend that needs a scope around each callback
    // (a read cache) wraps the call.
    using Around = std::function<void(const std::function<void()>& deliver)>;

    struct Notification {
        std::weak_ptr<ObserverImpl> observer;
        ObserverCallback callback;
        Subject subject;
        ElementEvent event = ElementEvent::valueChanged;
        void* context = nullptr;
        std::optional<std::string> coalescingKey;
    };

    // The run loop source of `observer` delivers in `mode` from now on.
    void addSource(const CFRunLoopSource& source, CFRunLoopMode mode);
    // False when it was coalesced into one already waiting.
    bool post(Notification notification);
    // Delivers, in order, every waiting notification whose source runs in
    // the loop's mode (asked before each one: a callback may run a menu),
    // including those the callbacks cause; nothing while a delivery is in
    // progress (it will see them). Those of observers that are gone are dropped.
    void deliver(const std::function<CFRunLoopMode()>& mode, const Around& around = {});
    // Waiting notifications of live observers.
    size_t pending() const;
    // Whether a delivery would find something for `mode`.
    bool deliverable(CFRunLoopMode mode) const;
    void clear() { queue_.clear(); }

private:
    std::optional<CFRunLoopMode> modeOf(const std::shared_ptr<ObserverImpl>& observer) const;

    std::deque<Notification> queue_;
    std::vector<std::pair<std::weak_ptr<RunLoopSourceImpl>, CFRunLoopMode>> sources_;
    bool delivering_ = false;
};

}  // namespace vantorel
