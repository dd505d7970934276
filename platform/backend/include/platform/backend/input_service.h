// The input service a backend provides: synthetic mouse input, the
// pointer's position (screen coordinates, origin top left) and listening
// for keys pressed in any application.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/events.h"

namespace vantorel {

// A key for whatever has the keyboard focus: pressed and released at once.
struct KeyStroke {
    std::string text;        // typed as it stands; empty: `key` below
    char32_t key = 0;        // a letter key, lower case
    bool shortcut = false;   // with the desktop's shortcut modifier held
};

class InputService {
public:
    virtual ~InputService() = default;
    virtual void postMouseEvent(const CGEvent& event) = 0;
    // False when this desktop cannot make synthetic keys.
    virtual bool postKeyStroke(const KeyStroke& stroke) = 0;
    // Nothing when it cannot be told.
    virtual std::optional<Point> pointerLocation() = 0;
    // `keys` is never empty, `handler` never empty; the answer is never 0 on success.
    virtual NSEventMonitor addKeyDownMonitor(std::vector<NSKey> keys, std::function<void(NSKey)> handler) = 0;
    virtual void removeKeyDownMonitor(NSEventMonitor monitor) = 0;
};

}  // namespace vantorel
