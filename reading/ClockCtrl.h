// The clock's face: 60 marks, an hour and a minute hand as filled outlines and
// an optional second hand as a line, kept to the local time by a one-second
// timer. Each tick paints the face into an image on the background colour,
// without smoothing; the background colour is then the colour key: its pixels
// become transparent and every other pixel takes the face's opacity. The control
// takes no mouse input of its own; the clock window around it does.
#pragma once

#include "reading/ClockGeometry.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

class QPainter;

class CClockCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerId = 1;
    static constexpr int kTickMs = 1000;

    explicit CClockCtrl(QWidget* parent = nullptr);

    void SetShowSecondHand(bool show);
    // Starts or stops the time keeping; starting shows the current time at once.
    void Start(bool run);
    // The opacity, 0 to 255, of every pixel that is not the background.
    void SetFaceAlpha(int alpha);
    int FaceAlpha() const { return m_nAlpha; }

    // The face as shown.
    const QImage& Face() const { return m_face; }
    // Where the face has a visible pixel: the only place the clock can be clicked.
    QRegion FaceRegion() const { return m_region; }

    // One tick of the timer: the local time read and drawn.
    void Tick();

    QColor m_crHourHand{123, 219, 36};
    QColor m_crMinuteHand{18, 155, 237};
    QColor m_crSecondHand{0, 255, 255};
    QColor m_crMark{255, 0, 0};
    QColor m_crBack{0, 0, 0};
    ClockLayout m_layout;
    int m_nLastHourPos = 0;
    int m_nLastHour = 0;
    int m_nLastMinute = 0;
    int m_nLastSecond = 0;
    int m_nTimer = 0;
    bool m_bRunning = true;
    bool m_bShowSecondHand = true;

signals:
    // The face was drawn anew (its visible pixels may have changed).
    void FaceChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    // Draws the whole face at the recorded time and keys it.
    void Redraw();
    void DrawTick(QPainter& painter, ClockPoint at, bool large) const;
    void DrawHands(QPainter& painter, int hour, int minute, int second);
    void DrawHand(QPainter& painter, int position, HandKind kind) const;
    void Draw3dRect(QPainter& painter, const ClockRect& rect) const;

    QTimer m_timer;
    QImage m_face;
    QRegion m_region;
    int m_nAlpha = 255;
};
