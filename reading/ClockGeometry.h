// The analog clock's geometry: the face's layout in its window, the points on
// the dial, the hands' outlines, the marks, the opacity a transparency gives,
// and where the clock window sits in the main window.
//
// A dial position is measured in minute units: 0 at the top, growing clockwise,
// 60 a full turn; positions outside 0 to 59 wrap.
#pragma once

#include <array>

struct ClockPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ClockPoint&) const = default;
};

// right and bottom lie just outside the rectangle.
struct ClockRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const ClockRect&) const = default;
};

struct ClockLayout {
    ClockPoint center;
    int radiusX = -1;  // -1: not laid out yet
    int radiusY = -1;
    int markSize = -1;
    bool operator==(const ClockLayout&) const = default;
};

enum class HandKind { Hour = 0, Minute = 1, Second = 2 };

inline constexpr int kClockMarks = 60;
inline constexpr double kMarkRadius = 0.9;
inline constexpr double kSecondHandLength = 0.8;
// The clock's first place: this far left of the main window's right edge and
// below its top (under the menu bar).
inline constexpr int kClockRightGap = 30;
inline constexpr int kClockTopGap = 100;

// The face laid out in a window of the given size: centre and radii at half the
// size, marks a twentieth of the smaller radius, at least 2.
ClockLayout LayoutClock(int width, int height);

// The point at `fraction` of the radii in the direction of `position`; each
// coordinate rounded by adding 0.5 and cutting toward zero.
ClockPoint PointAt(const ClockLayout& layout, double position, double fraction);
ClockPoint PointAt(const ClockLayout& layout, int position, double fraction);

// The hour hand's dial position: one step every 12 minutes.
int HourHandPosition(int hour, int minute);

// The four corners of the hour or the minute hand at a dial position.
std::array<ClockPoint, 4> HandPolygon(const ClockLayout& layout, int position, HandKind kind);
// The second hand's tip; the hand is a line from the centre.
ClockPoint SecondHandTip(const ClockLayout& layout, int position);

// The rectangle of the mark at a dial point: the five-minute marks grow with the
// face, the others are two pixels square.
ClockRect MarkRect(const ClockLayout& layout, ClockPoint at, bool large);

// The face's opacity, 0 to 255, for a transparency option in percent (its low
// byte, at most 100). 255 means no blending, only the colour key.
int ClockAlpha(int transparencyPercent);

// The clock's top-left corner when it is first shown, in the main window's
// coordinates; clientTop is the top of the area below the menu bar.
ClockPoint FirstClockPosition(int clientWidth, int clientTop, int radius);

// A dragged clock's top-left corner, kept inside the main window.
ClockPoint KeepClockInside(ClockPoint wanted, int clockWidth, int clockHeight, int frameWidth, int frameHeight);

// The top-left corner of a clock that was at `old` and becomes a square of
// `size`: it keeps its right edge and its top, so it grows leftwards as it hangs
// from the window's right edge, and is kept inside the main window.
ClockPoint ResizedClockPosition(ClockRect old, int size, int frameWidth, int frameHeight);
