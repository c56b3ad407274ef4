/*
 * Finds the browser of a reader view once its first page has finished loading, and waits for one
 * by polling while events are handled. The engine's version is read here too.
 */
#include "browser/EngineWindows.h"

#include "browser/EngineVersion.h"
#include "browser/FixHtmlView.h"
#include "controls/GuiHelpers.h"

#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

namespace {
constexpr int kBrowserWindowTries = 100;
constexpr int kBrowserWindowPollMs = 50;
}  // namespace

bool IsBrowserServerWindow(const QWidget* window) {
    const auto* browser = qobject_cast<const QWebEngineView*>(window);
    if (!browser) return false;
    // The comparison leaves out a browser that is still a child widget but no longer the view's
    // own, as after DestroyBrowserControl until the deferred deletion runs.
    const auto* view = qobject_cast<const CFixHtmlView*>(browser->parentWidget());
    return view && view->GetBrowserWindow() == browser && view->HasLoadedFirstPage();
}

QWebEngineView* FindBrowserServerWindow(QWidget* window) {
    if (!window) return nullptr;
    if (IsBrowserServerWindow(window)) return static_cast<QWebEngineView*>(window);
    for (QWebEngineView* browser : window->findChildren<QWebEngineView*>()) {
        if (IsBrowserServerWindow(browser)) return browser;
    }
    return nullptr;
}

QWebEngineView* WaitForBrowserWindow() {
    QWebEngineView* browser = FindBrowserServerWindow(GetMainWindow());
    for (int i = 0; !browser && i < kBrowserWindowTries; ++i) {
        WaitPumpingMessages(kBrowserWindowPollMs);
        // Looked up afresh after each wait, because the events handled meanwhile can create or
        // destroy browsers.
        browser = FindBrowserServerWindow(GetMainWindow());
    }
    return browser;
}

void GetIEVersion(int* major, double* fraction) {
    const EngineVersion version = ParseEngineVersion(qWebEngineChromiumVersion(), "");
    if (major) *major = version.major;
    if (fraction) *fraction = version.fraction;
}
