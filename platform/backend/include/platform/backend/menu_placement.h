// Where a menu for a field goes, written once for every windowing service
// that places its menus on the screen: on the screen that holds the field,
// below the field when it fits there, above it when it does not, never over
// the field, inside that screen, and never narrower than the field. A menu
// taller than the room on either side gets the larger room and scrolls.
//
// Positions are screen pixels with the origin at the top left of the main
// screen, y down, the unit the field's geometry comes in. The menu measures
// itself in its own points; a screen's scale factor says how many pixels one
// of those points takes on that screen.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace vantorel {

struct ScreenGeometry {
    Rect frame;  // screen pixels
    double scaleFactor = 1.0;
};

struct MenuPlacement {
    Point topLeft;  // screen pixels
    Size size;      // pixels
    double scaleFactor = 1.0;
    bool above = false;            // the menu ends above the field
    bool coversField = false;      // no room on either side: the screen was too small
    std::optional<size_t> screen;  // index of the screen used; none when no screen is known

    // The size in the menu's own points.
    Size sizeInPoints() const { return {size.width / scaleFactor, size.height / scaleFactor}; }
};

// The menu keeps this far from the field, as the menu request's point lies
// 2 below the field's bottom edge.
inline constexpr double kMenuFieldGap = 2.0;

// `wanted`: the menu's natural size in its points; `minimumHeight`: the
// least height (in its points) that is still of use, say one row;
// `screen`: the screen the field is on, when the caller knows it (an index
// into `screens`); by default the one screenOfField finds.
MenuPlacement placeMenu(const Rect& field, const Size& wanted, double minimumHeight,
                        const std::vector<ScreenGeometry>& screens, std::optional<size_t> screen = std::nullopt);

// The screen under the field's centre; failing that, the one it overlaps
// most; failing that (a field off every screen), the nearest. None without screens.
std::optional<size_t> screenOfField(const Rect& field, const std::vector<ScreenGeometry>& screens);

// Screens as a windowing service lists them: their frames, and each one's
// scale in the same order (1 where it gives none).
std::vector<ScreenGeometry> screenGeometry(const std::vector<Rect>& frames, const std::vector<double>& scales);

}  // namespace vantorel
