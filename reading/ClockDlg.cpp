#include "reading/ClockDlg.h"

#include "controls/GuiHelpers.h"
#include "reading/ClockGeometry.h"

#include <QMouseEvent>

namespace {

// Shift or Ctrl held with the left button does not drag.
bool DragsTheClock(const QMouseEvent* event) {
    return event->buttons() == Qt::LeftButton &&
           (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) == 0;
}

}  // namespace

CClockDlg::CClockDlg(QWidget* frame) : QWidget(frame), m_clock(this) {
    setObjectName(QStringLiteral("ClockDlg"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    m_clock.setGeometry(rect());
    connect(&m_clock, &CClockCtrl::FaceChanged, this, &CClockDlg::UpdateMask);
    UpdateMask();
}

void CClockDlg::SetTransparency(int percent) {
    if (!g_pfnSetLayeredWindowAttributes) return;
    m_clock.SetFaceAlpha(ClockAlpha(percent));
}

void CClockDlg::MoveBy(int dx, int dy) { move(x() + dx, y() + dy); }

void CClockDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_clock.setGeometry(rect());
}

void CClockDlg::UpdateMask() {
    const QRegion visible = m_clock.FaceRegion();
    // An empty mask would mean no mask at all: a clock that cannot be seen must
    // not catch the clicks meant for the page either.
    setAttribute(Qt::WA_TransparentForMouseEvents, visible.isEmpty());
    if (!visible.isEmpty() && visible != mask()) setMask(visible);
    RepaintWhatLiesBeneath();
}

void CClockDlg::RepaintWhatLiesBeneath() {
    QWidget* frame = parentWidget();
    if (!frame || !isVisible()) return;
    // A pixel the hands have left is outside the new mask, so nothing paints it:
    // the widgets under the clock are asked to, else a pane keeps the trail of
    // the second hand. (The frame's own update does not reach its opaque children.)
    const QRect area = geometry();
    const QList<QWidget*> widgets = frame->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget == this || isAncestorOf(widget) || !widget->isVisible() || widget->window() != window()) continue;
        const QRect under = QRect(widget->mapFrom(frame, area.topLeft()), area.size()) & widget->rect();
        if (!under.isEmpty()) widget->update(under);
    }
}

void CClockDlg::mousePressEvent(QMouseEvent* event) {
    m_lastDragPoint = event->globalPosition().toPoint();
    event->accept();
}

void CClockDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->globalPosition().toPoint();
    if (DragsTheClock(event)) {
        const QPoint wanted = pos() + (point - m_lastDragPoint);
        const QWidget* frame = parentWidget();
        const ClockPoint kept = frame ? KeepClockInside({wanted.x(), wanted.y()}, width(), height(), frame->width(),
                                                        frame->height())
                                      : ClockPoint{wanted.x(), wanted.y()};
        move(kept.x, kept.y);
    }
    m_lastDragPoint = point;
    event->accept();
}
