#include "platform/window.h"

#include "platform/backend.h"

namespace vantorel {

std::unique_ptr<NSWindow> createAnchorWindow(const Rect& frame) { return currentPlatform().createAnchorWindow(frame); }

}  // namespace vantorel
