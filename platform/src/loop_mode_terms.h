// The run loop's modes and sources in the facade's names and in the clock
// service's, both ways.
#pragma once

#include <memory>

#include "platform/backend/clock_service.h"
#include "platform/element.h"
#include "platform/run_loop.h"

namespace vantorel {

inline LoopMode loopModeOf(CFRunLoopMode mode) {
    return mode == CFRunLoopMode::eventTracking ? LoopMode::menuTracking : LoopMode::normal;
}
inline CFRunLoopMode runLoopModeOf(LoopMode mode) {
    return mode == LoopMode::menuTracking ? CFRunLoopMode::eventTracking : CFRunLoopMode::defaultMode;
}
inline CFRunLoopSource runLoopSourceOf(std::shared_ptr<RunLoopSourceImpl> source) {
    return CFRunLoopSource(std::move(source));
}

}  // namespace vantorel
