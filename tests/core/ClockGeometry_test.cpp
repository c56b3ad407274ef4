#include "reading/ClockGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(ClockGeometryTest, LayoutFollowsTheWindowSize) {
    struct Case {
        int radius;
        ClockLayout expected;
        int largeMarkSide;
    };
    const Case cases[] = {
        {60, {{60, 60}, 60, 60, 3}, 4},
        {30, {{30, 30}, 30, 30, 2}, 4},  // 30 / 20 is 1, raised to 2
        {200, {{200, 200}, 200, 200, 10}, 12},
        {100, {{100, 100}, 100, 100, 5}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radius);
        const ClockLayout layout = LayoutClock(2 * c.radius, 2 * c.radius);
        EXPECT_EQ(layout, c.expected);
        const ClockRect large = MarkRect(layout, {c.radius, c.radius}, true);
        EXPECT_EQ(large.Width(), c.largeMarkSide);
        EXPECT_EQ(large.Height(), c.largeMarkSide);
        const ClockRect small = MarkRect(layout, {c.radius, c.radius}, false);
        EXPECT_EQ(small, (ClockRect{c.radius - 1, c.radius - 1, c.radius + 1, c.radius + 1}));
    }
    // An uneven window: integer halves, the smaller radius sizes the marks.
    EXPECT_EQ(LayoutClock(121, 101), (ClockLayout{{60, 50}, 60, 50, 2}));
}

TEST(ClockGeometryTest, DialPointsRoundByCuttingTowardZero) {
    const ClockLayout layout = LayoutClock(120, 120);
    struct Case {
        double position;
        double fraction;
        ClockPoint expected;
    };
    const Case cases[] = {
        {15, 0.5, {90, 60}},  // three o'clock: straight right of the centre
        {15, 0.9, {114, 60}},
        // -53.99… + 0.5 is cut toward zero to -53, not rounded down to -54.
        {45, 0.9, {7, 60}},
        {0, 0.9, {60, 7}},
        {30, 0.9, {60, 114}},
        {75, 0.9, {114, 60}},  // past a full turn
        {-45, 0.9, {114, 60}},
        {7.5, 1.0, {102, 19}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointAt(layout, c.position, c.fraction), c.expected) << c.position << " at " << c.fraction;
    }
    EXPECT_EQ(PointAt(layout, 15, 0.5), PointAt(layout, 15.0, 0.5));
}

TEST(ClockGeometryTest, HourHandStepsEveryTwelveMinutes) {
    struct Case {
        int hour, minute, position;
    };
    const Case cases[] = {
        {3, 0, 15}, {3, 11, 15}, {3, 12, 16}, {3, 48, 19}, {11, 59, 59}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HourHandPosition(c.hour, c.minute), c.position) << c.hour << ":" << c.minute;
    }
}

TEST(ClockGeometryTest, HandOutlines) {
    const ClockLayout layout = LayoutClock(120, 120);
    // The hour hand at three: its tail behind the centre, its tip half the radius out.
    EXPECT_EQ(HandPolygon(layout, 15, HandKind::Hour),
              (std::array<ClockPoint, 4>{{{55, 60}, {62, 63}, {90, 60}, {62, 58}}}));
    // The minute hand at twelve reaches further and is wider at the centre.
    EXPECT_EQ(HandPolygon(layout, 0, HandKind::Minute),
              (std::array<ClockPoint, 4>{{{60, 66}, {63, 60}, {60, 19}, {58, 60}}}));
    EXPECT_EQ(SecondHandTip(layout, 30), (ClockPoint{60, 108}));
}

TEST(ClockGeometryTest, TransparencyGivesTheFacesOpacity) {
    struct Case {
        int percent, alpha;
    };
    const Case cases[] = {
        {0, 255},  // only the colour key
        {40, 153},
        {100, 0},  // nothing visible, nothing to click
        {150, 0},  // above 100 counts as 100
        {256 + 40, 153},  // only the low byte counts
        {1, 252},
    };
    for (const Case& c : cases) EXPECT_EQ(ClockAlpha(c.percent), c.alpha) << c.percent;
}

TEST(ClockGeometryTest, PlacementInTheMainWindow) {
    // First shown 30 pixels left of the right edge and 100 below the menu bar.
    EXPECT_EQ(FirstClockPosition(1000, 25, 60), (ClockPoint{850, 125}));
    EXPECT_EQ(FirstClockPosition(100, 0, 60), (ClockPoint{-50, 100}));

    struct Case {
        ClockPoint wanted, kept;
    };
    const Case cases[] = {
        {{10, 20}, {10, 20}},
        {{-5, 20}, {0, 20}},
        {{900, -1}, {880, 0}},
        {{700, 700}, {700, 480}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepClockInside(c.wanted, 120, 120, 1000, 600), c.kept) << c.wanted.x << "," << c.wanted.y;
    }
    // A window smaller than the clock keeps it at its top-left corner.
    EXPECT_EQ(KeepClockInside({50, 50}, 120, 120, 100, 100), (ClockPoint{0, 0}));
}

TEST(ClockGeometryTest, ResizedClockKeepsItsRightEdgeAndTopInsideTheWindow) {
    struct Case {
        const char* name;
        ClockRect old;
        int size;
        ClockPoint at;
    };
    // In a window of 1000 x 600.
    const Case cases[] = {
        {"grows leftwards", {850, 125, 970, 245}, 200, {770, 125}},
        {"shrinks rightwards", {850, 125, 970, 245}, 60, {910, 125}},
        {"past the left edge", {10, 125, 130, 245}, 200, {0, 125}},
        {"past the right edge", {900, 125, 1020, 245}, 200, {800, 125}},
        {"past the bottom", {400, 500, 520, 620}, 200, {320, 400}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizedClockPosition(c.old, c.size, 1000, 600), c.at) << c.name;
    }
}

}  // namespace
