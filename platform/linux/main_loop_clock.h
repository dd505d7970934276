// The clock service over GLib's main loop: one-shot timers on its sources,
// sleeping, and the loop's mode, which decides when the accessibility
// events' notifications are delivered.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "platform/backend/clock_service.h"

namespace vantorel::linux_desktop {

class AtspiEvents;

class MainLoopClock : public ClockService {
public:
    MainLoopClock();
    ~MainLoopClock() override;
    MainLoopClock(const MainLoopClock&) = delete;
    MainLoopClock& operator=(const MainLoopClock&) = delete;

    // Where sources and the mode go; none before the accessibility bus is up.
    void holdNotificationsIn(AtspiEvents* events) { events_ = events; }

    void addNotificationSource(const std::shared_ptr<RunLoopSourceImpl>& source, LoopMode mode) override;
    LoopMode loopMode() const override;
    void setLoopMode(LoopMode mode) override;
    TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    void sleepFor(double seconds) override;

    // Every timer still pending is dropped.
    void cancelAll();

private:
    struct Timer;
    AtspiEvents* events_ = nullptr;
    std::map<TimerId, std::unique_ptr<Timer>> timers_;
    TimerId nextTimer_ = 1;
};

}  // namespace vantorel::linux_desktop
