// The input service a backend provides: synthetic mouse input, the
// pointer's position (screen coordinates, origin top left) and listening
// for keys pressed in any application.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace vantorel {

// The pointer moved to `location`, or a button pressed or let go there.
struct MouseEvent {
    enum class Kind { move, press, release } kind = Kind::move;
    enum class Button { left, middle, right } button = Button::left;
    Point location;
    // The press's place in a series of clicks (a double click's second is 2).
    int64_t clickCount = 1;
    // Held while the button goes down.
    struct Modifiers {
        bool shift = false, control = false, alt = false, super = false;
        bool operator==(const Modifiers&) const = default;
    } modifiers;
    bool operator==(const MouseEvent&) const = default;
};

// A key for whatever has the keyboard focus: pressed and released at once.
struct KeyStroke {
    std::string text;        // typed as it stands; empty: `key` below
    char32_t key = 0;        // a letter key, lower case
    bool shortcut = false;   // with the desktop's shortcut modifier held
};

// The keys a listener can ask for.
enum class ListenedKey { enter, keypadEnter };
using KeyListenerId = int64_t;  // 0: none

class InputService {
public:
    virtual ~InputService() = default;
    virtual void postMouseEvent(const MouseEvent& event) = 0;
    // False when this desktop cannot make synthetic keys.
    virtual bool postKeyStroke(const KeyStroke& stroke) = 0;
    // Nothing when it cannot be told.
    virtual std::optional<Point> pointerLocation() = 0;
    // `keys` is never empty, `handler` never empty; the answer is never 0 on success.
    virtual KeyListenerId addKeyListener(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler) = 0;
    virtual void removeKeyListener(KeyListenerId listener) = 0;
};

}  // namespace vantorel
