/*
 * Turns a window size and a time into pixel positions for the clock, keeping no state between
 * calls. A layout from LayoutClock goes into PointAt, through which the hand outlines and the
 * second hand's tip are computed. Dragging and resizing share one clamp, KeepClockInside.
 */
#include "reading/ClockGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159;
// Half a turn is 30 minute units, so this times pi is the angle of one unit.
constexpr double kPerMinute = 1.0 / 30;

// Offsets are in minute units from the hand's position, fractions are of the radii; a back offset
// of 30 puts the tail opposite the tip.
struct HandShape {
    int backOffset;
    double backFraction;
    int sideOffset;
    double sideFraction;
    double tipFraction;
};

constexpr HandShape kHourHand{30, 0.1, 10, 0.05, 0.5};
constexpr HandShape kMinuteHand{30, 0.1, 15, 0.05, 0.7};

}  // namespace

ClockLayout LayoutClock(int width, int height) {
    ClockLayout layout;
    layout.center = {width / 2, height / 2};
    layout.radiusX = layout.center.x;
    layout.radiusY = layout.center.y;
    // A 200 by 200 window gives radius 100 and marks of 5; at 30 by 30 the division yields 0 and
    // the minimum 2 applies.
    layout.markSize = std::max(std::min(layout.center.x, layout.center.y) / 20, 2);
    return layout;
}

ClockPoint PointAt(const ClockLayout& layout, double position, double fraction) {
    // Angle 0 points right, which is position 15, and y grows downwards, so rising positions run
    // clockwise. With centre and radii 100, position 15 at 0.9 gives x = 90.5 cut to 90, plus 100
    // = 190, and y = 100.
    const double angle = (position - 15) * kPi * kPerMinute;
    const double x = std::trunc(std::cos(angle) * layout.radiusX * fraction + 0.5);
    const double y = std::trunc(std::sin(angle) * layout.radiusY * fraction + 0.5);
    return {static_cast<int>(x) + layout.center.x, static_cast<int>(y) + layout.center.y};
}

ClockPoint PointAt(const ClockLayout& layout, int position, double fraction) {
    return PointAt(layout, static_cast<double>(position), fraction);
}

// 3:30 gives 15 + 2 = 17. A 24-hour value works too: 15:30 gives 77, a full turn further.
int HourHandPosition(int hour, int minute) { return hour * 5 + minute / 12; }

std::array<ClockPoint, 4> HandPolygon(const ClockLayout& layout, int position, HandKind kind) {
    const HandShape& shape = kind == HandKind::Hour ? kHourHand : kMinuteHand;
    // Tail, side, tip, other side: this order walks round the outline, and swapping corners would
    // make its edges cross.
    return {
        PointAt(layout, position + shape.backOffset, shape.backFraction),
        PointAt(layout, position + shape.sideOffset, shape.sideFraction),
        PointAt(layout, position, shape.tipFraction),
        PointAt(layout, position - shape.sideOffset, shape.sideFraction),
    };
}

ClockPoint SecondHandTip(const ClockLayout& layout, int position) {
    return PointAt(layout, position, kSecondHandLength);
}

ClockRect MarkRect(const ClockLayout& layout, ClockPoint at, bool large) {
    // A markSize of 5 grows a large mark by 3 each way, to 6 by 6 pixels.
    const int grow = large ? layout.markSize / 2 + 1 : 1;
    return {at.x - grow, at.y - grow, at.x + grow, at.y + grow};
}

int ClockAlpha(int transparencyPercent) {
    const int percent = std::min(transparencyPercent & 0xFF, 100);
    // Multiplies before dividing to keep precision: 30 percent gives 70 * 255 / 100 = 178.
    return (100 - percent) * 255 / 100;
}

ClockPoint FirstClockPosition(int clientWidth, int clientTop, int radius) {
    return {clientWidth - 2 * radius - kClockRightGap, clientTop + kClockTopGap};
}

ClockPoint KeepClockInside(ClockPoint wanted, int clockWidth, int clockHeight, int frameWidth, int frameHeight) {
    // A clock larger than the frame would make the limit negative, and std::clamp is undefined
    // when the upper bound is below the lower; 0 pins it to the top left instead.
    const int maxX = std::max(frameWidth - clockWidth, 0);
    const int maxY = std::max(frameHeight - clockHeight, 0);
    return {std::clamp(wanted.x, 0, maxX), std::clamp(wanted.y, 0, maxY)};
}

ClockPoint ResizedClockPosition(ClockRect old, int size, int frameWidth, int frameHeight) {
    // With a right edge at 770, a new size of 140 puts the left edge at 630 before clamping.
    return KeepClockInside({old.right - size, old.top}, size, size, frameWidth, frameHeight);
}
