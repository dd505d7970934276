/*
 * Forwards run-loop sources and timers to the current platform's clock; the loop object is only a
 * handle that both getters return.
 */
#include "platform/run_loop.h"

#include "loop_mode_terms.h"
#include "platform/backend/integration.h"

namespace vantorel {

namespace {
CFRunLoop mainRunLoop;
}

CFRunLoop* CFRunLoopGetCurrent() { return &mainRunLoop; }
CFRunLoop* CFRunLoopGetMain() { return &mainRunLoop; }

void CFRunLoopAddSource(CFRunLoop* /*runLoop: there is only the main one*/, const CFRunLoopSource& source,
                        CFRunLoopMode mode) {
    if (source) currentPlatform().clock().addNotificationSource(source.shared(), loopModeOf(mode));
}

TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    return currentPlatform().clock().scheduleTimer(delay, std::move(action));
}

void cancelTimer(TimerId id) {
    // An id of 0 means no timer, so a caller may cancel an id it has already reset.
    if (id != 0) currentPlatform().clock().cancelTimer(id);
}

}  // namespace vantorel
