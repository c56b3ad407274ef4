#include "browser/FixHtmlView.h"

#include "browser/CustomControlSite.h"
#include "browser/CustomOccManager.h"
#include "browser/DownloadControlInterceptor.h"

#include <QFileInfo>
#include <QChildEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

namespace {

// A navigation that the engine has not started within this time (a download, a
// refused address) no longer counts as under way.
constexpr qint64 kNavigationStartLimitMs = 5000;

QUrl EngineUrlFor(const QString& target) {
    // A path is taken literally, so that '?' or '#' in a file name stays part of the name instead
    // of starting a query or fragment.
    if (target.startsWith('/')) return QUrl::fromLocalFile(target);
    const QUrl url(target, QUrl::TolerantMode);
    if (url.isValid() && !url.scheme().isEmpty()) return url;
    return QUrl::fromUserInput(target);
}

}  // namespace

CFixHtmlView::CFixHtmlView(QWidget* parent)
    : QWidget(parent), m_pInterceptor(new CDownloadControlInterceptor(this)) {}

CFixHtmlView::~CFixHtmlView() { DestroyBrowserControl(); }

QString CFixHtmlView::GetLocationURL() const {
    if (!m_pPage) return {};
    return ReportedAddress(m_pPage->url());
}

void CFixHtmlView::SetStandIn(const QString& localPath, const QString& address) {
    m_standIns[QUrl::fromLocalFile(localPath).toString(QUrl::FullyEncoded)] = address;
}

bool CFixHtmlView::IsPageRequest(const QUrl& address) const { return !address.isEmpty() && address == m_pageRequest; }

QString CFixHtmlView::ReportedAddress(const QUrl& url) const {
    if (url.isLocalFile()) {
        const auto standIn = m_standIns.find(url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded));
        if (standIn != m_standIns.end()) {
            return url.hasFragment() ? standIn->second + '#' + url.fragment(QUrl::FullyEncoded) : standIn->second;
        }
    }
    return url.toString(QUrl::FullyEncoded);
}

bool CFixHtmlView::IsDocumentComplete() const {
    // Without a browser nothing can be under way, so a caller waiting for completion is not held
    // up.
    if (!m_pBrowser) return true;
    if (m_bLoading) return false;
    return !(m_bNavigationPending && m_pendingSince.elapsed() < kNavigationStartLimitMs);
}

void CFixHtmlView::Navigate2(const QString& target) {
    if (!m_pPage) return;
    if (m_bNavigationHeld) {
        // Only the latest target is kept; an earlier one held is dropped unloaded.
        m_heldTarget = target;
        return;
    }
    m_bNavigationPending = true;
    m_pendingSince.start();
    m_pPage->load(EngineUrlFor(target));
}

void CFixHtmlView::HoldNavigation() { m_bNavigationHeld = true; }

void CFixHtmlView::ReleaseNavigation() {
    if (!m_bNavigationHeld) return;
    // Cleared before Navigate2 is called, which would otherwise just hold the target again.
    m_bNavigationHeld = false;
    if (m_heldTarget.isEmpty()) return;
    const QString target = std::exchange(m_heldTarget, QString());
    Navigate2(target);
}

void CFixHtmlView::WaitForNavigationStart(int limitMs) {
    // With nothing pending, or loading already begun, there may be no loadStarted to wait for, and
    // the loop would run for the whole limit.
    if (!m_pPage || !m_bNavigationPending || m_bLoading) return;
    QEventLoop wait;
    QTimer::singleShot(limitMs, &wait, &QEventLoop::quit);
    connect(m_pPage, &QWebEnginePage::loadStarted, &wait, &QEventLoop::quit);
    wait.exec();
}

void CFixHtmlView::GoBack() {
    if (m_pPage) m_pPage->triggerAction(QWebEnginePage::Back);
}

void CFixHtmlView::GoForward() {
    if (m_pPage) m_pPage->triggerAction(QWebEnginePage::Forward);
}

void CFixHtmlView::Stop() {
    if (m_pPage) m_pPage->triggerAction(QWebEnginePage::Stop);
}

bool CFixHtmlView::CreateBrowserControl() {
    auto* browser = new QWebEngineView(this);
    CCustomControlSite* page = GetControlContainerManager()->CreateSite(browser);
    if (!page) {
        delete browser;
        return false;
    }
    // The interceptor belongs to the view, not to the browser, so its flags carry over when the
    // browser is created anew.
    page->setUrlRequestInterceptor(m_pInterceptor);
    // A file dropped on the page is the frame's to open, the way File Open takes
    // it (archives through the local server, the '?' check): neither the engine
    // nor its widgets take drops.
    page->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    browser->setAcceptDrops(false);
    browser->installEventFilter(this);
    browser->setPage(page);
    browser->setGeometry(rect());
    m_pBrowser = browser;
    m_pPage = page;
    m_bFirstPageLoaded = false;
    m_shownUrl = QUrl();
    m_pageRequest = QUrl();
    m_standIns.clear();
    m_bLoading = false;
    m_bNavigationPending = false;

    connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_bLoading = true;
        m_bNavigationPending = false;
        OnProgressChange(0, 100);
    });
    connect(page, &QWebEnginePage::loadProgress, this, [this](int progress) { OnProgressChange(progress, 100); });
    // The success argument is ignored: a failed load also ends the loading state and counts as the
    // first page.
    connect(page, &QWebEnginePage::loadFinished, this, [this, page](bool) {
        m_bLoading = false;
        m_bNavigationPending = false;
        m_bFirstPageLoaded = true;
        UpdateCommandState();
        // The engine's status text goes idle once the page is complete.
        OnStatusTextChange(QString());
        OnDocumentComplete(ReportedAddress(page->url()));
    });
    connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // Worked out before m_shownUrl is overwritten. Going from "a.html#1" to "a.html#2" through
        // Navigate2 gives true; a fragment link clicked in the page leaves the pending flag unset
        // and so reports no completion here.
        const bool sameDocument = m_bNavigationPending && !m_bLoading &&
                                  url.adjusted(QUrl::RemoveFragment) == m_shownUrl.adjusted(QUrl::RemoveFragment);
        m_shownUrl = url;
        UpdateCommandState();
        OnNavigateComplete2(ReportedAddress(url));
        // A move to another fragment of the page shown loads nothing: it is
        // complete as soon as the address has changed.
        if (sameDocument) {
            m_bNavigationPending = false;
            OnDocumentComplete(ReportedAddress(url));
        }
    });
    page->SetNavigationHandler([this](const QUrl& url, QWebEnginePage::NavigationType, bool isMainFrame) {
        bool cancel = false;
        OnBeforeNavigate2(url.toString(QUrl::FullyEncoded), &cancel);
        // A frame's navigation or a cancelled one leaves the page request as it was. An accepted
        // redirect replaces it, so IsPageRequest compares with the latest main-frame address.
        if (isMainFrame && !cancel) m_pageRequest = url;
        return !cancel;
    });
    connect(page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { OnNewWindow2(request); });
    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& title) { OnTitleChange(title); });
    connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& url) { OnStatusTextChange(url); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                m_bLoading = false;
                m_bNavigationPending = false;
                if (status == QWebEnginePage::NormalTerminationStatus) return;
                // Not from inside the engine's own notification: the handler may
                // destroy the browser that sends it.
                QTimer::singleShot(0, this, [this] { OnBrowserClosed(); });
            });
    browser->show();
    return true;
}

bool CFixHtmlView::eventFilter(QObject* watched, QEvent* event) {
    // The engine makes its render widget anew as pages change processes; each
    // one is told, once it is ready, to leave drops to the window.
    if (watched == m_pBrowser && event->type() == QEvent::ChildPolished) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            child->setAcceptDrops(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CFixHtmlView::DestroyBrowserControl() {
    if (!m_pBrowser) return;
    QWebEngineView* browser = m_pBrowser;
    // The members are cleared first, so that any call arriving during the teardown finds no
    // browser, and a second call returns at once.
    m_pBrowser = nullptr;
    m_pPage = nullptr;
    m_bLoading = false;
    m_bNavigationPending = false;
    m_bFirstPageLoaded = false;
    browser->disconnect(this);
    if (browser->page()) browser->page()->disconnect(this);
    // The handler is a stored function that captures the view, not a connection, so disconnect
    // does not remove it. Left in place, it could call into a destroyed view while the page still
    // lives.
    if (auto* page = qobject_cast<CCustomControlSite*>(browser->page())) page->SetNavigationHandler({});
    browser->hide();
    // Deletion is deferred so that this can run while the browser's own code is still on the call
    // stack. The page was created with the browser as its parent and goes with it.
    browser->deleteLater();
}

void CFixHtmlView::UpdateCommandState() {
    if (!m_pPage) return;
    OnCommandStateChange(CSC_NAVIGATEBACK, m_pPage->history()->canGoBack());
    OnCommandStateChange(CSC_NAVIGATEFORWARD, m_pPage->history()->canGoForward());
}
