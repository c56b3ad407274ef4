// The program's look over the desktop's widget style, in two places where that
// style hides a state from the reader:
// - a checkable menu item that carries a picture (the tool bar's commands in
//   the menus) shows its check box in place of the picture; the style would
//   show the state only as a faint frame around the picture;
// - a disabled picture is faded as well as greyed: greying alone leaves the
//   tool bar's grey pictures (back, forward, refresh, up) as they were.
#pragma once

#include <QProxyStyle>

class CReaderStyle : public QProxyStyle {
    Q_OBJECT
public:
    // How much of a disabled picture shows, after greying.
    static constexpr double kDisabledOpacity = 0.35;

    // Over the style of that name (QStyleFactory's keys).
    explicit CReaderStyle(const QString& baseStyle);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const override;
};

// Puts CReaderStyle over the application's style, once per process and before
// the first window, so that every window and picture cache has it from the start.
void UseReaderStyle();
