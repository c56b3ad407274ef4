/*
 * Shows and activates a window, then raises the dialog found in front of it. The order matters:
 * the popup is raised last, so that it ends up above its owner and asks for the activation after
 * it.
 */
#include "frame/WindowFront.h"

#include <QApplication>
#include <QWidget>

namespace {

bool IsOwnedBy(const QWidget* popup, const QWidget* window) {
    for (const QWidget* owner = popup->parentWidget(); owner; owner = owner->parentWidget()) {
        if (owner == window) return true;
    }
    return false;
}

void Raise(QWidget* window) {
    window->raise();
    window->activateWindow();
    // Does nothing once the window is active.
    QApplication::alert(window);
}

}  // namespace

QWidget* LastActivePopup(QWidget* window) {
    if (!window) return nullptr;
    // The application's modal dialog wins even when its parents do not lead to this window.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return modal;
    QWidget* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && top->isWindow() && IsOwnedBy(top, window)) found = top;
    }
    return found;
}

void BringWindowToFront(QWidget* window) {
    if (!window) return;
    if (window->isMinimized()) {
        // Only the minimised bit is cleared, so a window that was maximised comes back maximised.
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
    } else {
        window->show();
    }
    Raise(window);
    if (QWidget* popup = LastActivePopup(window); popup && popup != window) Raise(popup);
}
