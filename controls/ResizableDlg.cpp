/*
 * Places controls given in dialog units and reports each change of the dialog's size to
 * OnSizeChanged as a difference. The first showing fixes the starting size, which is also the
 * smallest allowed, and from then on resizeEvent compares with the last size reported. An initial
 * width and height of 0 mean that the dialog has not been shown yet.
 */
#include "controls/ResizableDlg.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QShowEvent>

namespace {

// A horizontal dialog unit is a quarter of the font's average character width,
// a vertical one an eighth of its height.
constexpr int kHorizontalUnitsPerChar = 4;
constexpr int kVerticalUnitsPerChar = 8;
const char kAverageWidthSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

}  // namespace

CResizableDlg::CResizableDlg(QWidget* parent) : QDialog(parent) { setSizeGripEnabled(true); }

QRect CResizableDlg::DialogUnitsToPixels(int x, int y, int width, int height) const {
    const QFontMetrics metrics(font());
    const QString sample = QString::fromLatin1(kAverageWidthSample);
    // Whole division plus 1: a sample of 52 letters that is 364 pixels wide gives 364 / 52 + 1 =
    // 8.
    const int charWidth = (metrics.horizontalAdvance(sample) / static_cast<int>(sample.size()) + 1);
    const int charHeight = metrics.height();
    // Multiplying first keeps the loss below one pixel: 10 units at a character width of 7 are 70
    // / 4 = 17, while dividing first would give 14.
    auto horizontal = [&](int units) { return units * charWidth / kHorizontalUnitsPerChar; };
    auto vertical = [&](int units) { return units * charHeight / kVerticalUnitsPerChar; };
    return {horizontal(x), vertical(y), horizontal(width), vertical(height)};
}

void CResizableDlg::PlaceControl(QWidget* control, int id, int x, int y, int width, int height) {
    control->setParent(this);
    // Has to follow setParent, which moves the widget to the new parent's corner.
    control->setGeometry(DialogUnitsToPixels(x, y, width, height));
    m_controls.insert(id, control);
}

void CResizableDlg::SetDialogSize(int width, int height) { resize(DialogUnitsToPixels(0, 0, width, height).size()); }

void CResizableDlg::MoveControlBy(int dx, int dy, QWidget* control) {
    // The null check here also covers the overload that looks the control up by id.
    if ((dx == 0 && dy == 0) || !control) return;
    control->move(control->pos() + QPoint(dx, dy));
}

void CResizableDlg::MoveControlBy(int dx, int dy, int id) { MoveControlBy(dx, dy, Control(id)); }

void CResizableDlg::ResizeControlBy(int dx, int dy, QWidget* control) {
    if ((dx == 0 && dy == 0) || !control) return;
    control->resize(control->width() + dx, control->height() + dy);
}

void CResizableDlg::ResizeControlBy(int dx, int dy, int id) { ResizeControlBy(dx, dy, Control(id)); }

void CResizableDlg::OnInitDialog() {
    m_nInitialWidth = width();
    m_nInitialHeight = height();
    // The first difference is measured from this size, so earlier resizes never reach
    // OnSizeChanged.
    m_lastClient = size();
    setMinimumSize(size());
}

void CResizableDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show event comes from the window system, for instance on restoring, and does
    // not count as the first showing.
    if (m_nInitialWidth == 0 && m_nInitialHeight == 0 && !event->spontaneous()) OnInitDialog();
}

void CResizableDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Before the first showing nothing is reported, nor while minimised: the size
    // after restoring is then compared with the last one reported.
    if (m_nInitialWidth == 0 && m_nInitialHeight == 0) return;
    if (isMinimized()) return;
    const int dx = event->size().width() - m_lastClient.width();
    const int dy = event->size().height() - m_lastClient.height();
    if (dx == 0 && dy == 0) return;
    OnSizeChanged(dx, dy);
    // Stored after the call, so the differences add up to the whole change: 400 to 450 to 430
    // reports 50 and then -20.
    m_lastClient = event->size();
}
