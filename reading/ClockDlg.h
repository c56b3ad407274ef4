// The clock window: a borderless child of the main window raised over the page,
// holding the face. Only the face's visible pixels take the mouse, so a click
// beside the hands reaches the page; the left button alone drags the clock,
// which stays inside the main window. It never takes the keyboard focus.
#pragma once

#include "reading/ClockCtrl.h"

#include <QPoint>
#include <QWidget>

class CClockDlg : public QWidget {
    Q_OBJECT
public:
    explicit CClockDlg(QWidget* frame);

    // The face's opacity for a transparency in percent; at 100 the clock can
    // neither be seen nor clicked.
    void SetTransparency(int percent);
    // Moves the clock by an offset, its size unchanged.
    void MoveBy(int dx, int dy);

    CClockCtrl m_clock;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void UpdateMask();
    void RepaintWhatLiesBeneath();

    QPoint m_lastDragPoint;
};
