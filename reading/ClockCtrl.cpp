/*
 * Draws an analog clock into an image and keeps it on the local time. A tick stores the time in
 * the m_nLast fields and calls Redraw, which paints marks and hands on m_crBack, turns that colour
 * transparent and derives both m_face and m_region from the result. FaceChanged then tells
 * listeners that the region may differ, while paintEvent only copies the finished image. Changes
 * of size, opacity or second hand go through Redraw too, without reading the time again.
 */
#include "reading/ClockCtrl.h"

#include "reading/LocalTime.h"

#include <QBitmap>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

const QColor kHandOutline(15, 15, 15);

}  // namespace

CClockCtrl::CClockCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CClockCtrl::Tick);
    // m_bRunning starts out true, so a new control keeps time without a call to Start.
    if (m_bRunning) {
        LayOut();
        Start(true);
    }
}

void CClockCtrl::SetShowSecondHand(bool show) {
    if (show == m_bShowSecondHand) return;
    m_bShowSecondHand = show;
    Redraw();
}

void CClockCtrl::Start(bool run) {
    m_bRunning = run;
    if (!run) {
        m_timer.stop();
        m_nTimer = 0;
        return;
    }
    Redraw();
    // m_nTimer is 0 only while the timer is stopped, so a second Start(true) redraws but does not
    // restart the interval.
    if (m_nTimer == 0) {
        Tick();
        m_timer.start();
        m_nTimer = kTimerId;
    }
}

void CClockCtrl::SetFaceAlpha(int alpha) {
    alpha = std::clamp(alpha, 0, 255);
    if (alpha == m_nAlpha) return;
    m_nAlpha = alpha;
    Redraw();
}

void CClockCtrl::Tick() {
    const LocalTime now = CurrentLocalTime();
    // 15:25 gives hour 3 and the hour hand position 3 * 5 + 25 / 12 = 17.
    m_nLastHour = now.hour % 12;
    m_nLastMinute = now.minute;
    m_nLastSecond = now.second;
    m_nLastHourPos = HourHandPosition(m_nLastHour, m_nLastMinute);
    Redraw();
}

void CClockCtrl::LayOut() { m_layout = LayoutClock(width(), height()); }

void CClockCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayOut();
    Redraw();
}

void CClockCtrl::Redraw() {
    if (m_layout.radiusX == -1) LayOut();
    const QSize size = this->size();
    // Without an area there is nothing to paint on. Face and region are emptied and the signal is
    // still sent, so that listeners do not keep the old region.
    if (size.isEmpty()) {
        m_face = QImage();
        m_region = QRegion();
        emit FaceChanged();
        return;
    }
    // Raster operations need an image without alpha; the key decides it later.
    QImage drawn(size, QImage::Format_RGB32);
    drawn.fill(m_crBack);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 0; i < kClockMarks; ++i) DrawTick(painter, PointAt(m_layout, i, kMarkRadius), i % 5 == 0);
        DrawHands(painter, m_nLastHour, m_nLastMinute, m_nLastSecond);
    }

    m_face = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // The comparison leaves out the alpha byte. A mark or hand pixel that ends up in exactly this
    // colour becomes transparent too.
    const QRgb key = m_crBack.rgb() & RGB_MASK;
    // The pixels that can be seen, in a bitmap's colours: black marks a pixel.
    QImage visible(size, QImage::Format_MonoLSB);
    visible.setColorCount(2);
    visible.setColor(0, QColor(Qt::white).rgb());
    visible.setColor(1, QColor(Qt::black).rgb());
    visible.fill(0);
    for (int y = 0; y < size.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(m_face.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb rgb = in[x] & RGB_MASK;
            if (rgb == key || m_nAlpha == 0) {
                out[x] = 0;
                continue;
            }
            // The image format holds colours already multiplied by their alpha: a red of 255 at
            // opacity 128 is stored as 128.
            out[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), m_nAlpha));
            visible.setPixel(x, y, 1);
        }
    }
    // Set before FaceChanged is emitted, since a connected slot may read the region at once.
    m_region = m_nAlpha == 0 ? QRegion() : QRegion(QBitmap::fromImage(visible));
    update();
    emit FaceChanged();
}

void CClockCtrl::paintEvent(QPaintEvent*) {
    if (m_face.isNull()) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, m_face);
}

void CClockCtrl::Draw3dRect(QPainter& painter, const ClockRect& rect) const {
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    const int w = rect.Width();
    const int h = rect.Height();
    // The light strips stop one pixel short and leave the top right and bottom left corners to the
    // dark ones: a 2 by 2 mark has one light pixel and three dark.
    painter.fillRect(rect.left, rect.top, w - 1, 1, light);
    painter.fillRect(rect.left, rect.top, 1, h - 1, light);
    painter.fillRect(rect.right - 1, rect.top, 1, h, dark);
    painter.fillRect(rect.left, rect.bottom - 1, w, 1, dark);
}

void CClockCtrl::DrawTick(QPainter& painter, ClockPoint at, bool large) const {
    const ClockRect rect = MarkRect(m_layout, at, large);
    if (large) {
        // A rectangle in the face's brush inside the default black pen, then the
        // raised frame over its edge.
        painter.fillRect(rect.left, rect.top, rect.Width(), rect.Height(), Qt::black);
        painter.fillRect(rect.left + 1, rect.top + 1, rect.Width() - 2, rect.Height() - 2, m_crMark);
    }
    Draw3dRect(painter, rect);
}

void CClockCtrl::DrawHand(QPainter& painter, int position, HandKind kind) const {
    if (kind == HandKind::Second) {
        const ClockPoint tip = SecondHandTip(m_layout, position);
        painter.save();
        // The inverse of pen XOR screen: drawn twice, the line would vanish again.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        // With the default (0, 255, 255) the line shows as (255, 0, 0) on the black background and
        // as (132, 219, 36) across an hour hand of (123, 219, 36).
        painter.setPen(QPen(m_crSecondHand, 0));
        painter.drawLine(m_layout.center.x, m_layout.center.y, tip.x, tip.y);
        painter.restore();
        return;
    }
    QPolygon outline;
    for (const ClockPoint& point : HandPolygon(m_layout, position, kind)) outline << QPoint(point.x, point.y);
    painter.save();
    painter.setPen(QPen(kHandOutline, 1));
    painter.setBrush(kind == HandKind::Hour ? m_crHourHand : m_crMinuteHand);
    painter.drawPolygon(outline);
    painter.restore();
}

void CClockCtrl::DrawHands(QPainter& painter, int hour, int minute, int second) {
    const int hourPosition = HourHandPosition(hour, minute);
    DrawHand(painter, hourPosition, HandKind::Hour);
    DrawHand(painter, minute, HandKind::Minute);
    // Drawn last, because its colour is computed from the pixels already there; a hand painted
    // afterwards would cover it.
    if (m_bShowSecondHand) DrawHand(painter, second, HandKind::Second);
    m_nLastHour = hour;
    m_nLastMinute = minute;
    m_nLastSecond = second;
    m_nLastHourPos = hourPosition;
}
