// The clock service a backend provides: the main run loop's mode and
// sources, one-shot timers, and sleeping.
#pragma once

#include <chrono>
#include <functional>

#include "platform/run_loop.h"

namespace vantorel {

class ClockService {
public:
    virtual ~ClockService() = default;
    // Notifications of `source` are delivered while the loop runs in `mode`.
    virtual void addRunLoopSource(const CFRunLoopSource& source, CFRunLoopMode mode) = 0;
    virtual CFRunLoopMode runLoopMode() const = 0;
    // What was held for the new mode is delivered once the call in progress
    // (if any) has returned.
    virtual void setRunLoopMode(CFRunLoopMode mode) = 0;
    virtual TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void cancelTimer(TimerId id) = 0;
    // Blocks the calling thread.
    virtual void sleepFor(double seconds) = 0;
};

}  // namespace vantorel
