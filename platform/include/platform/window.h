// Windows of the program's own, and the screens they lie on. Frames are in
// the window system's points with the origin at the bottom left of the main
// screen.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/value.h"

namespace vantorel {

inline constexpr uint32_t NSBorderlessWindowMask = 0;
inline constexpr int NSBackingStoreBuffered = 2;

// A window of ours; destroying the object destroys the window.
class NSWindow {
public:
    virtual ~NSWindow() = default;
    virtual Rect frame() const = 0;
    virtual int64_t windowNumber() const = 0;

    static std::unique_ptr<NSWindow> initWithContentRect(const Rect& contentRect, uint32_t styleMask, int backing,
                                                         bool defer);
};

struct NSScreen {
    Rect frame;
    static NSScreen mainScreen();
};

}  // namespace vantorel
