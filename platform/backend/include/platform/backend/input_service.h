// The input service a backend provides: synthetic mouse input, the
// pointer's position (screen coordinates, origin top left) and listening
// for keys pressed in any application.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/events.h"

namespace vantorel {

class InputService {
public:
    virtual ~InputService() = default;
    virtual void postMouseEvent(const CGEvent& event) = 0;
    // Nothing when it cannot be told.
    virtual std::optional<Point> pointerLocation() = 0;
    // `keys` is never empty, `handler` never empty; the answer is never 0 on success.
    virtual NSEventMonitor addKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) = 0;
    virtual void removeKeyDownMonitor(NSEventMonitor monitor) = 0;
};

}  // namespace vantorel
