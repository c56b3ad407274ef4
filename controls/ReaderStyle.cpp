#include "controls/ReaderStyle.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionMenuItem>

CReaderStyle::CReaderStyle(const QString& baseStyle) : QProxyStyle(baseStyle) {}

void CReaderStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    if (element == CE_MenuItem) {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (item && item->checkType != QStyleOptionMenuItem::NotCheckable && !item->icon.isNull()) {
            // The item keeps the picture column's width; the check box takes it.
            QStyleOptionMenuItem withoutPicture(*item);
            withoutPicture.icon = QIcon();
            QProxyStyle::drawControl(element, &withoutPicture, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QPixmap CReaderStyle::generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap, const QStyleOption* option) const {
    QPixmap generated = QProxyStyle::generatedIconPixmap(mode, pixmap, option);
    if (mode != QIcon::Disabled || generated.isNull()) return generated;
    QPixmap faded(generated.size());
    faded.setDevicePixelRatio(generated.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter painter(&faded);
    painter.setOpacity(kDisabledOpacity);
    painter.drawPixmap(0, 0, generated);
    return faded;
}

void UseReaderStyle() {
    static bool done = false;
    if (done || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    done = true;
    // A fresh copy of the style in use (the desktop's, or the one chosen with -style).
    QApplication::setStyle(new CReaderStyle(QApplication::style()->name()));
}
