#include "view/TomelarkView.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/RecentFileHook.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "browser/CustomControlSite.h"
#include "browser/CustomOccManager.h"
#include "browser/DownloadControlInterceptor.h"
#include "browser/EngineOptions.h"
#include "browser/EngineVersion.h"
#include "browser/EngineWindows.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextFilterSession.h"
#include "browser/TextMimeFilter.h"
#include "controls/GuiHelpers.h"
#include "controls/SingleFileSel.h"
#include "platform/PercentDecode.h"
#include "platform/PortChoice.h"
#include "view/CommandIds.h"
#include "view/DisplayLayout.h"
#include "view/PaneRules.h"
#include "view/PopupFilter.h"
#include "view/TomelarkDoc.h"
#include "webserver/WebServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMainWindow>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QPrinter>
#include <QTimer>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The engine's ready state is read this often while a page completes.
constexpr int kDocumentPollMs = 50;
// How long an archive's listing may hold the GUI thread before its events are
// handled again; most archives list sooner.
constexpr std::chrono::milliseconds kArchiveListingQuietPeriod{20};

// What the local server answers for a folder, and how long it waits for a
// request before it drops the connection.
constexpr char kServerDefaultDocument[] = "index.htm";
constexpr unsigned kServerClientTimeoutMs = 10000;

// The thickness of the engine's scroll bars, in pixels.
constexpr int kEngineScrollBarExtent = 15;

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t length = std::strlen(suffix);
    return text.size() >= length && strncasecmp(text.c_str() + text.size() - length, suffix, length) == 0;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

bool IsArchiveTarget(const std::string& text) { return HasArchiveExtension(text); }

// The lowest byte is red and the third is blue, the reverse of the usual RRGGBB: 0x0000FF is pure
// red.
QColor FromColorRef(int colorRef) {
    const auto value = static_cast<std::uint32_t>(colorRef);
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Posted by OnDocumentComplete and caught in event(), so the layout runs after the engine's
// notification has returned.
class CRelayoutEvent : public QEvent {
public:
    CRelayoutEvent() : QEvent(static_cast<QEvent::Type>(QEvent::User + WM_RELAYOUTBROWSER)) {}
};

}  // namespace

// What the automatic-scrolling ticks ask of the view.
class CTomelarkView::CScrollTarget : public CAutoScrollTarget {
public:
    // Holds a bare pointer to the view. OnTimer makes the object on its stack for one tick, so it
    // does not outlive the view's call.
    explicit CScrollTarget(CTomelarkView* view) : m_view(view) {}
    bool IsDocumentComplete() override { return m_view->IsDocumentComplete(); }
    bool IsFrameActive() override { return m_view->m_bFrameActive; }
    // False means that the position could not be read, which the tick can tell from a page
    // standing at 0.
    bool ReadScrollTop(int* y) override {
        int x = 0;
        return m_view->ReadScrollPosition(&x, y);
    }
    void ScrollDown(int pixels) override { m_view->ScrollByStep(pixels); }
    void ShowCountdown(int seconds) override {
        if (m_view->m_pFrame) m_view->m_pFrame->SetPaneTextById(ID_INDICATOR_SCROLLTIME, QString::number(seconds));
    }
    int ClientHeight() override { return m_view->height(); }
    void StartStepTimer() override { m_view->m_stepTimer.start(); }
    void StopStepTimer() override { m_view->m_stepTimer.stop(); }

private:
    CTomelarkView* m_view;
};

// All three timers end in OnTimer, told apart by id. The settings timer fires once for each start,
// while the page and step timers repeat until they are stopped.
CTomelarkView::CTomelarkView(QWidget* parent) : CFixHtmlView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_settingsTimer.setSingleShot(true);
    m_settingsTimer.setInterval(kSettingsChangedDelayMs);
    connect(&m_settingsTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_SETTINGS_CHANGED); });
    m_pageTimer.setInterval(kPageCountdownMs);
    connect(&m_pageTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_PAGE_COUNTDOWN); });
    m_stepTimer.setInterval(kScrollStepMs);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_SCROLL_STEP); });
    BuildMessageMap();
}

CTomelarkView::~CTomelarkView() {
    // The frame around the view is going away too: only the timers stop here.
    m_pageTimer.stop();
    m_stepTimer.stop();
    // The editor may read its file a while after it started (the desktop's
    // opener returns first), so the files stay as long as the reader runs.
    for (const std::string& path : m_editorFiles) std::remove(path.c_str());
}

bool CTomelarkView::Create(IViewFrame* frame, CTomelarkDoc* document) {
    m_pFrame = frame;
    m_pFrameWindow = frame ? frame->FrameWindow() : nullptr;
    m_pDocument = document;
    if (m_pFrameWindow) m_pFrameWindow->installEventFilter(this);
    connect(GetControlContainerManager()->Profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* request) { OnDownloadRequested(request); });
    return CreateBrowserControl();
}

void CTomelarkView::BuildMessageMap() {
    m_commands.OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
    m_commands.OnCommand(ID_GO_BACK, [this] { GoBack(); });
    m_commands.OnCommand(ID_GO_FORWARD, [this] { GoForward(); });
    m_commands.OnCommand(ID_VIEW_STOP, [this] { Stop(); });
    m_commands.OnCommand(ID_VIEW_REFRESH, [this] { Refresh(); });
    m_commands.OnCommand(ID_GO_HOME, [this] { GoHomePage(); });
    // The two flags are kept by OnCommandStateChange from the engine's own notifications.
    m_commands.OnUpdate(ID_GO_FORWARD, [this](CCmdUI& ui) { ui.Enable(m_bCanGoForward); });
    m_commands.OnUpdate(ID_GO_BACK, [this](CCmdUI& ui) { ui.Enable(m_bCanGoBack); });
    BuildViewCommands();
}

void CTomelarkView::BeginInitialUpdate() {
    if (m_bInitialUpdateBegun) return;
    m_bInitialUpdateBegun = true;
    UpdateDownloadFlags();
    if (m_pFrame) {
        m_pFrame->SetPaneTextById(ID_INDICATOR_ARCHIVE);
        m_pFrame->SetPaneTextById(ID_INDICATOR_SCROLLTIME);
    }
    HoldNavigation();
}

void CTomelarkView::NavigateFirstPage() {
    BeginInitialUpdate();
    if (m_bFirstPageAsked) return;
    m_bFirstPageAsked = true;
    // This engine always offers the program's zoom; the value lives for this run only.
    int major = 0;
    double fraction = 0.0;
    GetIEVersion(&major, &fraction);
    theParaBlock.SetInt(RARA_CAN_ZOOM, major + fraction >= kZoomEngineVersion ? 1 : 0, false);
    if (!HasHeldNavigation()) {
        ReleaseNavigation();
        Navigate2(QStringLiteral("about:blank"));
        return;
    }
    // The page asked for is the browser's first: it comes with the display
    // options that every new document takes already in place. (At start-up the
    // colour values were written ahead, off this thread; the file is then
    // found as it should be and left alone.)
    WriteIEColorOptions();
    ApplyEngineOptionsToSites();
    ReleaseNavigation();
    m_bFirstPageStandsForBlank = true;
}

void CTomelarkView::OnInitialUpdate() {
    NavigateFirstPage();
    if (m_bFirstPageStandsForBlank) {
        // The rest comes once that page is complete: a page slow to come does not
        // hold the start up.
        m_bInitialUpdateDue = true;
        return;
    }
    WaitForDocumentComplete();
    WaitForBrowserWindow();
    ApplyDisplayOptions(true);
}

void CTomelarkView::FinishInitialUpdate() {
    WaitForBrowserWindow();
    // The page came with the display options: nothing is left to refresh.
    ApplyDisplayOptions(false);
}

// Chooses the way for a target. A readable archive goes to the engine as the local server's
// address, an archive that gave no address goes to the error page, and everything else goes to the
// engine unchanged.
void CTomelarkView::OpenLocation(const std::string& target) {
    if (m_bListingArchive) {
        // Asked by an event handled while an archive lists (a caught pop-up, a
        // pane): opened once that opening is done, the latest one winning.
        m_strLocationAfterListing = target;
        return;
    }
    const std::string local = UrlToLocalPath(target);
    if (!local.empty() && local.find('?') != std::string::npos) {
        ShowNotice(QString::fromStdString(local) + QStringLiteral("\r\n包含一个无效的路径字符（?），请更名。"));
        return;
    }
    const std::string address = ArchiveUrlFor(target);
    if (!address.empty()) {
        // The frame is given the archive as it was asked for, not the server's address, which does
        // not name the archive file.
        if (m_pFrame) m_pFrame->OnPathNotify(target, kPathFromView);
        Navigate2(QString::fromStdString(address));
        return;
    }
    // Reached by an archive name only when ArchiveUrlFor had no page for it.
    if (IsArchiveTarget(target)) {
        // A waiting or stored position belongs to a page that will not appear, so it is cleared in
        // the members and in the parameter block.
        m_nRestoreX = 0;
        m_nRestoreY = 0;
        theParaBlock.SetInt(PARA_STARTPOINT_X, 0, true);
        theParaBlock.SetInt(PARA_STARTPOINT_Y, 0, true);
        NavigateToErrorPage(target);
        return;
    }
    Navigate2(QString::fromStdString(target));
}

void CTomelarkView::NavigateToErrorPage(const std::string& target) {
    // Escaped whole, so that the page's fragment gives the target back exactly:
    // a '%' in a name is no escape.
    const QByteArray fragment = QUrl::toPercentEncoding(QString::fromStdString(target), "/:");
    Navigate2(ResourceUrl(QString::fromLatin1(kErrorPageResource)) + '#' + QString::fromLatin1(fragment));
}

void CTomelarkView::FillErrorPage(const std::string& location) {
    const QUrl url(QString::fromStdString(location));
    // Called for completed pages of every kind; all but the program's own error page leave here.
    if (url.scheme() != QLatin1String(kResScheme) ||
        url.path().section('/', -1).compare(QLatin1String(kErrorPageResource), Qt::CaseInsensitive) != 0) {
        return;
    }
    // Put in by the program as text, never as markup, so it shows with page
    // scripts off and whatever the name holds.
    const std::string target = platform::PercentDecode(url.fragment(QUrl::FullyEncoded).toStdString());
    // JSON quoting turns the name into a valid script literal, whatever quotes or line breaks it
    // holds. A JSON document takes an array or an object, not a bare string, hence the array of
    // one and the "[0]" in the script.
    const QByteArray literal = QJsonDocument(QJsonArray{QString::fromStdString(target)}).toJson(QJsonDocument::Compact);
    RunProgramScript(QStringLiteral("(function (t) { var e = document.getElementById('target');"
                                    " if (e) e.textContent = t; })(%1[0])")
                         .arg(QString::fromUtf8(literal)));
}

// Starts at the top: a position left from an earlier restore would otherwise be applied to this
// file.
void CTomelarkView::OpenFileAnew(const std::string& path) {
    m_nRestoreY = 0;
    m_nRestoreX = 0;
    theParaBlock.SetInt(PARA_STARTPOINT_X, 0, true);
    theParaBlock.SetInt(PARA_STARTPOINT_Y, 0, true);
    OpenLocation(path);
}

// While the listing runs, the flag makes OpenLocation put new targets aside and OnDocumentComplete
// record nothing.
void CTomelarkView::ListArchive(const std::function<void()>& listing) {
    // A large archive lists for a while: its listing runs off this thread, which
    // after a moment handles its events again (it paints) but holds back the
    // user's input.
    m_bListingArchive = true;
    RunOffGuiThread(listing, kArchiveListingQuietPeriod);
    m_bListingArchive = false;
    if (!m_strLocationAfterListing.empty()) {
        // Queued, so that the opening which asked for this listing ends first. Run directly, the
        // later target would start inside it, and the earlier one's navigation would then replace
        // it.
        QMetaObject::invokeMethod(
            this, [this, later = std::move(m_strLocationAfterListing)] { OpenLocation(later); },
            Qt::QueuedConnection);
        // A moved-from string has no guaranteed content, and the test above relies on it being
        // empty.
        m_strLocationAfterListing.clear();
    }
}

std::string CTomelarkView::ArchiveUrlFor(const std::string& target) {
    const std::string local = UrlToLocalPath(target);
    if (local.empty() || !IsArchiveTarget(local)) return {};

    if (m_expectedListing.valid()) {
        const std::shared_future<void> listing = std::exchange(m_expectedListing, {});
        const bool same = std::exchange(m_strExpectedListing, {}) == local;
        ListArchive([&] {
            listing.wait();
            if (!same) theArchiveSession.Open(local);
        });
    } else {
        ListArchive([&local] { theArchiveSession.Open(local); });
    }
    std::string address;
    const std::string home = theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP);
    if (!home.empty()) {
        StartLocalServer();
        if (theWebServer.IsRunning()) {
            address = CurrentArchiveEntryAddress(home);
            m_strOpenedArchive = target;
        } else {
            // No server, no page: the archive is shown as one that cannot be opened.
            theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "", true);
        }
    }
    if (m_pFrame) m_pFrame->OnArchiveOpened();
    return address;
}

void StartLocalServer() {
    if (theWebServer.IsRunning()) {
        // Changes nothing: a running server keeps its port, so the pages already
        // shown stay valid.
        theWebServer.Start(kServerDefaultDocument, g_serverPort, kServerClientTimeoutMs);
        return;
    }
    // The choice reserves nothing: another program may take the port before the
    // server binds it (readers started together all choose the same one), and
    // the next choice then passes over that port.
    int lowest = kFirstServerPort;
    for (int attempt = 0; attempt < kServerStartAttempts; ++attempt) {
        SetServerPort(ChooseServerPort(lowest));
        if (theWebServer.Start(kServerDefaultDocument, g_serverPort, kServerClientTimeoutMs)) return;
        lowest = g_serverPort + 1;
    }
}

void CTomelarkView::OnFileOpen() {
    CSingleFileSel dialog(true, nullptr, nullptr, kOpenFileFilter, this);
    if (dialog.DoModal() != CSingleFileSel::kIdOk) return;
    const std::string path = dialog.GetPathName().toStdString();
    AddToRecentFileList(path);
    OpenFileAnew(path);
}

void CTomelarkView::ExpectArchiveListing(std::string local, std::shared_future<void> listing) {
    m_strExpectedListing = std::move(local);
    m_expectedListing = std::move(listing);
}

std::string CTomelarkView::ArchiveListedOnRestore(const CParaBlock& block) {
    // As RestoreReadingPosition goes: a stored archive page lists its archive
    // whatever its name; a location opened lists it unless its name holds a '?'.
    const std::string local = UrlToLocalPath(block.m_strings.GetString(PARA_STR_CURRENT_PATH));
    if (local.empty() || !IsArchiveTarget(local)) return {};
    if (block.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP).empty() && local.find('?') != std::string::npos) return {};
    return local;
}

// Brings back the place stored in a block: a page inside an archive if there is one, else the
// plain path. The position is only noted here; RecordCompletedDocument scrolls to it once the page
// is complete.
void CTomelarkView::RestoreReadingPosition(const CParaBlock& block) {
    m_strRestoreLocation = block.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP);
    if (m_strRestoreLocation.empty()) {
        m_strRestoreLocation = block.m_strings.GetString(PARA_STR_CURRENT_PATH);
    } else {
        const std::string archive = block.m_strings.GetString(PARA_STR_CURRENT_PATH);
        // Taken before the archive opens, because starting the server may change the base address.
        const std::string baseBefore = g_serverBaseUrl.Get();
        if (ArchiveUrlFor(archive).empty()) {
            m_strRestoreLocation = archive;
        } else {
            // The stored page carries the base address of the time the block was
            // read; a server started on another port since serves it elsewhere.
            const std::string base = g_serverBaseUrl.Get();
            if (base != baseBefore && m_strRestoreLocation.compare(0, baseBefore.size(), baseBefore) == 0) {
                m_strRestoreLocation = base + m_strRestoreLocation.substr(baseBefore.size());
            }
            // The stored page is what completes next, not the archive's home page.
            m_strOpenedArchive.clear();
            if (m_pFrame) m_pFrame->OnPathNotify(archive, kPathFromView);
        }
    }
    // Set before OpenLocation, which clears both values again when the target ends at the error
    // page.
    m_nRestoreY = block.GetInt(PARA_STARTPOINT_Y);
    m_nRestoreX = block.GetInt(PARA_STARTPOINT_X);
    // A stored built-in home page is not opened by its old address; it goes through GoHomePage, so
    // a home page chosen since then is respected.
    if (StartsWithNoCase(m_strRestoreLocation, "res:") && EndsWithNoCase(m_strRestoreLocation, kHomePageResource)) {
        m_strRestoreLocation.clear();
    }
    if (!m_strRestoreLocation.empty()) {
        OpenLocation(m_strRestoreLocation);
    } else {
        m_nRestoreX = 0;
        m_nRestoreY = 0;
        GoHomePage();
    }
}

bool CTomelarkView::ShowsDownloadedPage(const QWebEngineDownloadRequest& download) const {
    return download.page() == GetPage() && IsPageRequest(download.url()) &&
           HasMhtmlExtension(download.url().fileName().toStdString());
}

void CTomelarkView::ShowArchiveEntryCopy(const std::string& path, const std::string& entryAddress) {
    SetStandIn(QString::fromStdString(path), QString::fromStdString(entryAddress));
    OpenLocation(path);
}

void CTomelarkView::GoHomePage() {
    const std::string home = theParaBlock.m_strings.GetString(PARA_STR_HOMEPAGE);
    // The engine has no start page of its own: "*" shows the built-in page too.
    if (home.empty() || home == "*") {
        Navigate2(ResourceUrl(QString::fromLatin1(kHomePageResource)));
    } else {
        Navigate2(QString::fromStdString(home));
    }
}

namespace {

// Two addresses without a local form (web pages, the server's, "res:") are
// always at the same place.
bool IsSamePlace(const std::string& a, const std::string& b) { return UrlToLocalPath(a) == UrlToLocalPath(b); }

}  // namespace

void CTomelarkView::OnDocumentComplete(const QString& address) {
    const std::string reported = address.toStdString();
    if (m_bInitialBlankPending && reported == "about:blank") {
        m_bInitialBlankPending = false;
    } else if (!reported.empty()) {
        m_bInitialBlankPending = false;
        // A page completing while an archive lists is one from before.
        bool record = !m_bListingArchive;
        if (record && !m_strOpenedArchive.empty()) {
            // Right after an archive opened, a page still completing from before
            // is not the archive's page.
            record = theWebServer.IsRunning() && IsOnLocalServer(GetLocationURL().toStdString());
            m_strOpenedArchive.clear();
        }
        if (record) RecordCompletedDocument(reported);
        FillErrorPage(GetLocationURL().toStdString());
    }
    m_dwLastCompleteTick = TickCount();
    QCoreApplication::postEvent(this, new CRelayoutEvent);
    if (m_bInitialUpdateDue) {
        m_bInitialUpdateDue = false;
        QMetaObject::invokeMethod(this, [this] { FinishInitialUpdate(); }, Qt::QueuedConnection);
    }
}

// Stores the location, ends the server if the browser has left it, tells the frame, and scrolls to
// a waiting position.
void CTomelarkView::RecordCompletedDocument(const std::string& reported) {
    std::string location = GetLocationURL().toStdString();
    // A page of the archive goes into its own string, so PARA_STR_CURRENT_PATH is not overwritten
    // with a server address.
    if (IsOnLocalServer(location)) {
        theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, location, true);
    } else {
        theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, location, true);
    }
    if (theWebServer.IsRunning()) {
        location = GetLocationURL().toStdString();
        if (!IsOnLocalServer(location)) {
            // The browser has left the archive: its server is no longer needed.
            theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "", true);
            theWebServer.Shutdown();
            if (m_pFrame) m_pFrame->OnArchiveClosed();
        }
    }
    if (m_pFrame) m_pFrame->OnPathNotify(reported, kPathFromView);
    // Both values at zero mean that nothing is waiting. They are cleared after use here and in the
    // block, so a reload of the same page does not jump again.
    if ((m_nRestoreX != 0 || m_nRestoreY != 0) && IsSamePlace(reported, m_strRestoreLocation)) {
        ScrollToPosition(m_nRestoreX, m_nRestoreY);
        m_nRestoreX = 0;
        m_nRestoreY = 0;
        theParaBlock.SetInt(PARA_STARTPOINT_X, 0, true);
        theParaBlock.SetInt(PARA_STARTPOINT_Y, 0, true);
        m_strRestoreLocation.clear();
    }
    if (m_pFrame) m_pFrame->SetAddressText(QString::fromStdString(location));
}

void CTomelarkView::OnRelayoutBrowser() { LayoutBrowser(); }

// Writes the colours and the style sheet, then makes the browser take them up. The return value
// tells only whether the style sheet was written.
bool CTomelarkView::ApplyDisplayOptions(bool refresh) {
    WriteIEColorOptions();
    InstallSysColorHook();
    const bool sheetWritten = UpdateZoomStyleSheet();
    // A load still under way is allowed to finish, so that the reload or the command below meets a
    // complete document.
    WaitForDocumentComplete();
    // A zoomed page is loaded anew when the caller asks for a refresh; in the other cases the
    // options are applied again to the page as it stands.
    if (refresh && IsZoomed(theParaBlock)) {
        NotifyIESettingsChanged();
        Refresh();
        WaitForDocumentComplete();
    } else {
        SendBrowserCommand(kReapplyDisplayCommand);
        WaitForDocumentComplete();
    }
    return sheetWritten;
}

void CTomelarkView::LayoutBrowser() {
    QWebEngineView* browser = GetBrowserWindow();
    if (!browser) return;
    QRect target = BrowserArea();
    if (theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) != 0) {
        // The span's right edge lies one past the last pixel, so it is built from left plus width;
        // QRect::right() would be one less.
        const HorizontalSpan span =
            LimitedBrowserSpan({target.left(), target.left() + target.width()}, theParaBlock.GetInt(PARA_WIDTH_LIMITED));
        target = QRect(span.left, target.top(), span.right - span.left, target.height());
    }
    if (browser->geometry() != target) browser->setGeometry(target);
    browser->setFocus();
}

// Gives the browser the whole area and, unlike LayoutBrowser, leaves the focus where it is.
void CTomelarkView::FillBrowser() {
    if (QWebEngineView* browser = GetBrowserWindow(); browser && browser->geometry() != BrowserArea()) {
        browser->setGeometry(BrowserArea());
    }
}

// With the bars out of sight the browser is 15 pixels wider and taller than the view, and the view
// clips the edge that holds them: a view of 800 by 600 gets a browser of 815 by 615.
QRect CTomelarkView::BrowserArea() const {
    if (!m_bScrollBarsOutOfSight) return rect();
    return rect().adjusted(0, 0, kEngineScrollBarExtent, kEngineScrollBarExtent);
}

void CTomelarkView::SetScrollBarsOutOfSight(bool outOfSight) {
    if (outOfSight == m_bScrollBarsOutOfSight) return;
    m_bScrollBarsOutOfSight = outOfSight;
    // A view without a size has nothing to lay out yet; resizeEvent does it with the new flag as
    // soon as it gets one.
    if (width() == 0 || height() == 0) return;
    if (theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) != 0) {
        LayoutBrowser();
    } else {
        FillBrowser();
    }
}

QColor CTomelarkView::SideBandColor() const {
    const int color = theParaBlock.GetInt(PARA_WIDTH_LIMITED_BG_COLOR);
    if (SelectsSystemWindowColor(color)) return palette().color(QPalette::Window);
    return FromColorRef(color);
}

void CTomelarkView::paintEvent(QPaintEvent* event) {
    // Without the width limit the browser covers the view. With it, the fill shows only in the
    // bands the browser leaves free.
    if (theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) == 0) return;
    QPainter painter(this);
    painter.fillRect(event->rect(), SideBandColor());
}

void CTomelarkView::resizeEvent(QResizeEvent* event) {
    CFixHtmlView::resizeEvent(event);
    if (width() == 0 || height() == 0) return;
    if (theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) != 0) {
        LayoutBrowser();
    } else {
        FillBrowser();
    }
}

void CTomelarkView::focusInEvent(QFocusEvent* event) {
    CFixHtmlView::focusInEvent(event);
    if (QWebEngineView* browser = GetBrowserWindow()) browser->setFocus();
}

// Works the flags out anew from the options, whereas NotifyDownloadControlChanged applies the ones
// already held.
void CTomelarkView::UpdateDownloadFlags() {
    m_dwDownloadFlags = DownloadFlagsFromOptions(theParaBlock);
    ApplyDownloadFlagsToEngine();
}

void CTomelarkView::NotifyDownloadControlChanged() { ApplyDownloadFlagsToEngine(); }

// The interceptor gets the flags even when there is no page. The settings below belong to one
// page, so RecreateBrowser has to call this again for the new one.
void CTomelarkView::ApplyDownloadFlagsToEngine() {
    Interceptor()->SetFlags(m_dwDownloadFlags);
    CCustomControlSite* page = GetPage();
    if (!page) return;
    QWebEngineSettings* settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, (m_dwDownloadFlags & DLCTL_NO_SCRIPTS) == 0);
    // Either of the two flags alone is enough to turn plug-ins off.
    const bool activeX = (m_dwDownloadFlags & (DLCTL_NO_RUNACTIVEXCTLS | DLCTL_NO_DLACTIVEXCTLS)) == 0;
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, activeX);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, (m_dwDownloadFlags & DLCTL_DLIMAGES) != 0);
    page->setAudioMuted((m_dwDownloadFlags & DLCTL_BGSOUNDS) == 0);
}

// A local file goes back through OpenLocation and so meets the archive and path checks again.
// Pages without a local path, the server's among them, are reloaded past the cache.
void CTomelarkView::Refresh() {
    const std::string location = GetLocationURL().toStdString();
    if (!UrlToLocalPath(location).empty()) {
        OpenLocation(location);
    } else if (GetPage()) {
        GetPage()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
    }
}

void CTomelarkView::SendBrowserCommand(unsigned id) {
    if (!GetBrowserWindow()) return;
    switch (id) {
    case kReapplyDisplayCommand:
        ApplyEngineOptionsToSites();
        break;
    default:
        break;
    }
}

void CTomelarkView::SendDocObjectCommand(unsigned) {}

void CTomelarkView::WaitForDocumentComplete() {
    QPointer<CTomelarkView> self(this);
    while (self && GetBrowserWindow() && !IsDocumentComplete() && !IsShuttingDown()) {
        // A poll period at most: a load that finishes ends it at once (the first
        // page waits on the start page's load).
        QEventLoop wait;
        QTimer::singleShot(kDocumentPollMs, &wait, &QEventLoop::quit);
        connect(GetBrowserWindow()->page(), &QWebEnginePage::loadFinished, &wait, &QEventLoop::quit);
        wait.exec();
    }
}

void CTomelarkView::OnBrowserClosed() {
    int major = 0;
    double fraction = 0.0;
    GetIEVersion(&major, &fraction);
    if (major + fraction < kRecreateBrowserEngineVersion) {
        if (m_pFrameWindow) m_pFrameWindow->close();
        return;
    }
    RecreateBrowser();
}

// Replaces a browser whose renderer is gone and repeats the steps of the first start: flags,
// layout, blank page, display options. It ends at the home page, which is why the server of an
// open archive is shut down first.
void CTomelarkView::RecreateBrowser() {
    if (!GetBrowserWindow()) return;
    theWebServer.Shutdown();
    RemoveSysColorHook();
    DestroyBrowserControl();
    // Without a new browser nothing below can work; the view then stays empty.
    if (!CreateBrowserControl()) return;
    ApplyDownloadFlagsToEngine();
    FillBrowser();
    if (theParaBlock.GetInt(PARA_WIDTH_LIMIT_IT) != 0) LayoutBrowser();
    Navigate2(QStringLiteral("about:blank"));
    WaitForDocumentComplete();
    WaitForBrowserWindow();
    ApplyDisplayOptions(true);
    GoHomePage();
}

// Runs a script and waits for its value, at most timeoutMs. No page, or no answer in time, gives
// an invalid QVariant. The separate script world keeps the page's own variables and functions out
// of the program's scripts.
QVariant CTomelarkView::RunProgramScript(const QString& script, int timeoutMs) {
    CCustomControlSite* page = GetPage();
    if (!page) return {};
    QEventLoop loop;
    QVariant result;
    bool done = false;
    QPointer<QEventLoop> guard(&loop);
    // The answer may come after the time limit, when the locals captured by reference no longer
    // exist. The guard is captured by value and is null by then, so a late answer is dropped.
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&, guard](const QVariant& value) {
        if (!guard) return;
        result = value;
        done = true;
        loop.quit();
    });
    // An answer given before the loop starts must not be waited for: a quit() sent to a loop that
    // is not running has no effect.
    if (!done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return result;
}

void CTomelarkView::GetScrollPosition(int* x, int* y) { ReadScrollPosition(x, y); }

// Sets both values to 0 first, so callers that ignore the result, as GetScrollPosition does, still
// get defined numbers.
bool CTomelarkView::ReadScrollPosition(int* x, int* y) {
    *x = 0;
    *y = 0;
    const QVariantList point =
        RunProgramScript(QStringLiteral("[Math.round(window.scrollX), Math.round(window.scrollY)]")).toList();
    // A script that gave no answer turns into an empty list here.
    if (point.size() != 2) return false;
    *x = point[0].toInt();
    *y = point[1].toInt();
    return true;
}

// While a restored page is still loading, the waiting position is given instead of the current
// one, which would be the top of the page and would lose the reader's place.
void CTomelarkView::GetReadingPoint(int* x, int* y) {
    if (m_nRestoreX != 0 || m_nRestoreY != 0) {
        *x = m_nRestoreX;
        *y = m_nRestoreY;
        return;
    }
    GetScrollPosition(x, y);
}

void CTomelarkView::ScrollToPosition(int x, int y) {
    RunProgramScript(QStringLiteral("window.scrollTo(%1, %2)").arg(x).arg(y));
}

void CTomelarkView::ScrollByStep(int dy) { RunProgramScript(QStringLiteral("window.scrollBy(0, %1)").arg(dy)); }

bool CTomelarkView::IsScreenPointInView(const QPoint& globalPoint) const {
    return isVisible() && rect().contains(mapFromGlobal(globalPoint));
}

// The time is compared in OnNewWindow2: a window asked for within 200 ms of it counts as the
// reader's wish.
void CTomelarkView::NoteUserActivity() { m_dwLastClickTick = TickCount(); }

void CTomelarkView::OnTitleChange(const QString& title) {
    if (!m_pDocument) return;
    const std::string base = g_serverBaseUrl.Get();
    m_pDocument->SetTitle(QString::fromStdString(TitleFor(title.toStdString(), base)));
}

void CTomelarkView::OnStatusTextChange(const QString& text) {
    if (!m_pFrame) return;
    m_pFrame->SetPaneTextById(
        ID_SEPARATOR, QString::fromStdString(StatusTextFor(text.toStdString(), g_serverBaseUrl.Get(), g_idleStatusText)));
}

void CTomelarkView::OnProgressChange(int progress, int maximum) {
    if (m_pFrame) m_pFrame->SetProgress(progress, maximum);
}

void CTomelarkView::OnCommandStateChange(int command, bool enable) {
    if (command == CSC_NAVIGATEBACK) m_bCanGoBack = enable;
    if (command == CSC_NAVIGATEFORWARD) m_bCanGoForward = enable;
}

bool CTomelarkView::event(QEvent* event) {
    // The number has to match the one CRelayoutEvent is made with.
    if (event->type() == static_cast<QEvent::Type>(QEvent::User + WM_RELAYOUTBROWSER)) {
        OnRelayoutBrowser();
        return true;
    }
    if (event->type() == QEvent::ThemeChange) OnSettingChange();
    // A theme change goes on to the base class as well, after it has started the delay.
    return CFixHtmlView::event(event);
}

// These changes can alter the system colours and fonts the display options draw on, so all three
// lead to the same delayed refresh.
void CTomelarkView::changeEvent(QEvent* event) {
    CFixHtmlView::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        OnSettingChange();
        break;
    default:
        break;
    }
}

void CTomelarkView::OnSettingChange() {
    // Every further change starts the 3 s anew, so a burst applies once.
    m_settingsTimer.start();
}

void CTomelarkView::OnTimer(int id) {
    // The scrolling options are read from the parameter block at every tick, so a change made
    // while scrolling counts from the next tick.
    CScrollTarget target(this);
    if (id == IDT_SETTINGS_CHANGED) {
        m_settingsTimer.stop();
        ApplyDisplayOptions(true);
    } else if (id == IDT_SCROLL_STEP) {
        AutoScrollStepTick(m_autoScroll, AutoScrollOptionsFrom(theParaBlock), target);
    } else if (id == IDT_PAGE_COUNTDOWN) {
        AutoScrollCountdownTick(m_autoScroll, AutoScrollOptionsFrom(theParaBlock), target);
    }
}

// Stopping first clears the counts of an earlier run, so starting twice begins anew. A type other
// than 0 starts the page countdown, which can run the step timer through CScrollTarget; type 0
// starts the steps at once.
void CTomelarkView::StartAutoScroll() {
    StopAutoScroll();
    if (theParaBlock.GetInt(PARA_SCROLL_TYPE) != 0) {
        m_pageTimer.start();
    } else {
        m_stepTimer.start();
    }
}

void CTomelarkView::StopAutoScroll() {
    m_stepTimer.stop();
    m_pageTimer.stop();
    m_autoScroll.m_nSecondsCounted = 0;
    m_autoScroll.m_nPixelsLeft = 0;
    if (m_pFrame) m_pFrame->SetPaneTextById(ID_INDICATOR_SCROLLTIME);
}

// Either timer counts, because the countdown runs without the step timer while it waits.
bool CTomelarkView::IsAutoScrolling() const { return m_pageTimer.isActive() || m_stepTimer.isActive(); }

void CTomelarkView::OnActivateFrame(bool active) { m_bFrameActive = active; }

bool CTomelarkView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pFrameWindow && event->type() == QEvent::ActivationChange) {
        OnActivateFrame(m_pFrameWindow->isActiveWindow());
    }
    return CFixHtmlView::eventFilter(watched, event);
}

// Asked before a navigation in any frame, so a filtered address is stopped inside a page's frames
// too, not only in the main one.
void CTomelarkView::OnBeforeNavigate2(const QString& address, bool* cancel) {
    const std::string target = address.toStdString();
    if (target.empty() || IsUrlFiltered(target)) {
        *cancel = true;
        return;
    }
    // The hook is told of each navigation let through, with false for the addresses that do not
    // end in ".txt".
    NotifyTextHook(IsTextDocumentAddress(target));
    TheTextFilterSession().RebuildIfOptionsChanged();
}

// Has three outcomes: return without opening the request, which leaves the window unmade; show its
// address in this view; or give it a window of its own. The middle one needs both options set, and
// with PARA_NO_POP_WND off every request gets its window.
void CTomelarkView::OnNewWindow2(QWebEngineNewWindowRequest& request) {
    const bool blockPopups = theParaBlock.GetInt(PARA_NO_POP_WND) != 0;
    if (blockPopups && IsPopupBlocked(TickCount(), m_dwLastClickTick, m_dwLastCompleteTick, IsDocumentComplete())) {
        return;
    }
    if (blockPopups && theParaBlock.GetInt(PARA_ONE_INSTANCE) != 0) {
        // The request is never opened: the reader shows its address itself.
        CatchPopup(request.requestedUrl().toString(QUrl::FullyEncoded).toStdString());
        return;
    }
    OpenPopupWindow(request);
}

// The address passes the word filter and the scheme rule first. GetLocationURL stands for the
// asking page, so a local file opens only from a local file.
void CTomelarkView::CatchPopup(const std::string& address) {
    if (address.empty() || IsUrlFiltered(address) ||
        !MayOpenCaughtAddress(address, GetLocationURL().toStdString())) {
        return;
    }
    Stop();
    m_strRestoreLocation.clear();
    // Not from inside the engine's notification, which is still running.
    QMetaObject::invokeMethod(this, [this, address] { OpenLocation(address); }, Qt::QueuedConnection);
}

QWebEngineView* CTomelarkView::MakeBrowserWindow(const QSize& size) {
    // A window of its own that still belongs to the main window, so that it
    // goes when the reader does.
    auto* window = new QWebEngineView(m_pFrameWindow);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    CCustomControlSite* page = GetControlContainerManager()->CreateSite(window);
    window->setPage(page);
    connect(page, &QWebEnginePage::titleChanged, window, &QWidget::setWindowTitle);
    connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    window->resize(size);
    return window;
}

void CTomelarkView::OpenPopupWindow(QWebEngineNewWindowRequest& request) {
    constexpr QSize kDefaultPopupSize(800, 600);
    // Only the size is used, not the position. A page that leaves out the width or the height gets
    // 800 by 600.
    const QRect geometry = request.requestedGeometry();
    QWebEngineView* window =
        MakeBrowserWindow(geometry.width() > 0 && geometry.height() > 0 ? geometry.size() : kDefaultPopupSize);
    // The request is valid only while the engine's notification runs, so the page is handed over
    // here and not from a queued call.
    request.openIn(window->page());
    window->show();
}

CTomelarkView* GetActiveReaderView() {
    // The main window holds the reader's view in its middle.
    auto* window = qobject_cast<QMainWindow*>(GetMainWindow());
    return window ? qobject_cast<CTomelarkView*>(window->centralWidget()) : nullptr;
}
