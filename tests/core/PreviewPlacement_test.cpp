/*
 * Checks where a picture of size cx by cy lands in a pane of width by height. The result is a
 * rectangle that is centred, shrunk in proportion when it does not fit, and empty when picture or
 * pane has no extent.
 */
#include "controls/PreviewPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(PreviewPlacementTest, CentresWhatFitsAndShrinksTheRestKeepingItsProportions) {
    struct Case {
        const char* name;
        int cx, cy, width, height;
        PreviewRect placed;
    };
    // Fractions are dropped: 300x50 in 200x100 scales to 200 wide and 50*200/300 = 33 high, with
    // its top at (100-33)/2 = 33.
    const Case cases[] = {
        {"smaller: own size, centred", 50, 30, 200, 100, {75, 35, 125, 65}},
        {"odd sizes halve toward zero", 51, 31, 201, 101, {75, 35, 126, 66}},
        {"exactly the pane", 200, 100, 200, 100, {0, 0, 200, 100}},
        {"twice as wide: the pane's width, centred vertically", 400, 100, 200, 100, {0, 25, 200, 75}},
        {"taller: the pane's height", 100, 400, 200, 100, {87, 0, 112, 100}},
        {"wider in one direction only", 300, 50, 200, 100, {0, 33, 200, 66}},
        {"no picture", 0, 10, 200, 100, {}},
        {"no pane", 10, 10, 0, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreviewRect placed = PlacePreviewPicture(c.cx, c.cy, c.width, c.height);
        EXPECT_EQ(placed, c.placed) << placed.left << "," << placed.top << "," << placed.right << "," << placed.bottom;
    }
}

TEST(PreviewPlacementTest, NeverEnlarges) {
    // Sizes run to 295, so both sides of the 150 limit are covered.
    for (int size = 1; size <= 300; size += 7) {
        const PreviewRect placed = PlacePreviewPicture(size, size, 150, 150);
        EXPECT_LE(placed.right - placed.left, std::min(size, 150));
        EXPECT_LE(placed.bottom - placed.top, std::min(size, 150));
    }
}

}  // namespace
