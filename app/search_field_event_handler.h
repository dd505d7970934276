// The single callback of the watcher's observer: a value change of a search
// field becomes a menu request, a recorded search, or nothing; a new window
// is handed on to the watcher. `context` is always a SearchFieldDelegate*.
#pragma once

#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace vantorel {

// Process-wide, main thread only.
extern bool canShowMenu;                         // the menu latch
extern std::optional<std::string> showMenuString;  // the trigger pattern
extern AXUIElement sfElement;                    // the field that last opened the menu; empty when none

void axObserverCallback(const AXObserver& observer, const AXUIElement& element, const std::string& notification,
                        void* context);

}  // namespace vantorel
