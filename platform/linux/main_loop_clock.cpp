/*
 * Runs one-shot timers as GLib timeout sources and passes notification sources and the loop mode
 * on to the accessibility events when there are any. The map owns each timer while GLib holds a
 * bare pointer to it, so a source and its entry must go together.
 */
#include "main_loop_clock.h"

#include <glib.h>

#include <algorithm>
#include <thread>

#include "atspi/atspi_events.h"
#include "loop_mode_terms.h"

namespace vantorel::linux_desktop {

struct MainLoopClock::Timer {
    MainLoopClock* clock;
    TimerId id;
    guint source = 0;
    std::function<void()> action;
};

MainLoopClock::MainLoopClock() = default;
MainLoopClock::~MainLoopClock() { cancelAll(); }

// The sources are removed first; one left behind would fire on a freed Timer.
void MainLoopClock::cancelAll() {
    for (auto& [id, timer] : timers_)
        if (timer->source) g_source_remove(timer->source);
    timers_.clear();
}

// The accessibility events keep the facade's names for sources and modes.
void MainLoopClock::addNotificationSource(const std::shared_ptr<RunLoopSourceImpl>& source, LoopMode mode) {
    if (events_) events_->addSource(runLoopSourceOf(source), runLoopModeOf(mode));
}

void MainLoopClock::setLoopMode(LoopMode mode) {
    if (events_) events_->setMode(runLoopModeOf(mode));
}

LoopMode MainLoopClock::loopMode() const { return events_ ? loopModeOf(events_->mode()) : LoopMode::normal; }

TimerId MainLoopClock::scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    const TimerId id = nextTimer_++;
    auto timer = std::make_unique<Timer>(Timer{this, id, 0, std::move(action)});
    // A negative delay counts as zero: -5 ms fires on a coming turn of the loop, never inside this
    // call, so the entry can be stored afterwards.
    timer->source = g_timeout_add(
        static_cast<guint>(std::max<int64_t>(0, delay.count())),
        [](void* data) -> gboolean {
            auto* t = static_cast<Timer*>(data);
            // Moved out and the entry erased before the call, so the action may schedule timers or
            // cancel its own id, which is then simply unknown. The clock is not touched after the
            // action.
            auto action = std::move(t->action);
            MainLoopClock* clock = t->clock;
            clock->timers_.erase(t->id);  // frees t
            action();
            return G_SOURCE_REMOVE;
        },
        timer.get());
    timers_[id] = std::move(timer);
    return id;
}

void MainLoopClock::cancelTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second->source);
    timers_.erase(it);
}

void MainLoopClock::sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace vantorel::linux_desktop
