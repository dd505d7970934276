// Where a native client's accessibility extents count from, inside the
// window the compositor tells: toolkits that draw their own decorations
// put them in the same surface, and count from their content.
#pragma once

#include <sys/types.h>

#include <string_view>

#include "platform/value.h"

namespace vantorel::linux_desktop::wayland {

enum class SurfaceToolkit { unknown, gtk3, gtk4, qt };

// The toolkit process `pid` shows its windows with, from the libraries it has loaded.
SurfaceToolkit surfaceToolkitOf(pid_t pid);

// What to add to the top left of the buffer the compositor (as its
// locator names itself) tells, to reach where the extents start.
Point surfaceOffset(std::string_view compositor, SurfaceToolkit toolkit);

}  // namespace vantorel::linux_desktop::wayland
