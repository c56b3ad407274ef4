/*
 * Two timer ticks share AutoScrollState to move the page. In page mode the countdown tick counts
 * seconds without movement, then either scrolls a whole page at once or loads m_nPixelsLeft and
 * restarts the step timer. Step ticks use that distance up and stop their own timer. The countdown
 * stands still while the distance is not 0, so a turn is not counted as waiting time. Smooth mode
 * scrolls on step ticks alone and leaves the state untouched.
 */
#include "view/AutoScroll.h"

#include "appcore/ParaBlock.h"

#include <algorithm>

namespace {
// The engine's smallest zoom factor, which the scroll units follow below it.
constexpr int kScrollUnitsZoomFloor = 25;
// Subtracted after the zoom division, so it stays 10 document pixels at every zoom.
constexpr int kPageOverlap = 10;
}  // namespace

AutoScrollOptions AutoScrollOptionsFrom(const CParaBlock& options) {
    AutoScrollOptions o;
    o.scrollType = options.GetInt(PARA_SCROLL_TYPE);
    o.smoothSpeed = options.GetInt(PARA_SCROLL_SMOOTH_SPEED);
    o.period = options.GetInt(PARA_SCROLL_PERIOD);
    o.pageSpeed = options.GetInt(PARA_SCROLL_PAGE_SPEED);
    o.showTime = options.GetInt(PARA_SCROLL_SHOW_TIME);
    o.zoomPercent = options.GetInt(PARA_ZOOM_PERSENT);
    return o;
}

int PageTurnPixels(int clientHeight, int zoomPercent) {
    // The floor also rules out a division by zero. A height of 600 at 200 % gives 300 - 10 = 290;
    // at 10 % the divisor is 25, giving 2400 - 10 = 2390.
    return clientHeight * 100 / std::max(zoomPercent, kScrollUnitsZoomFloor) - kPageOverlap;
}

void AutoScrollStepTick(AutoScrollState& state, const AutoScrollOptions& options, CAutoScrollTarget& target) {
    if (!target.IsDocumentComplete() || !target.IsFrameActive()) return;
    if (options.scrollType == 0) {
        target.ScrollDown(options.smoothSpeed);
        return;
    }
    const int step = 2 * options.pageSpeed;
    state.m_nPixelsLeft -= step;
    // With a step of 10, 30 left becomes 20 and scrolls on; the next tick leaves 10, which is not
    // above the step, and makes the last scroll.
    if (state.m_nPixelsLeft > step) {
        target.ScrollDown(step);
        return;
    }
    state.m_nPixelsLeft = 0;
    target.StopStepTimer();
    int y = 0;
    // Read before the last scroll, so the next countdown tick may find another position; the count
    // is still 0 then, and its reset costs no second.
    if (target.ReadScrollTop(&y)) state.m_nLastScrollY = y;
    target.ScrollDown(step);
}

void AutoScrollCountdownTick(AutoScrollState& state, const AutoScrollOptions& options, CAutoScrollTarget& target) {
    if (state.m_nPixelsLeft != 0 || !target.IsDocumentComplete()) return;
    // A period of 60 shows 59 on the first tick and 0 on the tick that turns the page.
    if (options.showTime != 0) target.ShowCountdown(options.period - state.m_nSecondsCounted - 1);
    if (!target.IsFrameActive()) return;

    // A page that did not answer has not been moved by the reader.
    int y = 0;
    if (target.ReadScrollTop(&y) && y != state.m_nLastScrollY) {
        state.m_nSecondsCounted = 0;
        state.m_nLastScrollY = y;
    }
    if (++state.m_nSecondsCounted != options.period) return;

    const int page = PageTurnPixels(target.ClientHeight(), options.zoomPercent);
    if (options.pageSpeed != 0) {
        state.m_nPixelsLeft = page;
        target.StopStepTimer();
        target.StartStepTimer();
    } else {
        target.ScrollDown(page);
    }
    state.m_nSecondsCounted = 0;
}
