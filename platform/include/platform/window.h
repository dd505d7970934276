// Windows of the program's own.
#pragma once

#include <memory>

#include "platform/value.h"

namespace vantorel {

// A window of ours; destroying the object destroys the window.
class NSWindow {
public:
    virtual ~NSWindow() = default;
    virtual Rect frame() const = 0;
};

// A borderless, transparent window at `frame` (window-system coordinates).
std::unique_ptr<NSWindow> createAnchorWindow(const Rect& frame);

}  // namespace vantorel
