// Bringing a window to the user: out of the task bar or the notification area,
// raised and activated, with the dialog it last had open in front of it.
#pragma once

class QWidget;

// The dialog of the window that is open in front of it (a modal one first), or
// none.
QWidget* LastActivePopup(QWidget* window);

// Restores a minimised window or shows a hidden one, raises and activates it, and
// asks for the user's attention where the window manager keeps the focus
// elsewhere; then brings its last active dialog to the front.
void BringWindowToFront(QWidget* window);
