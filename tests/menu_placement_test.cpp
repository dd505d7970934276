/*
 * Checks where a pop-up menu lands relative to its field: below by preference, otherwise above,
 * and inside one screen. A table of cases runs through one parameterised test, which compares the
 * exact result and then applies general bounds to it. Plain tests at the end cover a screen index
 * passed by the caller, the building of screens from frames and scale factors, and the way back
 * from a scaled size to points.
 */
#include "platform/backend/menu_placement.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Screens = std::vector<ScreenGeometry>;

const Screens laptop{{{{0, 0}, {1280, 800}}, 1.0}};
// A second screen to the right, shorter, and one to the left at twice the scale.
const Screens sideBySide{{{{0, 0}, {1280, 800}}, 1.0}, {{{1280, 0}, {1024, 768}}, 1.0}};
// The frame is already in scaled units, so a wanted 150x300 takes up 300x600 of these 2560x1600.
const Screens leftHiDpi{{{{0, 0}, {1280, 800}}, 1.0}, {{{-2560, 0}, {2560, 1600}}, 2.0}};

struct PlacementCase {
    const char* name;
    Screens screens;
    // The menu starts 2 beyond the field's edge: a field at y 50 with height 22 ends at 72, and
    // the menu below it begins at 74.
    Rect field;
    Size wanted;  // in the menu's points
    Rect menu;    // accessibility coordinates
    bool above;
    // Index into screens, empty when there are none. The field's centre decides: a field from 1250
    // to 1350 has its centre at 1300, past 1280, and so belongs to screen 1.
    std::optional<size_t> screen;
    // Set where neither side has enough room. A field from 10 to 790 on an 800 high screen leaves
    // 8 on each side after the gap, so the menu keeps its height of 300 and sits at the bottom,
    // 800 - 300 = 500.
    bool coversField = false;
};

class MenuPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(MenuPlacementTest, PlacesTheMenu) {
    const PlacementCase& c = GetParam();
    const MenuPlacement p = placeMenu(c.field, c.wanted, 24, c.screens);
    EXPECT_EQ((Rect{p.topLeft, p.size}), c.menu)
        << "got " << p.topLeft.x << "," << p.topLeft.y << " " << p.size.width << "x" << p.size.height;
    EXPECT_EQ(p.above, c.above);
    EXPECT_EQ(p.screen, c.screen);
    EXPECT_EQ(p.coversField, c.coversField);

    // Without screens there is no frame to hold the menu in, and the index below must not be read
    // from an empty optional.
    if (!p.screen) return;
    const Rect s = c.screens[*p.screen].frame;
    // Whatever the case: inside its screen, never narrower than the field.
    EXPECT_GE(p.topLeft.x, s.origin.x);
    EXPECT_GE(p.topLeft.y, s.origin.y);
    EXPECT_LE(p.topLeft.x + p.size.width, s.origin.x + s.size.width);
    EXPECT_LE(p.topLeft.y + p.size.height, s.origin.y + s.size.height);
    // A field wider than its screen can't be matched, so the screen's width is the lower bound
    // then: for a field of 1500 on 1280, the menu is 1280 wide.
    EXPECT_GE(p.size.width, std::min(c.field.size.width, s.size.width));
    if (!p.coversField) {
        const bool clear =
            p.topLeft.y + p.size.height <= c.field.origin.y || p.topLeft.y >= c.field.origin.y + c.field.size.height;
        EXPECT_TRUE(clear) << "the menu lies over the field";
    }
}

// The tight rows follow from simple sums. A field at 476 leaves exactly 800 - 500 = 300 below. A
// menu wanting 1000 compares rooms: for a field at 300 that is 476 below against 298 above, so it
// goes below, cut to 476. At 470 on the 768 high screen, 494 + 300 = 794 is too much, so the top
// becomes 470 - 2 - 300 = 168.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPlacementTest,
    ::testing::Values(
        PlacementCase{"BelowWhenItFits", laptop, {{100, 50}, {200, 22}}, {150, 300}, {{100, 74}, {200, 300}}, false, 0},
        PlacementCase{
            "WiderThanTheField", laptop, {{100, 50}, {200, 22}}, {320, 300}, {{100, 74}, {320, 300}}, false, 0},
        PlacementCase{"ExactlyFillsTheRoomBelow",
                      laptop,
                      {{100, 476}, {200, 22}},
                      {150, 300},
                      {{100, 500}, {200, 300}},
                      false,
                      0},
        PlacementCase{
            "AboveAtTheBottomEdge", laptop, {{100, 760}, {200, 22}}, {150, 300}, {{100, 458}, {200, 300}}, true, 0},
        PlacementCase{
            "RightEdgePullsItLeft", laptop, {{1200, 50}, {60, 22}}, {200, 100}, {{1080, 74}, {200, 100}}, false, 0},
        PlacementCase{
            "LeftEdgePushesItRight", laptop, {{-30, 50}, {200, 22}}, {150, 100}, {{0, 74}, {200, 100}}, false, 0},
        // 40 entries of 25 points: taller than either side, the larger room wins.
        PlacementCase{"TallMenuTakesTheRoomBelow",
                      laptop,
                      {{100, 300}, {200, 22}},
                      {150, 1000},
                      {{100, 324}, {200, 476}},
                      false,
                      0},
        PlacementCase{
            "TallMenuTakesTheRoomAbove", laptop, {{100, 600}, {200, 22}}, {150, 1000}, {{100, 0}, {200, 598}}, true, 0},
        PlacementCase{
            "SecondScreenBelow", sideBySide, {{1400, 100}, {200, 22}}, {150, 300}, {{1400, 124}, {200, 300}}, false, 1},
        // Would fit below on the first screen, not on this one.
        PlacementCase{"SecondScreenIsShorter",
                      sideBySide,
                      {{1400, 470}, {200, 22}},
                      {150, 300},
                      {{1400, 168}, {200, 300}},
                      true,
                      1},
        PlacementCase{"SecondScreenRightEdge",
                      sideBySide,
                      {{2250, 100}, {50, 22}},
                      {200, 100},
                      {{2104, 124}, {200, 100}},
                      false,
                      1},
        PlacementCase{"StaysOnTheFieldsScreen",
                      sideBySide,
                      {{1180, 100}, {90, 22}},
                      {300, 100},
                      {{980, 124}, {300, 100}},
                      false,
                      0},
        PlacementCase{"StraddlingFieldGoesByItsCentre",
                      sideBySide,
                      {{1250, 100}, {100, 22}},
                      {150, 100},
                      {{1280, 124}, {150, 100}},
                      false,
                      1},
        PlacementCase{"ScaledScreenDoublesTheMenu",
                      leftHiDpi,
                      {{-2000, 1200}, {300, 40}},
                      {150, 300},
                      {{-2000, 598}, {300, 600}},
                      true,
                      1},
        PlacementCase{"ScaledScreenBelow",
                      leftHiDpi,
                      {{-2000, 100}, {200, 40}},
                      {150, 300},
                      {{-2000, 142}, {300, 600}},
                      false,
                      1},
        PlacementCase{
            "FieldWiderThanTheScreen", laptop, {{-100, 50}, {1500, 22}}, {150, 100}, {{0, 74}, {1280, 100}}, false, 0},
        PlacementCase{"FieldOffEveryScreenUsesTheNearest",
                      sideBySide,
                      {{2400, 900}, {100, 22}},
                      {150, 100},
                      {{2154, 668}, {150, 100}},
                      true,
                      1},
        PlacementCase{
            "NoRoomEitherSide", laptop, {{100, 10}, {200, 780}}, {150, 300}, {{100, 500}, {200, 300}}, false, 0, true},
        PlacementCase{"NoScreensKnown",
                      Screens{},
                      {{100, 50}, {200, 22}},
                      {150, 300},
                      {{100, 74}, {200, 300}},
                      false,
                      std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A service that knows the field's screen names it; an index it does not
// have falls back to the screen the field lies on.
TEST(MenuPlacementTest, TheScreenTheCallerNamesIsTheOneUsed) {
    const Rect field{{1250, 100}, {100, 22}};  // its centre on the second screen
    // The centre rule would give screen 1; the 0 passed here overrides it, so x is pulled back to
    // 1280 - 150 = 1130.
    const MenuPlacement named = placeMenu(field, {150, 100}, 24, sideBySide, 0);
    EXPECT_EQ(named.screen, 0u);
    EXPECT_EQ((Rect{named.topLeft, named.size}), (Rect{{1130, 124}, {150, 100}})) << "kept inside the first screen";
    EXPECT_EQ(placeMenu(field, {150, 100}, 24, sideBySide, 7).screen, 1u);
}

TEST(MenuPlacementTest, ScreensWithoutAScaleCountOnePixelAPoint) {
    // Three frames but two scale factors: the second is 0 and the third has none, and both must
    // come out as 1.0 for menu sizes to stay usable.
    const std::vector<Rect> frames{{{0, 0}, {1280, 800}}, {{1280, 0}, {1024, 768}}, {{2304, 0}, {800, 600}}};
    const Screens screens = screenGeometry(frames, {2.0, 0.0});
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0].scaleFactor, 2.0);
    EXPECT_EQ(screens[1].scaleFactor, 1.0) << "none given as 0";
    EXPECT_EQ(screens[2].scaleFactor, 1.0) << "none given at all";
    EXPECT_EQ(screens[2].frame, frames[2]);
}

TEST(MenuPlacementTest, SizeInPointsUndoesTheScale) {
    // Same input as the ScaledScreenBelow case: the placed size is 300x600, and dividing by 2.0
    // gives back the wanted 150x300.
    const MenuPlacement p = placeMenu({{-2000, 100}, {200, 40}}, {150, 300}, 24, leftHiDpi);
    EXPECT_EQ(p.scaleFactor, 2.0);
    EXPECT_EQ(p.sizeInPoints(), (Size{150, 300}));
}

}  // namespace
}  // namespace vantorel
