#include "platform/run_loop.h"

#include "platform/backend.h"

namespace vantorel {

namespace {
CFRunLoop mainRunLoop;
}

CFRunLoop* CFRunLoopGetCurrent() { return &mainRunLoop; }
CFRunLoop* CFRunLoopGetMain() { return &mainRunLoop; }

void CFRunLoopAddSource(CFRunLoop* /*runLoop: there is only the main one*/, const CFRunLoopSource& source,
                        CFRunLoopMode mode) {
    if (source) currentPlatform().addRunLoopSource(source, mode);
}

TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    return currentPlatform().scheduleTimer(delay, std::move(action));
}

void cancelTimer(TimerId id) {
    if (id != 0) currentPlatform().cancelTimer(id);
}

}  // namespace vantorel
