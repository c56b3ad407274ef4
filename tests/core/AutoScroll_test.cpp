/*
 * Drives the auto-scroll tick functions by hand against a fake page, so no real time passes. The
 * countdown tick shows the seconds left and begins a page turn at zero; the step tick moves the
 * page a few pixels. With page speed 0 the turn is one single scroll, otherwise the countdown
 * starts the step timer and step ticks run until the turn is used up and the timer stops. Both
 * ticks share one AutoScrollState, which holds the pixels left and the last scroll position seen,
 * so it must be kept from tick to tick.
 */
#include "view/AutoScroll.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A page that scrolls as told, with the two timers reduced to a flag.
class FakePage : public CAutoScrollTarget {
public:
    bool IsDocumentComplete() override { return complete; }
    bool IsFrameActive() override { return active; }
    bool ReadScrollTop(int* y) override {
        // *y stays untouched here, so a caller has to go by the result and not by the value.
        if (!answers) return false;
        *y = scrollTop;
        return true;
    }
    // The position is not clamped at either end, so a negative amount moves back up and every call
    // shows up in full.
    void ScrollDown(int pixels) override {
        scrollTop += pixels;
        scrolls.push_back(pixels);
    }
    void ShowCountdown(int seconds) override { shown.push_back(seconds); }
    int ClientHeight() override { return height; }
    void StartStepTimer() override { stepTimer = true; }
    void StopStepTimer() override { stepTimer = false; }

    bool complete = true;
    bool active = true;
    bool answers = true;
    int scrollTop = 0;
    int height = 600;
    bool stepTimer = false;
    std::vector<int> scrolls;
    std::vector<int> shown;
};

// scrollType 1 gives countdown turns; the smooth-scroll test leaves this field at its default.
AutoScrollOptions PageMode(int period, int pageSpeed) {
    AutoScrollOptions options;
    options.scrollType = 1;
    options.period = period;
    options.pageSpeed = pageSpeed;
    options.showTime = 1;
    return options;
}

TEST(AutoScrollTest, ATurnIsOneScreenInTheZoomsScrollUnits) {
    struct Case {
        int height;
        int zoom;
        int pixels;
    };
    // The view height is scaled by 100 / zoom and 10 is taken off as overlap: 600 at 150 % is 400,
    // less 10 gives 390. At 20 % the zoom counts as 25, so 2400 less 10 gives 2390. A height of 5
    // ends up below zero.
    const Case cases[] = {
        {600, 100, 590}, {600, 150, 390}, {600, 50, 1190},
        {600, 20, 2390},  // the engine's factor stops at 25 %: so do the scroll units
        {600, 25, 2390}, {5, 100, -5},
    };
    for (const Case& c : cases) EXPECT_EQ(PageTurnPixels(c.height, c.zoom), c.pixels) << c.height << " " << c.zoom;
}

TEST(AutoScrollTest, SmoothStepsMoveOnlyACompletePageOfTheActiveWindow) {
    AutoScrollOptions options;
    options.smoothSpeed = 1;
    AutoScrollState state;
    FakePage page;
    for (int i = 0; i < 10; ++i) AutoScrollStepTick(state, options, page);
    EXPECT_EQ(page.scrollTop, 10);  // 10 pixels a second at speed 1

    // Each condition is broken alone, first the active window, then the complete page, so either
    // one must be enough to stop the step.
    page.active = false;
    AutoScrollStepTick(state, options, page);
    page.active = true;
    page.complete = false;
    AutoScrollStepTick(state, options, page);
    EXPECT_EQ(page.scrollTop, 10);
}

TEST(AutoScrollTest, CountdownShowsPeriodLessOneDownToZeroAndTurnsAtZero) {
    const AutoScrollOptions options = PageMode(60, 0);
    AutoScrollState state;
    FakePage page;
    for (int i = 0; i < 60; ++i) AutoScrollCountdownTick(state, options, page);
    ASSERT_EQ(page.shown.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(page.shown[i], 59 - i);
    // The 60th tick both shows 0 and turns, so there is exactly one scroll by now.
    EXPECT_EQ(page.scrolls, std::vector<int>{590});  // at once: page speed 0

    // The turn itself moves the page: the count starts over, from 59.
    AutoScrollCountdownTick(state, options, page);
    EXPECT_EQ(page.shown.back(), 59);
    AutoScrollCountdownTick(state, options, page);
    EXPECT_EQ(page.shown.back(), 58);
}

TEST(AutoScrollTest, AnAnimatedTurnStepsTwiceThePageSpeed) {
    const AutoScrollOptions options = PageMode(1, 5);
    AutoScrollState state;
    FakePage page;
    AutoScrollCountdownTick(state, options, page);  // period 1: turns at once
    ASSERT_TRUE(page.stepTimer);
    // The countdown tick only prepares an animated turn: it sets the distance and starts the
    // timer, and the step ticks do the moving.
    EXPECT_EQ(state.m_nPixelsLeft, 590);

    int steps = 0;
    // The limit ends the loop even if the timer is never stopped.
    while (page.stepTimer && steps < 1000) {
        AutoScrollStepTick(state, options, page);
        ++steps;
        // The countdown waits while the turn runs.
        if (page.stepTimer) AutoScrollCountdownTick(state, options, page);
    }
    // Page speed 5 gives steps of 10 pixels. After 58 steps 580 pixels are done and 10 of the 590
    // are left; the turn ends there and the remainder is cleared.
    EXPECT_EQ(steps, 58);
    EXPECT_EQ(page.scrollTop, 580);
    // Just the tick that began the turn has shown a number; those made during the turn add none.
    EXPECT_EQ(page.shown, std::vector<int>{0});
    EXPECT_EQ(state.m_nPixelsLeft, 0);
    EXPECT_EQ(state.m_nLastScrollY, 570);  // read before the last step
}

TEST(AutoScrollTest, AMoveByTheReaderStartsTheCountOver) {
    const AutoScrollOptions options = PageMode(60, 5);
    AutoScrollState state;
    FakePage page;
    AutoScrollCountdownTick(state, options, page);
    AutoScrollCountdownTick(state, options, page);
    page.scrollTop = 300;
    AutoScrollCountdownTick(state, options, page);
    AutoScrollCountdownTick(state, options, page);
    // The tick that notices the move still shows its own 57. The new count is seen from the next
    // tick on, which shows 58, as if 59 had already been shown.
    EXPECT_EQ(page.shown, (std::vector<int>{59, 58, 57, 58}));

    // A page that does not answer has not moved: the count goes on.
    page.answers = false;
    AutoScrollCountdownTick(state, options, page);
    AutoScrollCountdownTick(state, options, page);
    EXPECT_EQ(page.shown.back(), 56);
}

TEST(AutoScrollTest, NothingCountsWhileAnotherWindowIsActive) {
    const AutoScrollOptions options = PageMode(2, 0);
    AutoScrollState state;
    FakePage page;
    page.active = false;
    for (int i = 0; i < 5; ++i) AutoScrollCountdownTick(state, options, page);
    // With period 2 the second tick would show 0 and turn. Here the display is refreshed but the
    // count stays at its first value.
    EXPECT_EQ(page.shown, (std::vector<int>{1, 1, 1, 1, 1}));
    EXPECT_TRUE(page.scrolls.empty());
    page.complete = false;
    page.active = true;
    AutoScrollCountdownTick(state, options, page);
    EXPECT_EQ(page.shown.size(), 5u);  // a loading page shows nothing either
}

TEST(AutoScrollTest, AViewLowerThanTheOverlapTurnsBackOrStepsOnce) {
    FakePage page;
    page.height = 5;
    AutoScrollState state;
    AutoScrollCountdownTick(state, PageMode(1, 0), page);
    EXPECT_EQ(page.scrolls, std::vector<int>{-5});

    FakePage animated;
    animated.height = 5;
    AutoScrollState animatedState;
    AutoScrollCountdownTick(animatedState, PageMode(1, 5), animated);
    AutoScrollStepTick(animatedState, PageMode(1, 5), animated);
    // The distance is -5, yet one full step of 10 pixels is made before the timer stops, so this
    // page moves down where the direct turn moved up.
    EXPECT_FALSE(animated.stepTimer);
    EXPECT_EQ(animated.scrolls, std::vector<int>{10});
}

}  // namespace
