// The clock service a backend provides: the main loop's mode and the
// sources of notifications it delivers, one-shot timers, and sleeping.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vantorel {

// An observer's source of notifications (see accessibility_service.h).
class RunLoopSourceImpl;

// While a menu is tracked, only the sources added for it deliver.
enum class LoopMode { normal, menuTracking };

// One-shot timers on the main loop; 0 is never a valid id.
using TimerId = uint64_t;

class ClockService {
public:
    virtual ~ClockService() = default;
    // Notifications of `source` are delivered while the loop runs in `mode`.
    virtual void addNotificationSource(const std::shared_ptr<RunLoopSourceImpl>& source, LoopMode mode) = 0;
    virtual LoopMode loopMode() const = 0;
    // What was held for the new mode is delivered once the call in progress
    // (if any) has returned.
    virtual void setLoopMode(LoopMode mode) = 0;
    virtual TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    virtual void cancelTimer(TimerId id) = 0;
    // Blocks the calling thread.
    virtual void sleepFor(double seconds) = 0;
};

}  // namespace vantorel
