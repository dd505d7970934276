// The window system's coordinates, as the facade hands them to the program:
// the origin at the bottom left of the main screen. Backends count from the
// top left, as accessibility does; these turn one into the other, and are
// the only place that does.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/value.h"

namespace vantorel {

// The main screen's height; 0 without a screen.
double mainScreenHeight();
// The same point, or rectangle, counted from the other edge; its own inverse.
Point flipped(Point point, double mainHeight);
Rect flipped(const Rect& frame, double mainHeight);
// The frame of the live window of ours numbered `windowNumber`.
std::optional<Rect> liveWindowFrame(int64_t windowNumber);

}  // namespace vantorel
