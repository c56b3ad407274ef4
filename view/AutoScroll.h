// Automatic scrolling without a window: what each tick of the two timers does.
// Smooth mode moves the page a few pixels every 100 ms; page mode counts the
// seconds the page stays where it is and then turns one screen down, at once
// or in steps of twice the page speed every 100 ms. The view supplies the page
// and the timers through CAutoScrollTarget.
#pragma once

class CParaBlock;

inline constexpr int kPageCountdownMs = 1000;
inline constexpr int kScrollStepMs = 100;

struct AutoScrollOptions {
    int scrollType = 0;    // PARA_SCROLL_TYPE: 0 smooth, else page
    int smoothSpeed = 1;   // PARA_SCROLL_SMOOTH_SPEED: pixels per step
    int period = 60;       // PARA_SCROLL_PERIOD: seconds before a turn
    int pageSpeed = 5;     // PARA_SCROLL_PAGE_SPEED: 0 turns at once
    int showTime = 1;      // PARA_SCROLL_SHOW_TIME
    int zoomPercent = 100; // PARA_ZOOM_PERSENT, as stored
};
AutoScrollOptions AutoScrollOptionsFrom(const CParaBlock& options);

// The document pixels of one turn for a view of that height: the height in
// the scroll units the zoom gives (they follow the engine's factor, which stops
// at 25 %), less 10.
int PageTurnPixels(int clientHeight, int zoomPercent);

class CAutoScrollTarget {
public:
    virtual ~CAutoScrollTarget() = default;
    virtual bool IsDocumentComplete() = 0;
    virtual bool IsFrameActive() = 0;
    // False when the page did not answer.
    virtual bool ReadScrollTop(int* y) = 0;
    virtual void ScrollDown(int pixels) = 0;
    virtual void ShowCountdown(int seconds) = 0;
    virtual int ClientHeight() = 0;
    // The step timer; starting it restarts it.
    virtual void StartStepTimer() = 0;
    virtual void StopStepTimer() = 0;
};

struct AutoScrollState {
    int m_nSecondsCounted = 0;
    int m_nPixelsLeft = 0;  // not 0 exactly while a turn is animated
    int m_nLastScrollY = 0;
};

// One tick of the 100 ms step timer: a smooth step, or a step of a turn.
void AutoScrollStepTick(AutoScrollState& state, const AutoScrollOptions& options, CAutoScrollTarget& target);
// One tick of the 1 s countdown of page mode.
void AutoScrollCountdownTick(AutoScrollState& state, const AutoScrollOptions& options, CAutoScrollTarget& target);
