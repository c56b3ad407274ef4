#include "app/TomelarkApp.h"

#include "app/AboutDlg.h"
#include "app/QtTextsSupplement.h"
#include "appcore/CommandLineInfo.h"
#include "appcore/IniRecentList.h"
#include "appcore/ParaBlock.h"
#include "appcore/RecentFileHook.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveQuestion.h"
#include "archive/ArchiveSession.h"
#include "archive/ListFiles.h"
#include "archive/PasswordList.h"
#include "browser/CustomOccManager.h"
#include "browser/EngineOptionKey.h"
#include "browser/EngineOptions.h"
#include "browser/EngineWindows.h"
#include "browser/TextFilterSession.h"
#include "browser/TextMimeFilter.h"
#include "controls/GuiHelpers.h"
#include "controls/ReaderStyle.h"
#include "frame/MainFrame.h"
#include "platform/IniFile.h"
#include "reading/BookmarkDlgs.h"
#include "reading/Bookmarks.h"
#include "reading/Bookshelves.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"
#include "view/TomelarkView.h"
#include "webserver/WebServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <chrono>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <vector>

CTomelarkApp* theApp = nullptr;

namespace {

constexpr int kRecentEntries = 8;
// How long the window waits at most for the engine to begin the first page:
// it paints while the engine starts its renderer.
constexpr int kNavigationStartWaitMs = 100;
constexpr int kRecentDisplayLength = 30;
constexpr char kRecentFileSection[] = "Recent File List";
constexpr char kRecentFileKey[] = "File%d";
constexpr char kRecentBookmarkSection[] = "Recent Bookmark List";
constexpr char kRecentBookmarkKey[] = "Bmk%d";

void ShowPasswordNotice(PasswordNotice notice, const std::string& path) {
    const QString file = QString::fromStdString(path);
    switch (notice) {
    case PasswordNotice::KeyFileWasReadableByOthers:
        ShowNotice(QStringLiteral("密码文件的密钥文件“%1”原先其他用户也能读取，现已改为只有您能读写。"
                                  "如果别人可能已经读过它，请更换压缩文件的密码。").arg(file));
        break;
    case PasswordNotice::FileUnreadable:
        ShowNotice(QStringLiteral("密码文件“%1”无法读取或解密（文件可能已损坏，或者密钥不对），其中的密码现在不能使用。"
                                  "在您同意之前，程序不会覆盖这个文件。").arg(file));
        break;
    }
}

// The percentage becomes Qt's 0 to 1 scale, so 50 gives 0.5; a null window is ignored.
void SetWindowOpacityPercent(QWidget* window, int opacityPercent) {
    if (window) window->setWindowOpacity(opacityPercent / 100.0);
}

}  // namespace

CTomelarkApp::CTomelarkApp() {
    theApp = this;
    m_pfnSetLayeredWindowAttributes = nullptr;
    BuildMessageMap();
}

CTomelarkApp::~CTomelarkApp() {
    StopListeningForEndSignals();
    SetRecentFileHook({});
    SetRecentBookmarkHook({});
    DisconnectArchiveAccess();
    if (m_pMainWnd) delete m_pMainWnd;
    m_pfnSetLayeredWindowAttributes = nullptr;
    if (theApp == this) theApp = nullptr;
}

bool CTomelarkApp::IsShuttingDown() { return ::IsShuttingDown(); }

void CTomelarkApp::SetShuttingDown() { ::SetShuttingDown(); }

void CTomelarkApp::BuildMessageMap() {
    m_commands.OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
    m_commands.OnCommand(ID_HELP, [] { ShowHelpPage(); });
    m_commands.OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_LAST, [this](int id) { return OnOpenRecentFile(id); });
    // Only the first id of each recent list has an update handler; it rebuilds the entries for the
    // whole range.
    m_commands.OnUpdate(ID_FILE_MRU_FILE1, [this](CCmdUI& ui) { OnUpdateRecentFileMenu(ui); });
    m_commands.OnUpdate(ID_FILE_MRU_BOOKMARK1, [this](CCmdUI& ui) { OnUpdateRecentBookmarkMenu(ui); });
    m_commands.OnCommandRange(ID_FILE_MRU_BOOKMARK1, ID_FILE_MRU_BOOKMARK_LAST,
                              [this](int id) { return OnOpenRecentBookmark(id); });
}

bool CTomelarkApp::InitInstance(const QStringList& arguments) {
    ::SetShuttingDown(false);
    m_bWindowShown = false;
    InstallQtTranslations();
    UseReaderStyle();
    SetControlContainerManager(std::make_unique<CCustomOccManager>());

    MakeBookmarkFilePath();
    InitGlobalSettings();
    LoadFilterWords();
    BuildExtensionLists();
    // Read at the first encrypted entry: the keyring may keep the window waiting.
    DeferPasswordListLoad();
    LoadHomePageNames();
    LoadBookshelfList();

    LoadRecentFileList(kRecentEntries);
    m_pRecentBookmarkList = std::make_unique<CIniRecentList>(0, kRecentBookmarkSection, kRecentBookmarkKey,
                                                             kRecentEntries, kRecentDisplayLength);
    m_pRecentBookmarkList->SetPathMode(false);
    m_pRecentBookmarkList->ReadList();
    SetRecentBookmarkHook([this](const std::string& name) {
        if (m_pRecentBookmarkList) m_pRecentBookmarkList->Add(name);
    });
    // Local paths reach the list from any thread; the list itself lives here.
    SetRecentFileHook([this](const std::string& path) {
        if (QThread::currentThread() == thread()) {
            AddToRecentFileList(path);
        } else {
            QMetaObject::invokeMethod(this, [this, path] { AddToRecentFileList(path); }, Qt::QueuedConnection);
        }
    });

    theParaBlock.Load();
    if (theParaBlock.GetInt(PARA_SAVE_RST) == 0) {
        theParaBlock.Reset(true);
        theParaBlock.SetInt(PARA_SAVE_RST, 0, true);
    }

    // The text-hook library's filter gives text documents the reader's own look
    // unless the engine's own display is chosen.
    SetInternetSession(&TheTextFilterSession());
    LoadTextHookDll();
    if (theParaBlock.GetInt(PAEA_TXT_USE_IE_DEFAULT) == 0) RegisterTextMimeFilter();

    m_pfnSetLayeredWindowAttributes = &SetWindowOpacityPercent;

    // The reading threads' questions and reports find their way to the window
    // from here on; they are handled once the window is shown.
    ConnectArchiveAccess();
    std::unique_ptr<FirstLocation> first;
    try {
        first = PlanFirstLocation(arguments);
    } catch (const std::exception&) {
        first.reset();
    }

    m_pDocument = std::make_unique<CTomelarkDoc>();
    auto* frame = new CMainFrame(this);
    m_pMainWnd = frame;
    SetMainWindow(frame);
    if (!frame->LoadFrame(m_pDocument.get())) {
        FinishFirstLocationReading();
        delete frame;
        return false;
    }
    qApp->installEventFilter(this);
    CTomelarkView* view = frame->GetActiveView();
    view->BeginInitialUpdate();
    // From here on there is a window for a signal to close.
    ListenForEndSignals();
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SaveForSessionEnd(); });

    // The main window's close ends the program (a dialog closing while the
    // reader is hidden in the notification area must not).
    QGuiApplication::setQuitOnLastWindowClosed(false);

    bool result = false;
    try {
        result = first && OpenFirstLocation(*first);
    } catch (const std::exception&) {
        result = false;
    }
    FinishFirstLocationReading();
    // The first location's page (or the blank start page) is asked for before the
    // window shows, and begun before it paints: the engine starts its renderer
    // while the window paints.
    view->NavigateFirstPage();
    ShowWindowAtStart();
    if (theParaBlock.GetInt(PARA_CLOCK_SHOW) != 0) frame->ShowClock();
    view->WaitForNavigationStart(kNavigationStartWaitMs);
    view->OnInitialUpdate();
    WaitForBrowserWindow();
    return result;
}

struct CTomelarkApp::FirstLocation {
    CCommandLineInfo::ShellCommand command = CCommandLineInfo::FileNew;
    // The reading position to restore, as it stood before the reading ahead
    // changed the current archive's strings; none for the home page.
    std::unique_ptr<CParaBlock> position;
    // The archive listed ahead, or empty.
    std::string archive;
};

std::unique_ptr<CTomelarkApp::FirstLocation> CTomelarkApp::PlanFirstLocation(const QStringList& arguments) {
    auto first = std::make_unique<FirstLocation>();
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    const CCommandLineInfo info = ParseCommandLine(args);
    first->command = info.m_nShellCommand;
    std::vector<std::pair<std::string, std::string>> record;
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        if (!theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH).empty() &&
            theParaBlock.GetInt(PARA_SAVE_RST) != 0) {
            first->position = std::make_unique<CParaBlock>();
        }
        break;
    case CCommandLineInfo::FileOpen: {
        // The shell hands over full paths; a name typed relative to the working
        // folder is made one, or it would not be recognised as a local path.
        const std::string path = QFileInfo(QString::fromStdString(info.m_strFileName)).absoluteFilePath().toStdString();
        // In memory now, in the file in one write of the same values in the same
        // order (the folder is written empty: setting the path sets it in memory only).
        theParaBlock.SetInt(PARA_STARTPOINT_X, 0, false);
        theParaBlock.SetInt(PARA_STARTPOINT_Y, 0, false);
        theParaBlock.m_strings.SetString(PARA_STR_CURRENT_DIR, "", false);
        theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "", false);
        theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, path, false);
        record = {{ParaOptionKey(PARA_STARTPOINT_X), "0"},
                  {ParaOptionKey(PARA_STARTPOINT_Y), "0"},
                  {ParaStringKey(PARA_STR_CURRENT_DIR), ""},
                  {ParaStringKey(PARA_STR_CUR_PATH_IN_ZIP), ""},
                  {ParaStringKey(PARA_STR_CURRENT_PATH), CParaStringBlock::StoredForm(path)}};
        first->position = std::make_unique<CParaBlock>();
        break;
    }
    default:
        // Printing, DDE, unregistering: nothing is opened.
        break;
    }
    if (first->position) {
        first->position->CopyFrom(theParaBlock);
        first->archive = CTomelarkView::ArchiveListedOnRestore(*first->position);
    }
    // A stored page of the archive is reopened on the server's address of this
    // run, which the view works out against the port it knows: that server is
    // started there, as the page is restored.
    const bool startServer =
        !first->archive.empty() && first->position->m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP).empty();

    auto read = [record = std::move(record), archive = first->archive, startServer] {
        if (!record.empty()) platform::IniWriteStrings(theParaBlock.GetIniFile(), theParaBlock.GetSection(), record);
        WriteIEColorOptions();
        if (archive.empty()) return;
        theArchiveSession.Open(archive);
        // Until this thread is done the server is this thread's to control.
        if (startServer && !theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP).empty()) StartLocalServer();
    };
    try {
        m_firstLocationReading = std::async(std::launch::async, read).share();
    } catch (const std::system_error&) {
        // No thread to be had: done here, before the window.
        read();
    }
    return first;
}

bool CTomelarkApp::OpenFirstLocation(FirstLocation& first) {
    CTomelarkView* view = GetActiveReaderView();
    if (!view) return false;
    if (!first.archive.empty() && m_firstLocationReading.valid()) {
        view->ExpectArchiveListing(first.archive, m_firstLocationReading);
    }
    switch (first.command) {
    case CCommandLineInfo::FileNew:
        if (first.position) {
            view->RestoreReadingPosition(*first.position);
        } else {
            const CParaBlock defaults;
            view->RestoreReadingPosition(defaults);
        }
        break;
    case CCommandLineInfo::FileOpen:
        view->RestoreReadingPosition(*first.position);
        break;
    default:
        break;
    }
    return true;
}

void CTomelarkApp::FinishFirstLocationReading() {
    if (!m_firstLocationReading.valid()) return;
    const std::shared_future<void> reading = std::exchange(m_firstLocationReading, {});
    // Done already, as it mostly is: no events are handled (the window's first
    // paint comes while the engine starts its renderer).
    if (reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
    RunOffGuiThread([&reading] { reading.wait(); });
}

void CTomelarkApp::ConnectArchiveAccess() {
    theWebServer.SetSharedEntrySource(
        [](const std::string& requestPath) { return theArchiveSession.ExtractSharedByUrlPath(requestPath); });
    theWebServer.SetReadyEntrySource(
        [](const std::string& requestPath) { return theArchiveSession.FindSharedByUrlPath(requestPath); });

    // Reading threads ask and report from wherever they run; the frame answers on
    // this thread, and never waits for them.
    SetArchiveQueryHandler([this](platform::ThreadId asker, int kind, const std::string& text) {
        if (QThread::currentThread() == thread()) {
            AnswerArchiveQuery(asker, kind, text);
        } else {
            QMetaObject::invokeMethod(this, [this, asker, kind, text] { AnswerArchiveQuery(asker, kind, text); },
                                      Qt::QueuedConnection);
        }
    });
    SetPasswordWaitRunner([](const std::function<void()>& work) { RunOffGuiThread(work); });
    SetPasswordNoticeHandler([this](PasswordNotice notice, const std::string& path) {
        QMetaObject::invokeMethod(this, [notice, path] { ShowPasswordNotice(notice, path); }, Qt::QueuedConnection);
    });
    SetArchiveStatusHandler([this](const std::string& text) {
        if (QThread::currentThread() == thread()) {
            ShowArchiveStatus(text);
        } else {
            QMetaObject::invokeMethod(this, [this, text] { ShowArchiveStatus(text); }, Qt::QueuedConnection);
        }
    });
}

void CTomelarkApp::DisconnectArchiveAccess() {
    SetArchiveStatusHandler({});
    SetPasswordNoticeHandler({});
    SetPasswordWaitRunner({});
    SetArchiveQueryHandler({});
    CancelArchiveQuestions();
    // The connection threads read through theArchiveSession: they end before it does.
    theWebServer.Shutdown();
    theWebServer.SetEntrySource({});
    theWebServer.SetReadyEntrySource({});
}

void CTomelarkApp::AnswerArchiveQuery(platform::ThreadId asker, int kind, const std::string& text) {
    CMainFrame* frame = m_pMainWnd;
    if (!frame || IsShuttingDown()) {
        // Nobody left to ask: the reader gives up rather than wait for ever.
        platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, 0, 0});
        return;
    }
    // A question from reading the first location ahead may come before the
    // window has shown: it is asked over the window all the same.
    ShowWindowAtStart();
    frame->OnArchiveQuery(asker, kind, text);
}

void CTomelarkApp::ShowWindowAtStart() {
    if (m_bWindowShown || !m_pMainWnd) return;
    m_bWindowShown = true;
    m_pMainWnd->ShowAsCreated();
}

void CTomelarkApp::ShowArchiveStatus(const std::string& text) {
    // Status text arriving after the window is gone is dropped.
    if (CMainFrame* frame = m_pMainWnd) frame->SetPaneTextById(ID_INDICATOR_ARCHIVE, QString::fromStdString(text));
}

// Can be called again, since it first undoes an earlier installation. The notifier watches the
// read end of the signal pipe, so OnEndSignal runs as ordinary event-loop code, where closing
// windows is allowed, and not inside a signal handler. If the installation fails, no notifier is
// made.
void CTomelarkApp::ListenForEndSignals() {
    StopListeningForEndSignals();
    if (!m_endSignals.Install({SIGTERM, SIGINT, SIGHUP})) return;
    m_pEndSignalNotifier = std::make_unique<QSocketNotifier>(m_endSignals.ReadFd(), QSocketNotifier::Read);
    connect(m_pEndSignalNotifier.get(), &QSocketNotifier::activated, this, [this] { OnEndSignal(); });
}

void CTomelarkApp::StopListeningForEndSignals() {
    // The notifier goes before the pipe whose descriptor it watches.
    m_pEndSignalNotifier.reset();
    m_endSignals.Uninstall();
}

void CTomelarkApp::OnEndSignal() {
    // Empties the pipe, so that several signals arriving together, such as two SIGINTs, cause one
    // close and the notifier does not fire again for those left over.
    while (m_endSignals.TakeSignal() != 0) {
    }
    // A second signal does what it always did: a close that hangs can still be ended.
    m_endSignals.RestoreDispositions();
    if (m_pMainWnd) m_pMainWnd->close();
    // A message box still open would hold the program up after the window went.
    QApplication::closeAllWindows();
}

void CTomelarkApp::SaveForSessionEnd() {
    // A reader hidden in the notification area is still open; one that closed saved already.
    if (m_pMainWnd && !IsShuttingDown()) m_pMainWnd->SaveStateForNextStart();
    WriteRecentLists();
}

void CTomelarkApp::WriteRecentLists() {
    // Either list may be absent, before it is loaded or after ExitInstance has released it.
    if (m_pRecentBookmarkList) m_pRecentBookmarkList->WriteList();
    if (m_pRecentFileList) m_pRecentFileList->WriteList();
}

int CTomelarkApp::ExitInstance(int exitCode) {
    StopListeningForEndSignals();
    qApp->removeEventFilter(this);
    DisconnectArchiveAccess();
    RemoveSysColorHook();
    RemoveSystemMetricsHook();
    DisableTextMimeFilter(false);
    UnloadTextHookDll();
    SetInternetSession(nullptr);
    SetRecentFileHook({});
    SetRecentBookmarkHook({});
    if (m_pMainWnd) delete m_pMainWnd;
    WriteRecentLists();
    m_pRecentBookmarkList.reset();
    m_pRecentFileList.reset();
    m_pDocument.reset();
    return exitCode;
}

void CTomelarkApp::LoadRecentFileList(int count) {
    if (count == 0) return;
    m_pRecentFileList =
        std::make_unique<CIniRecentList>(0, kRecentFileSection, kRecentFileKey, count, kRecentDisplayLength);
    m_pRecentFileList->ReadList();
}

void CTomelarkApp::AddToRecentFileList(const std::string& path) {
    // A path queued from another thread may arrive after ExitInstance has released the list, and
    // is then ignored.
    if (m_pRecentFileList && !path.empty()) m_pRecentFileList->Add(path);
}

// Only observes: the base class returns false, so the click goes on to its target. The screen
// position is used because the watched object need not be the view. Qt may deliver one press to
// several objects, so one click can be noted more than once.
bool CTomelarkApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            CTomelarkView* view = GetActiveReaderView();
            if (view && view->IsScreenPointInView(mouse->globalPosition().toPoint())) view->NoteUserActivity();
        }
    }
    return QObject::eventFilter(watched, event);
}

void CTomelarkApp::OnAppAbout() {
    CAboutDlg about(GetMainWindow());
    about.exec();
}

bool CTomelarkApp::OnOpenRecentFile(int id) {
    if (!m_pRecentFileList) return false;
    // The command id gives the position: the third entry's id is ID_FILE_MRU_FILE1 + 2, so index
    // is 2. The id range may be longer than the list, hence the size test.
    const int index = id - ID_FILE_MRU_FILE1;
    if (index < 0 || index >= m_pRecentFileList->GetSize()) return false;
    // A copy, because removing or opening the file can change the list it was read from.
    const std::string path = (*m_pRecentFileList)[index];
    // A file that has vanished since it was listed is dropped from the list instead of being
    // opened.
    if (path.empty() || !QFileInfo::exists(QString::fromStdString(path))) {
        m_pRecentFileList->Remove(m_pRecentFileList->FindExact(path));
        return false;
    }
    if (CTomelarkView* view = GetActiveReaderView()) view->OpenFileAnew(path);
    return true;
}

bool CTomelarkApp::OnOpenRecentBookmark(int id) {
    if (!m_pRecentBookmarkList) return false;
    const int index = id - ID_FILE_MRU_BOOKMARK1;
    if (index < 0 || index >= m_pRecentBookmarkList->GetSize()) return false;
    // A copy: opening moves the name to the front of the list it is read from.
    const std::string name = (*m_pRecentBookmarkList)[index];
    OpenBookmark(name);
    return true;
}

void CTomelarkApp::UpdateRecentMenu(CIniRecentList& list, CCmdUI& ui, const QString& placeholder) {
    QMenu* menu = ui.m_pMenu;
    CMainFrame* frame = m_pMainWnd;
    QAction* placeholderAction = ui.m_pAction;
    if (!menu || !frame || !placeholderAction) return;
    // The placeholder stays first, hidden while entries stand after it, so the
    // next opening of the menu finds it again.
    for (QAction* action : menu->actions()) {
        if (action == placeholderAction) continue;
        menu->removeAction(action);
        if (action->parent() == menu) action->deleteLater();
    }
    bool any = false;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (list[i].empty()) continue;
        QString name = QString::fromStdString(list.GetDisplayName(i));
        name.replace('&', QStringLiteral("&&"));
        menu->addAction(frame->MakeMenuCommand(menu, ui.m_nID + i, QStringLiteral("&%1 %2").arg(i + 1).arg(name)));
        any = true;
    }
    placeholderAction->setText(placeholder);
    placeholderAction->setEnabled(false);
    placeholderAction->setVisible(!any);
}

void CTomelarkApp::OnUpdateRecentFileMenu(CCmdUI& ui) {
    // Only the first item triggers the rebuild; doing it for the added entries too would replace
    // the menu's actions again during the same update.
    if (ui.m_nIndex != 0 || !m_pRecentFileList) return;
    UpdateRecentMenu(*m_pRecentFileList, ui, QStringLiteral("最近文件"));
}

void CTomelarkApp::OnUpdateRecentBookmarkMenu(CCmdUI& ui) {
    if (ui.m_nIndex != 0) return;
    if (!m_pRecentBookmarkList) {
        // With no bookmark list to show, the item itself is greyed out.
        ui.Enable(false);
        return;
    }
    UpdateRecentMenu(*m_pRecentBookmarkList, ui, QStringLiteral("最近书签"));
}
