// A widget that hosts one browser and turns the engine's signals into the
// browser events the reader view handles. Every caller takes the browser's
// location through GetLocationURL.
#pragma once

#include "browser/CustomControlSite.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <map>

class CDownloadControlInterceptor;
class QWebEngineNewWindowRequest;

// The engine's command-state notifications.
inline constexpr int CSC_NAVIGATEFORWARD = 1;
inline constexpr int CSC_NAVIGATEBACK = 2;

class CFixHtmlView : public QWidget {
    Q_OBJECT
public:
    explicit CFixHtmlView(QWidget* parent = nullptr);
    ~CFixHtmlView() override;

    // The address shown; a local copy shown for another address (see
    // SetStandIn) gives the address it stands for.
    QString GetLocationURL() const;
    // From now on the local file, when shown, stands for the address wherever
    // the browser's location is asked for or reported: a copy of a page that
    // the engine shows only from a local file.
    void SetStandIn(const QString& localPath, const QString& address);
    // Whether the address is the one the browser's last navigation of its page
    // (not of a frame inside it) went to.
    bool IsPageRequest(const QUrl& address) const;
    QWebEngineView* GetBrowserWindow() const { return m_pBrowser; }
    CCustomControlSite* GetPage() const { return m_pPage; }
    // Whether the browser has finished its first page since it was created.
    bool HasLoadedFirstPage() const { return m_bFirstPageLoaded; }
    // The ready state: no navigation asked for or under way.
    bool IsDocumentComplete() const;

    void Navigate2(const QString& target);
    // While held, Navigate2 only remembers its target (the latest one wins); the
    // release navigates to it. What the browser is loading meanwhile goes on.
    void HoldNavigation();
    void ReleaseNavigation();
    // Handles events until the browser has begun the navigation asked for, at
    // most `limitMs`; at once when none is pending.
    void WaitForNavigationStart(int limitMs);
    bool HasHeldNavigation() const { return m_bNavigationHeld && !m_heldTarget.isEmpty(); }
    void GoBack();
    void GoForward();
    void Stop();

protected:
    // Makes the browser with the program's page, as a child filling the widget;
    // false when it could not be made.
    bool CreateBrowserControl();
    void DestroyBrowserControl();

    virtual void OnNavigateComplete2(const QString&) {}
    virtual void OnDocumentComplete(const QString&) {}
    virtual void OnTitleChange(const QString&) {}
    virtual void OnStatusTextChange(const QString&) {}
    virtual void OnProgressChange(int, int) {}
    virtual void OnCommandStateChange(int, bool) {}
    // The browser's renderer went away; the browser shows nothing any more.
    virtual void OnBrowserClosed() {}
    // Before a navigation in any frame: setting cancel stops it.
    virtual void OnBeforeNavigate2(const QString&, bool*) {}
    // A page asks for a new window: it opens only where the request is opened in.
    virtual void OnNewWindow2(QWebEngineNewWindowRequest&) {}

    CDownloadControlInterceptor* Interceptor() const { return m_pInterceptor; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCommandState();
    QString ReportedAddress(const QUrl& url) const;

    QPointer<QWebEngineView> m_pBrowser;
    QPointer<CCustomControlSite> m_pPage;
    CDownloadControlInterceptor* m_pInterceptor;
    bool m_bFirstPageLoaded = false;
    bool m_bLoading = false;
    bool m_bNavigationPending = false;
    QElapsedTimer m_pendingSince;
    bool m_bNavigationHeld = false;
    QString m_heldTarget;
    QUrl m_shownUrl;  // the address last shown, fragment included
    QUrl m_pageRequest;  // where the page's last navigation went
    std::map<QString, QString> m_standIns;  // local file's address -> the address it stands for
};
