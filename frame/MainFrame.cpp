/*
 * Builds and runs the main window: menus, bars, status bar, page view, side panes, clock, alarm
 * and tray icon. The constructor registers the command handlers, LoadFrame then places the window
 * and creates its parts, and ShowAsCreated shows it. A command goes through OnCmdMsg to the view,
 * the frame and the application in turn, and the update methods ask in the same order whether it
 * is enabled or checked. Paths chosen in the view or a pane meet in OnPathNotify, which passes
 * them to the others. Closing saves the state first and takes the parts down afterwards.
 */
#include "frame/MainFrame.h"

#include "appcore/Helpers.h"
#include "appcore/IniRecentList.h"
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveQuestion.h"
#include "browser/CustomOccManager.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/ArchiveContentsDlg.h"
#include "frame/BarState.h"
#include "frame/CommandTable.h"
#include "frame/DlgFileBrowse.h"
#include "frame/DownloadHandler.h"
#include "frame/FrameRules.h"
#include "frame/ProgressStatusBar.h"
#include "frame/ThreadDlgBar.h"
#include "frame/ToolBarIcons.h"
#include "frame/TrayIcon.h"
#include "frame/WindowFront.h"
#include "platform/IniFile.h"
#include "reading/AlarmDlg.h"
#include "reading/AlarmRules.h"
#include "reading/ClockDlg.h"
#include "reading/ClockGeometry.h"
#include "reading/ClockOptionsDlg.h"
#include "reading/LibraryDlg.h"
#include "reading/LocalTime.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"
#include "view/TomelarkView.h"
#include "webserver/WebServer.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QStringListModel>
#include <QToolBar>

#include <algorithm>
#include <cstdint>
#include <filesystem>

namespace {

constexpr int kProgressWidth = 100;
// Four times a second, so that menus and buttons also follow changes that no command made, such as
// a page that starts or stops scrolling by itself.
constexpr int kIdleUpdateMs = 250;
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
constexpr int kAddressBarWidth = 200;
// How many desktops wide or high a stored window may be: on a desktop 1920 pixels wide, a stored
// width above 3840 is refused.
constexpr std::int64_t kMaxPlacementScreens = 2;
constexpr char kTrayToolTip[] = "Tomelark";
constexpr unsigned kIndicators[] = {
    ID_SEPARATOR,      ID_INDICATOR_PROGRESS, ID_INDICATOR_ARCHIVE, ID_INDICATOR_SCROLLTIME,
    ID_INDICATOR_CAPS, ID_INDICATOR_NUM,      ID_INDICATOR_SCRL,
};

// The status bar text of a command: the part of its command string before the line break. Without
// such a string the menu text serves, stripped of its shortcut, key mark and dots:
// "Open(&O)...\tCtrl+O" loses the part from the tab on, then "(&O)", then "...", and leaves
// "Open".
QString PromptOf(int id, const QString& menuText) {
    if (const char* text = CommandStringFor(id)) return QString::fromUtf8(text).section('\n', 0, 0);
    QString prompt = menuText.section('\t', 0, 0);
    prompt.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    prompt.remove(QStringLiteral("..."));
    return prompt;
}

// The tool tip is the part of the command string after the line break; a string without a break
// gives an empty tip. Only a command with no string at all falls back to the prompt.
QString TipOf(int id, const QString& menuText) {
    if (const char* text = CommandStringFor(id)) return QString::fromUtf8(text).section('\n', 1, 1);
    return PromptOf(id, menuText);
}

}  // namespace

CMainFrame::CMainFrame(IFrameApp* app) : m_pApp(app) {
    // Not deleted on close: a close that comes inside one of the view's nested
    // waits (a page to complete, a scroll script) would delete the view under
    // its own call. The application deletes the frame once its loop has ended.
    setAcceptDrops(true);
    m_idleUpdate.setInterval(kIdleUpdateMs);
    connect(&m_idleUpdate, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    // Only the interval is set here; StartAlarmTimer starts the timer once an alarm has been asked
    // for.
    m_alarmTimer.setInterval(kAlarmCheckMs);
    connect(&m_alarmTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_ALARM); });
    BuildMessageMap();
    SetShowFolderInFileListHook([this](const std::string& folder) { ShowFolderInFileList(folder); });
}

// The hook holds a pointer to this frame and must be gone before the frame is.
CMainFrame::~CMainFrame() { SetShowFolderInFileListHook({}); }

// The stored placement is applied before the bars and the view are made, the size limit after
// them. On false the window is incomplete and must not be shown. The document may be null: the
// title then stays as set below.
bool CMainFrame::LoadFrame(CTomelarkDoc* document) {
    m_pDocument = document;
    PreCreateWindow();
    if (!OnCreate()) return false;
    if (m_pDocument) {
        connect(m_pDocument, &CTomelarkDoc::TitleChanged, this, [this](const QString& title) {
            setWindowTitle(title.isEmpty() ? QStringLiteral("Tomelark") : title + QStringLiteral(" - Tomelark"));
        });
    }
    setWindowTitle(QStringLiteral("Tomelark"));
    OnGetMinMaxInfo();
    m_idleUpdate.start();
    return true;
}

// The default size and the maximised state are set first, so that each early return below leaves a
// usable window: no stored value, unreadable text, a record of the wrong length or a rectangle
// that cannot be used all end the same way.
void CMainFrame::PreCreateWindow() {
    resize(kDefaultWidth, kDefaultHeight);
    m_nCmdShow = SW_SHOWMAXIMIZED;
    const std::optional<std::string> stored =
        platform::IniReadString(g_iniPath, kWindowStateSection, kWindowPlacementKey);
    if (!stored) return;
    const auto bytes = DecodeProfileBinary(*stored);
    if (!bytes) return;
    const std::optional<WindowPlacement> placement = PlacementFromBytes(*bytes);
    if (!placement) return;
    // Subtracted in 64 bits, since the stored numbers may be anything: right 2147483647 with left
    // -1 gives 2147483648, which a 32-bit integer cannot hold.
    const std::int64_t width = std::int64_t{placement->right} - placement->left;
    const std::int64_t height = std::int64_t{placement->bottom} - placement->top;
    // A rectangle without area is no placement either. Nor is one far larger
    // than the desktop: a full-screen window was saved a little larger than the
    // screen, but a window many times its size gets no buffer to paint in.
    if (width <= 0 || height <= 0) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        // Measured against the virtual geometry, which spans all screens joined to the primary
        // one, so a window stretched over two monitors still passes.
        if (width > kMaxPlacementScreens * std::int64_t{desktop.width()} ||
            height > kMaxPlacementScreens * std::int64_t{desktop.height()}) {
            return;
        }
    }
    QRect frame(placement->left, placement->top, static_cast<int>(width), static_cast<int>(height));
    // A window saved on a screen that is no longer there comes back on the primary
    // screen instead of out of sight.
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Touching a screen's available area is enough; a window that is partly outside keeps its
    // place.
    const bool onAScreen = std::any_of(screens.begin(), screens.end(),
                                       [&](const QScreen* s) { return s->availableGeometry().intersects(frame); });
    if (!onAScreen) {
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            frame.moveTopLeft(primary->availableGeometry().topLeft());
        }
    }
    // The rectangle excludes caption and borders, as SaveWindowPlacement stores it. Set as the
    // outer frame instead, the window would change size with each start.
    setGeometry(frame);
    m_nCmdShow = static_cast<int>(ShowCommandAtStart(placement->showCmd));
}

// To be called after LoadFrame, which leaves the show command to use. Any command other than
// maximised shows the window at the size and place already set.
void CMainFrame::ShowAsCreated() {
    if (m_nCmdShow == static_cast<int>(SW_SHOWMAXIMIZED)) {
        showMaximized();
    } else {
        show();
    }
}

// The order matters: the toolbar and the accelerators look up the actions that BuildMenus makes,
// and LoadBarState can only arrange bars that already exist. The first part that fails ends the
// creation with false.
bool CMainFrame::OnCreate() {
    if (!BuildMenus()) return false;

    m_wndToolBar = new QToolBar(QStringLiteral("工具栏"), this);
    // The object name is the key by which Qt's saveState and restoreState recognise a bar; if it
    // changes, layouts saved earlier no longer apply to it.
    m_wndToolBar->setObjectName(QStringLiteral("ToolBar"));
    m_wndToolBar->setFloatable(false);
    m_wndToolBar->setIconSize(QSize(16, 16));
    if (!BuildToolBar()) return false;
    // A button's prompt must not stay in the status bar once the pointer has left
    // for the page, which sends no status text of its own.
    m_wndToolBar->installEventFilter(this);
    addToolBar(Qt::TopToolBarArea, m_wndToolBar);
    // Puts the address bar on a row of its own below the toolbar.
    addToolBarBreak(Qt::TopToolBarArea);

    m_wndReBar = new QToolBar(QStringLiteral("地址栏"), this);
    m_wndReBar->setObjectName(QStringLiteral("ReBar"));
    m_wndReBar->setFloatable(false);
    m_wndReBar->addWidget(new QLabel(QStringLiteral("地址: ")));
    m_wndAddressBar = new QComboBox;
    m_wndAddressBar->setObjectName(QStringLiteral("AddressBar"));
    m_wndAddressBar->setEditable(true);
    m_wndAddressBar->setInsertPolicy(QComboBox::NoInsert);
    m_wndAddressBar->setMinimumWidth(kAddressBarWidth);
    m_wndAddressBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_wndReBar->addWidget(m_wndAddressBar);
    // Enter goes through the normal command route rather than straight to OnAddressEnter, so the
    // view is offered IDOK first and the commands are updated afterwards.
    connect(m_wndAddressBar->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnCmdMsg(IDOK); });
    SetupAddressAutoComplete();
    addToolBar(Qt::TopToolBarArea, m_wndReBar);

    m_wndStatusBar = new CProgressStatusBar(kProgressWidth, this);
    setStatusBar(m_wndStatusBar);
    if (!m_wndStatusBar->SetIndicators(kIndicators)) return false;
    m_wndStatusBar->SetProgressWidth(kProgressWidth);
    m_wndStatusBar->SetProgressRange(0, 100);

    BuildAccelerators();

    // Checked before anything is applied, so that a saved state naming a bar this frame does not
    // have is not loaded in part.
    if (IsSavedBarStateValid(kBarStateProfile)) {
        LoadBarState();
        // Must follow LoadBarState, whose restored layout could show the bar again.
        if (theParaBlock.GetInt(PARA_SHOW_ADDR) == 0) m_wndReBar->hide();
    }

    m_pView = new CTomelarkView(this);
    setCentralWidget(m_pView);
    if (!m_pView->Create(this, m_pDocument)) return false;
    m_pDownloads = new CDownloadHandler(this, GetControlContainerManager()->Profile());
    return true;
}

// Only watches: the event is passed on to the base class, so the toolbar still handles the pointer
// leaving it.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_wndToolBar && event->type() == QEvent::Leave && m_wndStatusBar) {
        m_wndStatusBar->clearMessage();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Runs in the constructor, before any bar, pane or view is made. The handlers therefore hold the
// frame and read its members when they are called; a handler must not copy such a pointer here.
void CMainFrame::BuildMessageMap() {
    m_commands.OnCommand(IDOK, [this] { OnAddressEnter(); });
    m_commands.OnCommand(ID_VIEW_ADDRESS_BAR, [this] { OnToggleAddressBar(); });
    // An update handler that sets only the check mark leaves the command enabled.
    m_commands.OnUpdate(ID_VIEW_ADDRESS_BAR, [this](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_wndReBar && !m_wndReBar->isHidden());
    });
    m_commands.OnCommand(ID_APP_EXIT, [this] { close(); });
    m_commands.OnCommand(ID_CLOCK_OPTIONS, [this] { OnClockAlarmOptions(); });
    m_commands.OnCommand(ID_FULL_SCREEN, [this] { OnToggleFullScreen(); });
    m_commands.OnUpdate(ID_FULL_SCREEN, [this](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(m_bFullScreen);
    });
    m_commands.OnCommand(ID_WIDTH_800, [this] { OnToggleWidth800(); });
    m_commands.OnUpdate(ID_WIDTH_800, [](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(theParaBlock.GetInt(PARA_WIDTH_800) != 0);
    });
    m_commands.OnCommand(ID_ESC_ACTION, [this] { OnEscAction(); });
    BuildShellCommands();
    BuildFrameCommands();
    BuildFavoritesCommands();
    BuildOptionCommands();
    m_commands.OnCommand(ID_VIEW_FILELIST, [this] { OnViewFileList(); });
    m_commands.OnUpdate(ID_VIEW_FILELIST, [this](CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(IsFileListVisible());
    });
    m_commands.OnCommand(ID_VIEW_ARCHIVECONTENTS, [this] { OnViewArchiveContents(); });
    m_commands.OnUpdate(ID_VIEW_ARCHIVECONTENTS, [this](CCmdUI& ui) {
        // The pane's command is enabled only while the web server runs. The check mark needs both
        // the server and a shown pane.
        const bool serving = theWebServer.IsRunning();
        ui.Enable(serving);
        ui.SetCheck(serving && m_wndArchiveBar && !m_wndArchiveBar->isHidden());
    });
    m_commands.OnCommand(ID_AUTO_SCROLL, [this] {
        if (!m_pView) return;
        // One command both starts and stops the scrolling, depending on what the view is doing at
        // that moment.
        if (m_pView->IsAutoScrolling()) {
            m_pView->StopAutoScroll();
        } else {
            m_pView->StartAutoScroll();
        }
    });
    m_commands.OnUpdate(ID_AUTO_SCROLL, [this](CCmdUI& ui) {
        if (!m_pView) return;
        ui.Enable(true);
        ui.SetCheck(m_pView->IsAutoScrolling());
    });
    BuildBookmarkCommands();
}

// Makes an action for a command, owned by the frame and entered in the table that UpdateCommandUI
// walks. It starts disabled and becomes usable at the first update that finds a handler. The id is
// also kept as the action's data, from which UpdateMenuCommandUI reads it back.
QAction* CMainFrame::MakeAction(int id, const QString& text) {
    auto* action = new QAction(text, this);
    action->setData(id);
    action->setStatusTip(PromptOf(id, text));
    action->setToolTip(TipOf(id, text));
    action->setEnabled(false);
    connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    m_actions.emplace(id, action);
    return action;
}

// For items that come and go with their menu: the menu owns the action and it is not entered in
// m_actions, so the regular update passes it by. The caller adds it to the menu and sets its
// enabled state.
QAction* CMainFrame::MakeMenuCommand(QMenu* menu, int id, const QString& text) {
    auto* action = new QAction(text, menu);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    return action;
}

// Null for an id without an action; BuildToolBar takes that as a failure, BuildAccelerators makes
// the action itself.
QAction* CMainFrame::ActionFor(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Turns the flat entry list into nested menus, with `open` as the stack of menus not yet ended.
// For Popup, Item, Popup, Item, EndPopup, EndPopup the stack's depth runs 1, 1, 2, 2, 1, 0. An
// item, separator or end outside any popup makes the build fail.
bool CMainFrame::BuildMenus() {
    std::vector<QMenu*> open;
    for (const MenuEntry& entry : MainMenu()) {
        switch (entry.kind) {
        case MenuEntryKind::Popup: {
            QMenu* menu = open.empty() ? menuBar()->addMenu(QString::fromUtf8(entry.text))
                                       : open.back()->addMenu(QString::fromUtf8(entry.text));
            // Updated as it opens, so that the items reflect the present state and handlers that
            // fill a menu can do so before it is seen.
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenuCommandUI(menu); });
            open.push_back(menu);
            break;
        }
        case MenuEntryKind::EndPopup:
            if (open.empty()) return false;
            open.pop_back();
            break;
        case MenuEntryKind::Separator:
            if (open.empty()) return false;
            open.back()->addSeparator();
            break;
        case MenuEntryKind::Item:
            if (open.empty()) return false;
            open.back()->addAction(MakeAction(entry.id, QString::fromUtf8(entry.text)));
            break;
        }
    }
    // A popup left open at the end of the list is a failure as well.
    return open.empty();
}

// Id 0 stands for a separator. A button shares the action of its menu item, so both are enabled
// and checked together; an id without a menu item ends the build with false.
bool CMainFrame::BuildToolBar() {
    UseFallbackIconTheme();
    for (int id : ToolBarButtons()) {
        if (id == 0) {
            m_wndToolBar->addSeparator();
            continue;
        }
        QAction* menuAction = ActionFor(id);
        if (!menuAction) return false;
        // A command may stand twice on the bar; a widget holds one action once.
        QAction* action = menuAction;
        for (QAction* shown : m_wndToolBar->actions()) {
            // The second button gets an action of its own with the same id and text, so it sends
            // the same command.
            if (shown == menuAction) action = MakeAction(id, menuAction->text());
        }
        action->setIcon(ToolBarIcon(id));
        if (action != menuAction) menuAction->setIcon(action->icon());
        m_wndToolBar->addAction(action);
    }
    return true;
}

// Gives each shortcut to the action of its command. A command without a menu item gets an action
// with no text. Qt ignores the shortcut of a disabled action, so a key works only once an update
// has enabled its command.
void CMainFrame::BuildAccelerators() {
    for (const Accelerator& accelerator : Accelerators()) {
        QAction* action = ActionFor(accelerator.id);
        if (!action) action = MakeAction(accelerator.id, QString());
        // A shortcut works only while a widget of its action is shown: in full
        // screen the menus and bars are not, the frame is.
        addAction(action);
        action->setShortcut(QKeySequence(QString::fromLatin1(accelerator.keys)));
        action->setShortcutContext(Qt::WindowShortcut);
    }
}

// Offers the command to the view, the frame and the application; the first whose table takes it
// ends the search, so a handler in the view hides one here with the same id. The commands are
// updated at once afterwards, so a check mark does not wait for the timer. Returns false if nobody
// took the command.
bool CMainFrame::OnCmdMsg(int id) {
    bool handled = false;
    if (m_pView && m_pView->m_commands.Dispatch(id)) {
        handled = true;
    } else if (m_commands.Dispatch(id)) {
        handled = true;
    } else if (m_pApp && m_pApp->AppCommands().Dispatch(id)) {
        handled = true;
    }
    UpdateCommandUI();
    return handled;
}

// Asks the update handlers in the order OnCmdMsg uses, and the first that answers decides alone.
// Without one, the command is enabled if any of the three tables can carry it out. A handler that
// answers must therefore enable the command itself: this fallback is not reached for it.
void CMainFrame::UpdateOneCommand(int id, QAction* action, QMenu* menu, int index) {
    CCmdUI ui(id, action, menu, index);
    if (m_pView && m_pView->m_commands.DispatchUpdate(ui)) return;
    if (m_commands.DispatchUpdate(ui)) return;
    if (m_pApp && m_pApp->AppCommands().DispatchUpdate(ui)) return;
    const bool handled = (m_pView && m_pView->m_commands.HasCommand(id)) || m_commands.HasCommand(id) ||
                         (m_pApp && m_pApp->AppCommands().HasCommand(id));
    ui.Enable(handled);
}

void CMainFrame::UpdateCommandUI() {
    for (const auto& [id, action] : m_actions) {
        // The recent lists fill their menus only as the menu opens.
        if (id == ID_FILE_MRU_FILE1 || id == ID_FILE_MRU_BOOKMARK1) continue;
        // The null menu tells a handler that no menu is opening; OnUpdateFavorites, for one,
        // returns at once and leaves its list unbuilt.
        UpdateOneCommand(id, action, nullptr, 0);
    }
}

// Walks a copy of the action list, because a handler may add or remove items on the way. Those
// removed meanwhile are skipped by asking the menu again, and those added are not visited in this
// pass. The index passed on is the position in the copy. Sub-menus are left out: each is updated
// when it opens.
void CMainFrame::UpdateMenuCommandUI(QMenu* menu) {
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (action->isSeparator() || action->menu() || !menu->actions().contains(action)) continue;
        bool ok = false;
        const int id = action->data().toInt(&ok);
        if (ok && id != 0) UpdateOneCommand(id, action, menu, i);
    }
}

// Does nothing for an id without a pane. A null text clears the pane.
void CMainFrame::SetPaneTextById(unsigned id, const QString& text) {
    if (!m_wndStatusBar) return;
    QLabel* pane = m_wndStatusBar->PaneFor(id);
    if (!pane) return;
    pane->setText(text.isNull() ? QString(QLatin1String("")) : text);
    // Painted at once rather than at the next pass of the event loop, so the text also appears
    // while a long task keeps the loop busy.
    pane->repaint();
}

// DecideProgress makes the decision and this method only applies it: 30 of 120 shows the bar at
// 25, 120 of 120 hides it, 0 of 0 leaves it as it is. Hiding also clears the text of the progress
// pane.
void CMainFrame::SetProgress(int progress, int maximum) {
    if (!m_wndStatusBar) return;
    const ProgressDecision decision = DecideProgress(progress, maximum);
    switch (decision.step) {
    case ProgressStep::Unchanged:
        break;
    case ProgressStep::Show:
        if (!m_wndStatusBar->IsProgressVisible()) m_wndStatusBar->ShowProgress(true);
        m_wndStatusBar->SetProgressPos(decision.percent);
        break;
    case ProgressStep::Hide:
        if (m_wndStatusBar->IsProgressVisible()) m_wndStatusBar->ShowProgress(false);
        SetPaneTextById(ID_INDICATOR_PROGRESS);
        break;
    }
}

// Remembers the location together with the text shown for it, which may be shorter or unescaped;
// OnAddressEnter needs the pair to get back from the text to the location. For an empty location
// the bar and both remembered values stay as they were.
void CMainFrame::SetAddressText(const QString& url) {
    if (!m_wndAddressBar) return;
    const std::optional<std::string> text = AddressTextFor(url.toStdString(), g_serverBaseUrl.Get());
    if (!text) return;
    m_strShownAddress = url;
    m_strShownAddressText = QString::fromStdString(*text);
    m_wndAddressBar->setEditText(m_strShownAddressText);
}

void CMainFrame::SetupAddressAutoComplete() {
    m_pAddressCompletions = new QStringListModel(this);
    m_pAddressCompleter = new QCompleter(m_pAddressCompletions, this);
    m_pAddressCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    m_pAddressCompleter->setFilterMode(Qt::MatchContains);
    m_pAddressCompleter->setCompletionMode(QCompleter::PopupCompletion);
    m_wndAddressBar->setCompleter(m_pAddressCompleter);
    // textEdited comes only from the user's typing, not from setEditText, so showing a new page's
    // address does not rebuild the list.
    connect(m_wndAddressBar->lineEdit(), &QLineEdit::textEdited, this, [this] { RefreshAddressCompletions(); });
}

void CMainFrame::RefreshAddressCompletions() {
    // The recent files and the addresses typed so far stand in for the desktop's
    // address history.
    QStringList completions;
    // There may be no application object or no recent list; the typed addresses are then the only
    // source.
    if (const CIniRecentList* recent = m_pApp ? m_pApp->RecentFiles() : nullptr) {
        const CIniRecentList& files = *recent;
        for (int i = 0; i < files.GetSize(); ++i) {
            if (!files[i].empty()) completions << QString::fromStdString(files[i]);
        }
    }
    for (int i = 0; i < m_wndAddressBar->count(); ++i) completions << m_wndAddressBar->itemText(i);
    completions.removeDuplicates();
    // Replaced only when it differs, since a new list resets the model under a popup that may be
    // open.
    if (m_pAddressCompletions->stringList() != completions) m_pAddressCompletions->setStringList(completions);
}

void CMainFrame::OnAddressEnter() {
    const QString text = m_wndAddressBar->currentText();
    // The text left as the bar showed it stands for the location it was shown for:
    // Enter opens that page again.
    const QString target = !m_strShownAddress.isEmpty() && text == m_strShownAddressText ? m_strShownAddress : text;
    if (m_pView) m_pView->OpenLocation(target.toStdString());
    // The text is kept as typed, not as the location it stood for. The combo box inserts nothing
    // by itself, so this is where the addresses offered by RefreshAddressCompletions are
    // collected.
    m_wndAddressBar->addItem(text);
}

void CMainFrame::OnToggleAddressBar() {
    // isHidden gives the bar's own state; isVisible would also be false while the frame itself is
    // not shown. The other show and hide decisions here use isHidden for the same reason.
    m_wndReBar->setVisible(m_wndReBar->isHidden());
}

// The link between the ids in the saved state and the bars of this frame. Null means an unknown
// id, or a bar not yet made; IsSavedBarStateValid relies on that.
QWidget* CMainFrame::ControlBarFor(std::uint32_t id) const {
    switch (id) {
    case AFX_IDW_TOOLBAR: return m_wndToolBar;
    case AFX_IDW_REBAR: return m_wndReBar;
    case AFX_IDW_STATUS_BAR: return m_wndStatusBar;
    default: return nullptr;
    }
}

bool CMainFrame::IsSavedBarStateValid(const std::string& profileName) const {
    const std::optional<BarState> state = ReadBarState(g_iniPath, profileName);
    if (!state) return false;
    return IsBarStateValid(*state, [this](std::uint32_t id) { return ControlBarFor(id) != nullptr; });
}

// Applies the layout first and the single bars' visibility after it, so the records win where the
// two differ. An unreadable or empty layout is skipped and the records still apply.
void CMainFrame::LoadBarState() {
    const std::optional<BarState> state = ReadBarState(g_iniPath, kBarStateProfile);
    if (!state) return;
    if (const auto layout = DecodeProfileBinary(state->layout); layout && !layout->empty()) {
        restoreState(QByteArray(reinterpret_cast<const char*>(layout->data()), static_cast<int>(layout->size())));
    }
    for (const BarRecord& record : state->bars) {
        // The address band's visibility is the option's, applied after this.
        if (record.barId == AFX_IDW_REBAR) continue;
        if (QWidget* bar = ControlBarFor(record.barId)) bar->setVisible(record.visible);
    }
}

void CMainFrame::SaveBarState() {
    BarState state;
    for (std::uint32_t id : {AFX_IDW_TOOLBAR, AFX_IDW_REBAR, AFX_IDW_STATUS_BAR}) {
        // A bar hidden only because the frame is hidden counts as shown, so closing from the tray
        // does not save the bars as switched off.
        if (QWidget* bar = ControlBarFor(id)) state.bars.push_back({id, !bar->isHidden(), false, {}});
    }
    const QByteArray layout = saveState();
    // The layout is binary and the INI file holds text, so each byte becomes two letters, low half
    // first: 0x2C gives 'A' + 12 and 'A' + 2, that is "MC".
    state.layout = EncodeProfileBinary(std::vector<std::uint8_t>(layout.begin(), layout.end()));
    WriteBarState(g_iniPath, kBarStateProfile, state);
}

// Stores the size and place the window has when neither maximised nor minimised, with the show
// command beside them, so that a maximised window can later be restored to its normal size.
void CMainFrame::SaveWindowPlacement() {
    QRect normal = normalGeometry();
    // The window, caption and borders included, as large as the screen: the
    // placement holds the part inside them, so that the next start shows the
    // caption on the screen rather than above it.
    if (m_bFullScreen) normal = (screen() ? screen()->geometry() : geometry()).marginsRemoved(m_wpBeforeFullScreen.decoration);
    // Without a usable rectangle the placement stored earlier is left in the file.
    if (!normal.isValid()) return;
    WindowPlacement placement;
    if (m_bFullScreen) {
        // A normal window as large as the screen: the next start opens it with a caption.
        placement.showCmd = SW_SHOWNORMAL;
    } else if (isMinimized()) {
        placement.showCmd = SW_SHOWMINIMIZED;
        if (windowState() & Qt::WindowMaximized) placement.flags = WPF_RESTORETOMAXIMIZED;
    } else if (isMaximized()) {
        placement.showCmd = SW_SHOWMAXIMIZED;
    } else {
        placement.showCmd = SW_SHOWNORMAL;
    }
    placement.left = normal.left();
    placement.top = normal.top();
    // Left plus width, one more than QRect::right(): left 100 and width 800 store 900.
    // PreCreateWindow takes the width as right minus left, so storing 899 would make the window a
    // pixel narrower at each start.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    platform::IniWriteString(g_iniPath, kWindowStateSection, kWindowPlacementKey,
                             EncodeProfileBinary(PlacementToBytes(placement)));
}

// With the restore switch off nothing is written, which counts as success.
bool CMainFrame::SaveSession() {
    if (theParaBlock.GetInt(PARA_SAVE_RST) == 0) return true;
    // The reading point goes into a copy, so that the options in use are not changed by saving.
    CParaBlock session;
    session.CopyFrom(theParaBlock);
    session.CopyIniFile(theParaBlock);
    if (m_pView) {
        int x = 0;
        int y = 0;
        m_pView->GetReadingPoint(&x, &y);
        session.SetInt(PARA_STARTPOINT_X, x, false);
        session.SetInt(PARA_STARTPOINT_Y, y, false);
    }
    session.Save();
    return true;
}

// Passes a newly chosen path to the parts that do not know it yet. A path from the view goes to
// both panes, one from the file list to the view and the archive pane, one from the archive pane
// to the view alone. The flag breaks the circle: while a path is being passed on, further reports
// made on the way are answered with 1 and dropped.
int CMainFrame::OnPathNotify(const std::string& path, int origin) {
    if (m_bRelaying) return 1;
    m_bRelaying = true;
    if (origin != kPathFromView) {
        if (m_pView) m_pView->OpenLocation(path);
    }
    // After EndPanes the panes get no more requests, although their windows still exist.
    if (!m_bPanesEnded) {
        if (origin != kPathFromFileList && origin != kPathFromArchivePane && m_wndFileBar) {
            m_wndFileBar->FileBrowser()->OnSelectFile(path);
        }
        if (origin != kPathFromArchivePane && m_wndArchiveBar) {
            CArchiveContentsDlg* contents = m_wndArchiveBar->ArchiveContents();
            // An archive's path means that another archive is to be listed; any other path is
            // looked up as an entry of the present list.
            if (HasArchiveExtension(path)) {
                contents->OnCommand(IDC_ARCHIVE_RELOAD);
            } else {
                contents->OnSelectEntry(path);
            }
        }
    }
    m_bRelaying = false;
    return 1;
}

// Notes whether the pane was shown before hiding it. OnArchiveOpened reads that note, so the pane
// returns with the next archive only if the reader had it open.
void CMainFrame::OnArchiveClosed() {
    if (m_wndArchiveBar) {
        m_bArchivePaneWanted = !m_wndArchiveBar->isHidden();
        // Cleared at once: a clear left for later could empty the list of an
        // archive opened meanwhile.
        if (!m_bPanesEnded) m_wndArchiveBar->ArchiveContents()->OnCommand(IDC_ARCHIVE_CLEAR);
        if (!m_wndArchiveBar->isHidden()) m_wndArchiveBar->hide();
    } else {
        m_bArchivePaneWanted = false;
    }
    SetPaneTextById(ID_INDICATOR_ARCHIVE);
}

void CMainFrame::OnArchiveOpened() {
    if (!m_bArchivePaneWanted) return;
    // Only to show a pane not shown: the command would hide a shown one.
    if (m_wndArchiveBar && !m_wndArchiveBar->isHidden()) return;
    // Queued, so that the pane is made or shown only after the caller that opened the archive has
    // returned to the event loop.
    QMetaObject::invokeMethod(this, [this] { OnCmdMsg(ID_VIEW_ARCHIVECONTENTS); }, Qt::QueuedConnection);
}

// Called only while there is no pane yet; later the same pane is shown and hidden, so it keeps its
// state.
void CMainFrame::CreateFileBrowserPane() {
    auto* bar = new CThreadDlgBar(this);
    bar->setObjectName(QStringLiteral("FileBar"));
    bar->SetDialogKind(kPaneFileBrowser);
    bar->Create();
    // Queued, as a report from the pane's own side: the relay it starts opens
    // the file once the pane's selection has been handled.
    connect(bar->FileBrowser(), &CDlgFileBrowse::FileSelected, this,
            [this](const QString& path) { OnPathNotify(path.toStdString(), kPathFromFileList); },
            Qt::QueuedConnection);
    addDockWidget(Qt::LeftDockWidgetArea, bar);
    // Shown now, not when the layout gets to it: the show commands and the
    // relay ask at once whether the pane is shown.
    bar->show();
    resizeDocks({bar}, {bar->DockedWidth()}, Qt::Horizontal);
    // Set last: until then OnPathNotify and the show commands treat the pane as not there.
    m_wndFileBar = bar;
}

// The counterpart for the archive's contents, on the right side. Its choices reach OnPathNotify
// with their own origin, which keeps them from being sent back to it.
void CMainFrame::CreateArchivePane() {
    auto* bar = new CThreadDlgBar(this);
    bar->setObjectName(QStringLiteral("ArchiveBar"));
    bar->SetDialogKind(kPaneArchiveContents);
    bar->Create();
    connect(bar->ArchiveContents(), &CArchiveContentsDlg::EntrySelected, this,
            [this](const QString& address) { OnPathNotify(address.toStdString(), kPathFromArchivePane); },
            Qt::QueuedConnection);
    // Closed with its own button, the pane is not wanted back at the next archive.
    connect(bar, &CThreadDlgBar::ClosedByUser, this, [this] { m_bArchivePaneWanted = false; });
    addDockWidget(Qt::RightDockWidgetArea, bar);
    // Shown now, not when the layout gets to it: the show commands and the
    // relay ask at once whether the pane is shown.
    bar->show();
    resizeDocks({bar}, {bar->DockedWidth()}, Qt::Horizontal);
    m_wndArchiveBar = bar;
}

void CMainFrame::OnViewFileList() {
    // While a page is still loading the request is refused with a notice and the pane stays as it
    // is; callers must not count on the pane being there afterwards.
    if (m_pView && !m_pView->IsDocumentComplete()) {
        ShowNotice(QStringLiteral("请等到页面显示完成再选择此功能。"));
        return;
    }
    if (m_wndFileBar) {
        m_wndFileBar->setVisible(m_wndFileBar->isHidden());
    } else {
        CreateFileBrowserPane();
    }
    // Gives the keyboard back to the page, so its scroll keys work at once.
    if (m_pView) m_pView->setFocus();
}

// Shows or hides the pane and records the result as the reader's wish for the next archive. The
// first call makes the pane.
void CMainFrame::OnViewArchiveContents() {
    if (m_wndArchiveBar) {
        m_wndArchiveBar->setVisible(m_wndArchiveBar->isHidden());
        m_bArchivePaneWanted = !m_wndArchiveBar->isHidden();
    } else {
        CreateArchivePane();
        // The page shown is selected once the pane's listing is there.
        m_wndArchiveBar->ArchiveContents()->OnSelectEntry(
            theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP));
        m_bArchivePaneWanted = true;
    }
    if (m_pView) m_pView->setFocus();
}

bool CMainFrame::IsFileListVisible() const { return m_wndFileBar && !m_wndFileBar->isHidden(); }

// Returns whether the pane is shown in the end, even if the folder was empty or missing and
// nothing was selected.
bool CMainFrame::ShowFolderInFileList(const std::string& folder) {
    // OnViewFileList would hide a shown pane, so it is called only for one not shown. It may also
    // refuse during loading, which is why the pane is tested again below.
    if (!IsFileListVisible()) OnViewFileList();
    std::error_code error;
    // With the error argument a folder that cannot be read gives false instead of an exception.
    if (!folder.empty() && std::filesystem::is_directory(folder, error) && m_wndFileBar && !m_bPanesEnded) {
        m_wndFileBar->FileBrowser()->OnGotoFolder(folder);
    }
    return IsFileListVisible();
}

// The close request must go out before the flag is set, since the flag stops all later requests to
// the panes.
void CMainFrame::EndPanes() {
    if (m_wndArchiveBar) m_wndArchiveBar->ArchiveContents()->OnCommand(IDC_ARCHIVE_CLOSE);
    m_bPanesEnded = true;
}

// Asks the user on behalf of another thread and sends the answer back as a message. The message is
// posted for each kind, with 0 after a mere notice or a refusal, so that the asker gets a reply in
// every case. A kind not named here leads to the password dialog.
int CMainFrame::OnArchiveQuery(platform::ThreadId asker, int kind, const std::string& text) {
    int answer = 0;
    if (kind == kQueryNoFirstHeader) {
        ShowNotice(QStringLiteral("抱歉，用固实（solid）方式压缩的文件只能从第1卷打开。"));
    } else if (kind == kQueryRar5) {
        ShowNotice(QStringLiteral("抱歉，本程序不能读取RAR 5.0格式的压缩文件。"));
    } else if (kind == kQueryMissingVolume) {
        // The path may hold anything: never rich text.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Tomelark"),
                        QStringLiteral("请插入包含 ") + QString::fromStdString(text) +
                            QStringLiteral(" 的盘并点“确定”，或点“放弃”退出。"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        box.button(QMessageBox::Cancel)->setText(QStringLiteral("放弃"));
        answer = box.exec() == QMessageBox::Ok ? kAnswerTryAgain : 0;
    } else {
        CArchivePasswordsDlg dialog(nullptr);
        dialog.m_bAskMode = true;
        answer = dialog.DoModal();
    }
    platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, static_cast<std::uintptr_t>(answer), 0});
    return 0;
}

// Writes the session, the bars and the placement. In full screen the bars are shown for a moment
// so that their real state can be read, with painting switched off so that nothing flickers.
void CMainFrame::SaveStateForNextStart() {
    SaveSession();
    // In full screen the bars and panes are saved as the reader had them before:
    // saved hidden, nothing would show them again.
    const bool fullScreen = m_bFullScreen;
    if (fullScreen) {
        setUpdatesEnabled(false);
        ShowBarsAsBeforeFullScreen();
    }
    SaveBarState();
    theParaBlock.SetInt(PARA_SHOW_ADDR, m_wndReBar && !m_wndReBar->isHidden() ? 1 : 0, true);
    if (fullScreen) {
        // This records the bars' visibility anew, from the state just restored, so LeaveFullScreen
        // still brings back the right ones.
        HideBarsForFullScreen();
        setUpdatesEnabled(true);
    }
    SaveWindowPlacement();
}

// Everything is saved first, while the view can still tell its reading point and the bars still
// have their state. Only then are the clock, the timers, the tray icon and the panes ended.
void CMainFrame::closeEvent(QCloseEvent* event) {
    SaveStateForNextStart();
    if (m_pClockDlg) {
        delete m_pClockDlg;
        // Cleared because resizeEvent, childEvent and ShowClock test this pointer, and events can
        // still arrive before the loop ends.
        m_pClockDlg = nullptr;
    }
    if (m_nAlarmTimer != 0) {
        m_alarmTimer.stop();
        m_nAlarmTimer = 0;
    }
    RemoveTrayIcon();
    EndPanes();
    m_idleUpdate.stop();
    // An alarm dialog may be open while the window closes; OnTimer tests this after the dialog
    // returns and does not start the timer again.
    SetShuttingDown();
    event->accept();
    // The program ends with its main window, not with its last visible window:
    // while the reader is hidden, a dialog closing is the last one.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Opens the first dropped item that is an existing local file or folder and ignores the rest. A
// web address has no local path and is passed over.
void CMainFrame::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !QFileInfo::exists(path)) continue;
        if (m_pView) m_pView->OpenLocation(path.toStdString());
        break;
    }
    event->acceptProposedAction();
}

// The height the menu bar takes at the top of the window, 0 if there is none or it is hidden.
int CMainFrame::ClientTop() const {
    const QWidget* menu = menuWidget();
    if (!menu || menu->isHidden()) return 0;
    // QRect::bottom() is the last row inside: a menu at 0 with height 22 gives 21, plus 1 is 22.
    // Before the first layout the geometry may be too small, so the preferred height is the lower
    // bound.
    return std::max(menu->geometry().bottom() + 1, menu->sizeHint().height());
}

// Makes the clock if needed and otherwise applies changed options to it. It is skipped where the
// layered-window function is not available. A radius of 60 makes a square of 120; a new clock gets
// its first position, an existing one is placed from its old rectangle, which must be read before
// the new one is set.
void CMainFrame::ShowClock() {
    if (!g_pfnSetLayeredWindowAttributes) return;
    const bool first = m_pClockDlg == nullptr;
    if (first) m_pClockDlg = new CClockDlg(this);
    const int radius = theParaBlock.GetInt(PARA_CLOCK_RADIUS);
    const int diameter = 2 * radius;
    const QRect was = m_pClockDlg->geometry();
    const ClockPoint at =
        first ? KeepClockInside(FirstClockPosition(width(), ClientTop(), radius), diameter, diameter, width(), height())
              : ResizedClockPosition({was.left(), was.top(), was.left() + was.width(), was.top() + was.height()},
                                     diameter, width(), height());
    m_pClockDlg->setGeometry(at.x, at.y, diameter, diameter);
    m_pClockDlg->m_clock.SetShowSecondHand(theParaBlock.GetInt(PARA_CLOCK_SHOW_SECOND) != 0);
    m_pClockDlg->SetTransparency(theParaBlock.GetInt(PARA_CLOCK_TRANSPARENCY));
    m_pClockDlg->show();
    m_pClockDlg->raise();
    m_pClockDlg->update();
    // The starting point for resizeEvent, which moves the clock by the change in width since this
    // value.
    m_nLastCx = width();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The clock keeps its distance to the right edge; its distance to the top
    // stays by itself, being the frame's child. The event's sizes are the window
    // system's and may be older than the last one handled here (a maximize that
    // comes again reports the size of the first one): the width is the frame's own.
    const int newWidth = width();
    if (newWidth <= 0) return;
    // From width 1000 to 900 a clock at x 700 moves by -100 to 600, so the gap on its right stays.
    // With no earlier width known there is nothing to compare, and it stays put.
    if (m_pClockDlg && m_nLastCx > 0 && newWidth != m_nLastCx) m_pClockDlg->MoveBy(newWidth - m_nLastCx, 0);
    m_nLastCx = newWidth;
    // A window made smaller than the clock's place keeps the whole clock inside.
    if (m_pClockDlg) {
        const ClockPoint kept = KeepClockInside({m_pClockDlg->x(), m_pClockDlg->y()}, m_pClockDlg->width(),
                                                m_pClockDlg->height(), newWidth, event->size().height());
        m_pClockDlg->move(kept.x, kept.y);
    }
}

void CMainFrame::childEvent(QChildEvent* event) {
    QMainWindow::childEvent(event);
    // A bar or pane made after the clock would cover it.
    if (event->added() && m_pClockDlg && event->child() != m_pClockDlg && event->child()->isWidgetType()) {
        // Queued, because the event comes while the child is still being added; raised at once,
        // the clock could be covered when the new widget is shown.
        QMetaObject::invokeMethod(m_pClockDlg, &QWidget::raise, Qt::QueuedConnection);
    }
}

// Begins a full interval even if the timer was already running. A value other than 0 in
// m_nAlarmTimer marks the alarm as active.
void CMainFrame::StartAlarmTimer() {
    m_alarmTimer.stop();
    m_alarmTimer.start();
    m_nAlarmTimer = IDT_ALARM;
}

// Ignores a tick that does not belong to the active alarm, including one that was already on its
// way when the alarm was switched off.
void CMainFrame::OnTimer(int id) {
    if (id == 0 || id != m_nAlarmTimer) return;
    if (!IsAlarmDue(CurrentLocalTime(), m_nAlarmTime)) return;
    // Stopped before the dialog opens: no second check while it is open.
    m_alarmTimer.stop();
    m_nAlarmTimer = 0;
    BringWindowToFront(this);
    CAlarmDlg dialog(this);
    const int answer = dialog.DoModal();
    // The dialog runs its own event loop, in which the frame may have been closed; the timer must
    // then stay stopped.
    if (IsShuttingDown()) return;
    // Cancel means later: a new time is worked out from the present one and the checks begin
    // again. After any other answer the alarm is over until it is set again in the options.
    if (answer == IDCANCEL) {
        m_nAlarmTime = PostponedAlarmTime(CurrentTime());
        StartAlarmTimer();
    }
}

// Only OK changes anything here. Switching the clock off deletes it, so it comes back at its first
// position rather than where it was last.
void CMainFrame::OnClockAlarmOptions() {
    CClockOptionsDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    if (theParaBlock.GetInt(PARA_CLOCK_SHOW) != 0) {
        ShowClock();
    } else if (m_pClockDlg) {
        delete m_pClockDlg;
        m_pClockDlg = nullptr;
    }
    if (theParaBlock.GetInt(PARA_AlARM_SHOW) != 0) {
        m_nAlarmTime = theParaBlock.GetInt(PARA_AlARM_TIME);
        StartAlarmTimer();
    } else {
        m_nAlarmTime = kAlarmOff;
        m_alarmTimer.stop();
        m_nAlarmTimer = 0;
    }
}

void CMainFrame::OnToggleFullScreen() {
    if (m_bFullScreen) {
        LeaveFullScreen();
    } else {
        EnterFullScreen();
    }
}

// The state, normal rectangle and border widths are taken first, since hiding the bars and going
// full screen change what Qt reports. For a maximised window normalGeometry is kept, because
// geometry would give the maximised size.
void CMainFrame::EnterFullScreen() {
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    // The margins are the widths of caption and borders: an inner top of 30 with an outer top of 0
    // gives 30. SaveWindowPlacement subtracts them from the screen if the program is closed in
    // full screen.
    m_wpBeforeFullScreen = {windowState() & ~Qt::WindowFullScreen, isMaximized() ? normalGeometry() : inner,
                            QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                     outer.right() - inner.right(), outer.bottom() - inner.bottom())};
    HideBarsForFullScreen();
    m_bFullScreen = true;
    // Needs the flag set just before: in full screen the 800-pixel limit is off, and with it still
    // on the window could not fill the screen.
    OnGetMinMaxInfo();
    if (m_pView) m_pView->SetScrollBarsOutOfSight(true);
    showFullScreen();
}

// Reverses EnterFullScreen. The flag is cleared before the size limits are worked out, so the
// 800-pixel limit applies again before the window takes its old size.
void CMainFrame::LeaveFullScreen() {
    ShowBarsAsBeforeFullScreen();
    m_hiddenPanes.clear();
    m_bFullScreen = false;
    OnGetMinMaxInfo();
    if (m_pView) m_pView->SetScrollBarsOutOfSight(false);
    if (m_wpBeforeFullScreen.state & Qt::WindowMaximized) {
        showMaximized();
    } else {
        showNormal();
        // After showNormal, since a rectangle set while still in full screen would not be that of
        // the normal window.
        setGeometry(m_wpBeforeFullScreen.normal);
    }
}

// Each bar's visibility is recorded before the bar is hidden. Calling this twice without
// ShowBarsAsBeforeFullScreen in between would record all of them as hidden, and they would not
// come back.
void CMainFrame::HideBarsForFullScreen() {
    m_bStatusBarWasVisible = m_wndStatusBar && !m_wndStatusBar->isHidden();
    m_bToolBarWasVisible = m_wndToolBar && !m_wndToolBar->isHidden();
    m_bAddressBarWasVisible = m_wndReBar && !m_wndReBar->isHidden();
    m_bMenuWasVisible = menuWidget() && !menuWidget()->isHidden();
    for (QWidget* bar : {static_cast<QWidget*>(m_wndStatusBar), static_cast<QWidget*>(m_wndToolBar),
                         static_cast<QWidget*>(m_wndReBar), menuWidget()}) {
        if (bar) bar->hide();
    }
    m_hiddenPanes.clear();
    for (QDockWidget* pane : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A pane the reader had already hidden is not listed and so stays hidden afterwards.
        if (pane->isHidden()) continue;
        m_hiddenPanes.emplace_back(pane);
        pane->hide();
    }
}

void CMainFrame::ShowBarsAsBeforeFullScreen() {
    if (m_wndStatusBar && m_bStatusBarWasVisible) m_wndStatusBar->show();
    if (m_wndToolBar && m_bToolBarWasVisible) m_wndToolBar->show();
    if (m_wndReBar && m_bAddressBarWasVisible) m_wndReBar->show();
    if (menuWidget() && m_bMenuWasVisible) menuWidget()->show();
    for (const QPointer<QDockWidget>& pane : m_hiddenPanes) {
        // The pointer is null if the pane was deleted in the meantime.
        if (pane) pane->show();
    }
}

// Sets the largest size the window may take, from the work area of its screen and the 800-pixel
// option. It must be called again whenever the option or the full-screen state changes. With the
// limit off, Qt's own maximum stands for no limit.
void CMainFrame::OnGetMinMaxInfo() {
    const QScreen* display = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!display) return;
    const QRect work = display->availableGeometry();
    const MinMaxInfo proposed{work.width(), work.height(), work.x(), work.y(), QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const bool limited = !m_bFullScreen && theParaBlock.GetInt(PARA_WIDTH_800) != 0;
    const MinMaxInfo sizes =
        ApplyWidthLimit(proposed, limited, {work.left(), work.top(), work.right() + 1, work.bottom() + 1});
    setMaximumSize(sizes.maxTrackWidth, sizes.maxTrackHeight);
}

// The option is stored before OnGetMinMaxInfo runs, because that method reads it from there.
void CMainFrame::OnToggleWidth800() {
    const bool on = theParaBlock.GetInt(PARA_WIDTH_800) == 0;
    theParaBlock.SetInt(PARA_WIDTH_800, on ? 1 : 0, true);
    // Asked first: a largest size below the window's own makes it narrower, and
    // a window so resized is no longer maximised.
    const bool maximised = isMaximized() && !m_bFullScreen;
    OnGetMinMaxInfo();
    if (maximised) {
        // Maximised anew, so that the new largest size applies at once: 800
        // pixels wide, or the whole work area again.
        showNormal();
        showMaximized();
    }
}

// With the option at 0 Esc ends the program, otherwise it hides the window behind a tray icon. The
// exit is queued, so the handling of the key is finished before the window closes.
void CMainFrame::OnEscAction() {
    if (theParaBlock.GetInt(PARA_ESC_KEY) == 0) {
        QMetaObject::invokeMethod(this, [this] { OnCmdMsg(ID_APP_EXIT); }, Qt::QueuedConnection);
        return;
    }
    // Without an icon there would be no way to bring the window back, so it then stays visible.
    if (!AddTrayIcon()) return;
    hide();
}

// The icon object is made once and kept; later calls only add it again. The application's icon
// serves if the window has none.
bool CMainFrame::AddTrayIcon() {
    if (!m_pTrayIcon) {
        m_pTrayIcon = CTrayIcon::Create();
        // Queued: removing the icon deletes the desktop icon's window, which is
        // still handling the click that reported this.
        connect(
            m_pTrayIcon.get(), &CTrayIcon::Activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnTrayNotify(reason); }, Qt::QueuedConnection);
    }
    const QIcon icon = windowIcon().isNull() ? QApplication::windowIcon() : windowIcon();
    return m_pTrayIcon->Add(icon, QString::fromLatin1(kTrayToolTip));
}

void CMainFrame::RemoveTrayIcon() {
    if (m_pTrayIcon) m_pTrayIcon->Remove();
}

int CMainFrame::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
    // Only a plain click or a request for the context menu brings the window back; other kinds of
    // activation are left alone.
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return 1;
    QWidget* popup = LastActivePopup(this);
    show();
    // A dialog that was open when the window was hidden goes to the front; raising the frame
    // instead could leave it covered.
    QWidget* front = popup ? popup : this;
    front->raise();
    front->activateWindow();
    // showEvent has usually removed the icon by now; this covers a window that was already shown,
    // for which show() sends no event.
    RemoveTrayIcon();
    return 1;
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The icon is there only while the reader is hidden, whoever brings it back.
    if (m_pTrayIcon && m_pTrayIcon->IsShown()) RemoveTrayIcon();
}
