// The engine's windows and version. "The engine's window exists" means that a
// reader view's browser has loaded its first page.
#pragma once

class QWebEngineView;
class QWidget;

// Whether the widget is a browser that has loaded its first page.
bool IsBrowserServerWindow(const QWidget* window);
// The widget itself, else the first such browser among its descendants; none
// for no widget or when there is none.
QWebEngineView* FindBrowserServerWindow(QWidget* window);
// The browser below the main window, waiting up to 100 more times 50 ms while
// events are handled; none when it never appeared.
QWebEngineView* WaitForBrowserWindow();
// The running engine's version (its own version text, major and fraction).
void GetIEVersion(int* major, double* fraction);
