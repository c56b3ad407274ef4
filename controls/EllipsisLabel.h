// A label that draws its text itself, shortened with an ellipsis when it does
// not fit: at the end, or in the middle of a path so that the file name stays
// in sight. It draws in its parent's font on the button face, and repaints
// whenever its text is set.
#pragma once

#include <QString>
#include <QWidget>

class CEllipsisLabel : public QWidget {
    Q_OBJECT
public:
    // `format`: the alignment flags the text is drawn with (Qt::Alignment);
    // the text is never read for mnemonics.
    CEllipsisLabel(Qt::Alignment format, bool pathEllipsis, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_strText; }
    // The text as it is drawn at the label's present width.
    QString ShownText() const;

    bool m_bPathEllipsis;
    Qt::Alignment m_nFormat;

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize sizeHint() const override;

private:
    QFont DrawingFont() const;

    QString m_strText;
};
