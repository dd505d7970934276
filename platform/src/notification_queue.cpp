/*
 * Keeps posted notifications until the loop's mode matches the one their observer's source was
 * added in. post appends, and deliver takes out the first that qualifies, runs its callback and
 * searches again from the front. Observers and sources are held weakly, so the queue keeps neither
 * alive.
 */
#include "notification_queue.h"

#include <algorithm>

namespace vantorel {

void NotificationQueue::addSource(const CFRunLoopSource& source, CFRunLoopMode mode) {
    // Drops the source's earlier entry too, so adding it again replaces its mode.
    std::erase_if(sources_, [&](const auto& s) { return s.first.expired() || s.first.lock() == source.shared(); });
    sources_.emplace_back(source.shared(), mode);
}

std::optional<CFRunLoopMode> NotificationQueue::modeOf(const std::shared_ptr<ObserverImpl>& observer) const {
    const CFRunLoopSource source = observer->runLoopSource();
    for (const auto& [s, mode] : sources_)
        if (auto live = s.lock(); live && live == source.shared()) return mode;
    return std::nullopt;
}

bool NotificationQueue::post(Notification notification) {
    auto observer = notification.observer.lock();
    if (!observer) return false;
    if (notification.coalescingKey) {
        // The one being delivered has already left the queue, so its callback can post the same
        // change again.
        const bool waiting = std::any_of(queue_.begin(), queue_.end(), [&](const Notification& w) {
            return w.coalescingKey == notification.coalescingKey && w.event == notification.event &&
                   w.observer.lock() == observer;
        });
        if (waiting) return false;
    }
    queue_.push_back(std::move(notification));
    return true;
}

void NotificationQueue::deliver(const std::function<CFRunLoopMode()>& mode, const Around& around) {
    if (delivering_) return;
    delivering_ = true;
    for (;;) {
        const CFRunLoopMode now = mode();
        std::shared_ptr<ObserverImpl> observer;
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Notification& w) {
            observer = w.observer.lock();
            // Matches in whatever mode the loop is, so that entries of gone observers are erased
            // below.
            if (!observer) return true;
            const auto m = modeOf(observer);
            return m && *m == now;
        });
        if (it == queue_.end()) break;
        // Taken out before the call: a callback may post or clear, which would invalidate the
        // iterator. The locked observer stays alive meanwhile.
        Notification n = std::move(*it);
        queue_.erase(it);
        if (!observer) continue;
        auto call = [&] {
            const ElementHandle element = n.subject();
            n.callback(ObserverHandle(observer), element, n.event, n.context);
        };
        if (around)
            around(call);
        else
            call();
    }
    delivering_ = false;
}

size_t NotificationQueue::pending() const {
    return static_cast<size_t>(
        std::count_if(queue_.begin(), queue_.end(), [](const Notification& w) { return !w.observer.expired(); }));
}

bool NotificationQueue::deliverable(CFRunLoopMode mode) const {
    return std::any_of(queue_.begin(), queue_.end(), [&](const Notification& w) {
        auto observer = w.observer.lock();
        // Counts as work, since deliver would drop it.
        if (!observer) return true;
        const auto m = modeOf(observer);
        return m && *m == mode;
    });
}

}  // namespace vantorel
