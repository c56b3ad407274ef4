// The reader's browser view: every request to show something passes through
// OpenLocation; the view applies the display options to the engine in their fixed
// order, lays the browser out under the display-width limit with side bands in
// the chosen colour, answers the engine's download-control question, and passes
// status text, title and progress to the frame.
#pragma once

#include "browser/FixHtmlView.h"
#include "view/AutoScroll.h"
#include "view/CommandMap.h"
#include "view/ViewFrame.h"

#include <QTimer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class CParaBlock;
class CTomelarkDoc;
class QPrinter;
class QWebEngineDownloadRequest;

// Private messages of the view, kept as ids of the events that stand for them.
inline constexpr int WM_RELAYOUTBROWSER = 0x0400 + 122;

// Timers of a view.
inline constexpr int IDT_SETTINGS_CHANGED = 4;
inline constexpr int IDT_PAGE_COUNTDOWN = 5;
inline constexpr int IDT_SCROLL_STEP = 6;
inline constexpr int kSettingsChangedDelayMs = 3000;

// Starts the local server for an archive's pages unless it runs; a port that is
// taken meanwhile passes to the next choice. For the thread that controls the
// server (the GUI thread, or start-up's reading ahead before the window).
void StartLocalServer();

// The engine command that re-applies the display options.
inline constexpr unsigned kReapplyDisplayCommand = 2317;

class CTomelarkView : public CFixHtmlView {
    Q_OBJECT
public:
    explicit CTomelarkView(QWidget* parent = nullptr);
    ~CTomelarkView() override;

    // Makes the browser; false when the engine could not give one. The frame is
    // the window around the view, or none.
    bool Create(IViewFrame* frame, CTomelarkDoc* document);
    // The initial update in three steps, so that the first location can be made
    // ready, and the window shown, in between. The first empties the status
    // panes and holds every navigation back. The second lets the latest held
    // navigation go: that page is the browser's first and stands for the blank
    // start page, which is loaded only when nothing was asked for; the display
    // options that every new document takes are in place before it starts. The
    // third waits for the blank start page and applies the display options; on
    // a first page it applies them, without a refresh, once that page is complete. Each step does
    // the ones before it that have not been done.
    void BeginInitialUpdate();
    void NavigateFirstPage();
    void OnInitialUpdate();

    CTomelarkDoc* GetDocument() const { return m_pDocument; }
    IViewFrame* GetParentFrame() const { return m_pFrame; }

    void OpenLocation(const std::string& target);
    void OpenFileAnew(const std::string& path);
    // The local-server address of an archive's page; empty for no archive.
    std::string ArchiveUrlFor(const std::string& target);
    void RestoreReadingPosition(const CParaBlock& block);
    // Whether the download is the page the view went to and one the engine
    // shows only from a local file (a saved MHTML page of a book): the view then
    // shows the downloaded copy itself (ShowArchiveEntryCopy).
    bool ShowsDownloadedPage(const QWebEngineDownloadRequest& download) const;
    // Shows the local copy of a book's entry as the entry: the book stays open,
    // and the entry's address is where the reader is (recorded, shown in the
    // address bar, restored), as for any other page of the book.
    void ShowArchiveEntryCopy(const std::string& path, const std::string& entryAddress);
    // The archive that RestoreReadingPosition of `block` lists, as a local path;
    // empty when it lists none.
    static std::string ArchiveListedOnRestore(const CParaBlock& block);
    // A listing of the archive `local` that runs elsewhere (start-up lists the
    // first location's while the engine starts): the view's next listing waits
    // for it, and takes it in place of its own when it is of the same archive.
    void ExpectArchiveListing(std::string local, std::shared_future<void> listing);
    void GoHomePage();

    // False when the zoom style sheet was due and could not be written (the
    // zoom still applies; the sheet is what other readers of it would miss).
    bool ApplyDisplayOptions(bool refresh);
    void LayoutBrowser();
    void UpdateDownloadFlags();
    void NotifyDownloadControlChanged();
    std::uint32_t DownloadFlags() const { return m_dwDownloadFlags; }
    void Refresh();
    void SendBrowserCommand(unsigned id);
    void SendDocObjectCommand(unsigned id);
    // Handles events until the document is complete; ends as well when the view,
    // its browser or the program goes away.
    void WaitForDocumentComplete();
    void RecreateBrowser();

    // The document's scroll point, 0, 0 when it has none.
    void GetScrollPosition(int* x, int* y);
    // The same, false when the page did not answer (x and y are then 0).
    bool ReadScrollPosition(int* x, int* y);
    // Where the reader is: the stored point of a restored page that has not
    // completed yet (what is shown meanwhile is the top of a page still
    // loading), else the document's scroll point.
    void GetReadingPoint(int* x, int* y);
    void ScrollToPosition(int x, int y);
    void ScrollByStep(int dy);
    // Runs a script of the program in the application world (it runs with page
    // scripts off) and waits up to timeoutMs for its result.
    QVariant RunProgramScript(const QString& script, int timeoutMs = 2000);

    bool IsScreenPointInView(const QPoint& globalPoint) const;
    void NoteUserActivity();

    // Automatic scrolling in the mode the options choose; a start stops what
    // runs first.
    void StartAutoScroll();
    void StopAutoScroll();
    bool IsAutoScrolling() const;
    // The main window became active (or not): scrolling moves only while it is.
    void OnActivateFrame(bool active);
    // The view's timers, by id.
    void OnTimer(int id);

    // The folder and archive home pages, and the file pane on the current file
    // (view/ViewCommands.cpp).
    void OnFolderHomePage();
    void OnParentFolderHomePage();
    void OnArchiveHomePage();
    void OnArchiveParentHomePage();
    void OnLocateFile();
    // The page's source as the engine received it, in a window of its own.
    void OnViewSource();

    // Saving and printing the page (view/PageOutput.cpp). One printer serves
    // the view's page setup, previews and prints.
    void OnFileSaveAs();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePageSetup();
    QPrinter* Printer();

    // The page's decoded source (as its scripts left it) and its text, in the
    // desktop's text editor (view/EditorView.cpp).
    void ShowDocumentSourceInNotepad();
    void ShowDocumentTextInNotepad();
    // The temporary files handed to the editor; deleted with the view.
    const std::vector<std::string>& EditorFiles() const { return m_editorFiles; }

    // The colour of the bands beside a limited display width.
    QColor SideBandColor() const;

    // In full screen the browser reaches one scroll bar past the view's right
    // and bottom edges, so the page's scroll bars are out of sight.
    void SetScrollBarsOutOfSight(bool outOfSight);
    bool ScrollBarsOutOfSight() const { return m_bScrollBarsOutOfSight; }

    CCommandMap m_commands;

    int m_nRestoreY = 0;
    int m_nRestoreX = 0;
    qint64 m_dwLastCompleteTick = 0;
    qint64 m_dwLastClickTick = 0;
    bool m_bInitialBlankPending = true;
    bool m_bInitialUpdateBegun = false;
    bool m_bFirstPageAsked = false;
    bool m_bFirstPageStandsForBlank = false;
    bool m_bInitialUpdateDue = false;
    bool m_bCanGoForward = false;
    bool m_bCanGoBack = false;
    std::string m_strOpenedArchive;
    std::string m_strRestoreLocation;
    // While an archive lists off the GUI thread, and what was asked to open meanwhile.
    bool m_bListingArchive = false;
    std::string m_strLocationAfterListing;
    std::string m_strExpectedListing;
    std::shared_future<void> m_expectedListing;
    std::uint32_t m_dwDownloadFlags = 0;
    bool m_bFrameActive = false;
    AutoScrollState m_autoScroll;

protected:
    void OnDocumentComplete(const QString& address) override;
    void FinishInitialUpdate();
    void OnTitleChange(const QString& title) override;
    void OnStatusTextChange(const QString& text) override;
    void OnProgressChange(int progress, int maximum) override;
    void OnCommandStateChange(int command, bool enable) override;
    void OnBrowserClosed() override;
    void OnBeforeNavigate2(const QString& address, bool* cancel) override;
    void OnNewWindow2(QWebEngineNewWindowRequest& request) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void BuildMessageMap();
    void BuildViewCommands();
    // Runs an archive's listing off the GUI thread; a location asked for
    // meanwhile opens once it is done.
    void ListArchive(const std::function<void()>& listing);
    // Runs the command once the current one has returned, routed as any other.
    void PostCommand(int id);
    // A top-level browser window of the program's own page, belonging to the
    // main window.
    QWebEngineView* MakeBrowserWindow(const QSize& size);
    void ShowDocumentInEditor(const QString& script);
    void OpenTextInEditor(const std::string& text);
    void ForgetEditorFile(const std::string& path);
    void OnDownloadRequested(QWebEngineDownloadRequest* request);
    // Prints the page into the printer and returns once it is done; false when
    // the engine could not print it.
    bool PrintAndWait(QPrinter* printer);
    void OnFileOpen();
    // The reading state of a completed page, and a pending scroll point applied.
    void RecordCompletedDocument(const std::string& reported);
    void OnRelayoutBrowser();
    void OnSettingChange();
    void ApplyDownloadFlagsToEngine();
    void FillBrowser();
    // The view's area that the browser is laid out in.
    QRect BrowserArea() const;
    void NavigateToErrorPage(const std::string& target);
    // The error page names the target of its address's fragment.
    void FillErrorPage(const std::string& location);
    // Starts the local server for an archive page, on a port chosen anew while
    // it is stopped.
    // A new window of one-window mode: its address opens in this view.
    void CatchPopup(const std::string& address);
    void OpenPopupWindow(QWebEngineNewWindowRequest& request);
    class CScrollTarget;

    IViewFrame* m_pFrame = nullptr;
    QWidget* m_pFrameWindow = nullptr;  // the frame's window
    CTomelarkDoc* m_pDocument = nullptr;
    QTimer m_settingsTimer;
    bool m_bScrollBarsOutOfSight = false;
    QTimer m_pageTimer;
    QTimer m_stepTimer;
    std::unique_ptr<QPrinter> m_pPrinter;
    bool m_bPrinting = false;
    std::vector<std::string> m_editorFiles;
};

// The main window's view, or none.
CTomelarkView* GetActiveReaderView();
