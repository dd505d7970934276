// The main run loop. Sources added in a mode deliver only while the loop runs
// in that mode; what arrives meanwhile is held and delivered, in order, when
// the loop is back in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/element.h"

namespace vantorel {

enum class CFRunLoopMode { defaultMode, eventTracking };
inline constexpr CFRunLoopMode kCFRunLoopDefaultMode = CFRunLoopMode::defaultMode;
inline constexpr CFRunLoopMode NSEventTrackingRunLoopMode = CFRunLoopMode::eventTracking;

// The one run loop of the program's thread.
struct CFRunLoop {};
CFRunLoop* CFRunLoopGetCurrent();
CFRunLoop* CFRunLoopGetMain();
void CFRunLoopAddSource(CFRunLoop* runLoop, const CFRunLoopSource& source, CFRunLoopMode mode);

// One-shot timers on the main run loop; 0 is never a valid id.
using TimerId = uint64_t;
TimerId scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action);
void cancelTimer(TimerId id);

}  // namespace vantorel
