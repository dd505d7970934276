/*
 * Works out the rectangle a menu takes beside a field, in coordinates whose y grows downwards.
 * placeMenu settles the screen first, through screenOfField unless the caller names a valid one,
 * then tries the room below the field, the room above, the larger of the two with the menu
 * shortened, and at last a place over the field. Wanted sizes are multiplied by the screen's
 * scale, while field and frames are taken as they come. No state is kept between calls.
 */
#include "platform/backend/menu_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

namespace {

double right(const Rect& r) { return r.origin.x + r.size.width; }
double bottom(const Rect& r) { return r.origin.y + r.size.height; }

// The right and bottom edges are left out, so a point on the border of two adjoining screens
// belongs to one of them.
bool containsPoint(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x < right(r) && p.y >= r.origin.y && p.y < bottom(r);
}

double overlapArea(const Rect& a, const Rect& b) {
    const double w = std::min(right(a), right(b)) - std::max(a.origin.x, b.origin.x);
    const double h = std::min(bottom(a), bottom(b)) - std::max(a.origin.y, b.origin.y);
    // Both extents must be positive: for rectangles apart in both directions the product of two
    // negatives would pass for an overlap.
    return w > 0 && h > 0 ? w * h : 0;
}

double distanceTo(const Rect& r, Point p) {
    const double dx = std::max({r.origin.x - p.x, 0.0, p.x - right(r)});
    const double dy = std::max({r.origin.y - p.y, 0.0, p.y - bottom(r)});
    return std::hypot(dx, dy);
}

}  // namespace

// Tries the screen holding the field's centre, then the largest overlap, then the nearest; null
// comes only from an empty list. A field of no width has no overlap area, so the first or last try
// settles it.
std::optional<size_t> screenOfField(const Rect& field, const std::vector<ScreenGeometry>& screens) {
    if (screens.empty()) return std::nullopt;
    const Point centre{field.origin.x + field.size.width / 2, field.origin.y + field.size.height / 2};
    for (size_t i = 0; i < screens.size(); ++i)
        if (containsPoint(screens[i].frame, centre)) return i;
    size_t best = 0;
    double bestArea = 0;
    for (size_t i = 0; i < screens.size(); ++i) {
        const double area = overlapArea(screens[i].frame, field);
        if (area > bestArea) bestArea = area, best = i;
    }
    if (bestArea > 0) return best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < screens.size(); ++i) {
        const double d = distanceTo(screens[i].frame, centre);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

std::vector<ScreenGeometry> screenGeometry(const std::vector<Rect>& frames, const std::vector<double>& scales) {
    std::vector<ScreenGeometry> screens;
    screens.reserve(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        screens.push_back(ScreenGeometry{frames[i], i < scales.size() && scales[i] > 0 ? scales[i] : 1.0});
    return screens;
}

MenuPlacement placeMenu(const Rect& field, const Size& wanted, double minimumHeight,
                        const std::vector<ScreenGeometry>& screens, std::optional<size_t> screen) {
    MenuPlacement placement;
    placement.screen = screen && *screen < screens.size() ? screen : screenOfField(field, screens);
    const double fieldBottom = bottom(field);
    if (!placement.screen) {
        placement.topLeft = {field.origin.x, fieldBottom + kMenuFieldGap};
        placement.size = {std::max(wanted.width, field.size.width), wanted.height};
        return placement;
    }
    const ScreenGeometry& on = screens[*placement.screen];
    const Rect& s = on.frame;
    const double scale = on.scaleFactor > 0 ? on.scaleFactor : 1.0;
    placement.scaleFactor = scale;

    const double wantedHeight = std::min(wanted.height * scale, s.size.height);
    // Capped by the wanted height, so a short menu is never asked to find more room than it fills.
    const double leastHeight = std::min(minimumHeight * scale, wantedHeight);
    // Leaving the gap aside: on a screen 1000 high, a field from 600 to 620 has 380 below and 600
    // above, so a menu wanting 700 goes above with height 600.
    const double roomBelow = bottom(s) - (fieldBottom + kMenuFieldGap);
    const double roomAbove = (field.origin.y - kMenuFieldGap) - s.origin.y;

    double top = 0, height = wantedHeight;
    if (wantedHeight <= roomBelow) {
        top = fieldBottom + kMenuFieldGap;
    } else if (wantedHeight <= roomAbove) {
        top = field.origin.y - kMenuFieldGap - wantedHeight;
        placement.above = true;
    } else if (std::max(roomBelow, roomAbove) >= leastHeight) {
        // Too tall for either side: the larger room, and the menu scrolls.
        if (roomBelow >= roomAbove) {
            top = fieldBottom + kMenuFieldGap;
            height = roomBelow;
        } else {
            top = s.origin.y;
            height = roomAbove;
            placement.above = true;
        }
    } else {
        // The field leaves no useful room on the screen: the menu has to lie
        // over it, kept on the screen.
        top = std::clamp(fieldBottom + kMenuFieldGap, s.origin.y, bottom(s) - wantedHeight);
        placement.coversField = true;
    }

    // A field beyond its screen's edge would take the menu off the screen.
    top = std::clamp(top, s.origin.y, bottom(s) - height);

    const double width = std::min(std::max(wanted.width * scale, field.size.width), s.size.width);
    // The cap on the width keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    const double left = std::clamp(field.origin.x, s.origin.x, right(s) - width);
    placement.topLeft = {left, top};
    placement.size = {width, height};
    return placement;
}

}  // namespace vantorel
