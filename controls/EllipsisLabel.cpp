/*
 * Paints a single line of text cut to the label's width. The shortened text is worked out afresh
 * at each painting, so it follows a resize without any stored state.
 */
#include "controls/EllipsisLabel.h"

#include "controls/PathEllipsis.h"

#include <QFontMetrics>
#include <QPainter>

CEllipsisLabel::CEllipsisLabel(Qt::Alignment format, bool pathEllipsis, QWidget* parent)
    : QWidget(parent), m_bPathEllipsis(pathEllipsis), m_nFormat(format) {
    // Tells Qt not to clear the background first, so paintEvent has to fill the entire area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CEllipsisLabel::setText(const QString& text) {
    m_strText = text;
    // Also a shorter text, or the same one: what was drawn before is gone.
    update();
}

// Measuring and drawing both use this font; with two different ones the cut would miss the real
// width.
QFont CEllipsisLabel::DrawingFont() const { return parentWidget() ? parentWidget()->font() : font(); }

QString CEllipsisLabel::ShownText() const {
    const QFontMetrics metrics(DrawingFont());
    const int width = contentsRect().width();
    if (!m_bPathEllipsis) return metrics.elidedText(m_strText, Qt::ElideRight, width);
    // The path is handled as UTF-8, so the measuring callback converts each piece back before
    // asking the font.
    const std::string shown = PathEllipsis(m_strText.toStdString(), width, [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    });
    return QString::fromStdString(shown);
}

QSize CEllipsisLabel::sizeHint() const {
    const QFontMetrics metrics(DrawingFont());
    return {metrics.averageCharWidth() * 20, metrics.height() + 4};
}

void CEllipsisLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setFont(DrawingFont());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(contentsRect(), static_cast<int>(m_nFormat) | Qt::TextSingleLine, ShownText());
}
