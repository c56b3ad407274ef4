// The program's one main window: menus, the tool bar and the address bar at the
// top, the status bar with its indicator panes and the progress bar at the
// bottom, the reader view in between. It routes every command through the view,
// the document, itself and the application, and keeps its placement and bar
// layout in the INI file.
#pragma once

#include "platform/Mailbox.h"
#include "reading/AlarmRules.h"
#include "view/CommandMap.h"
#include "view/ViewFrame.h"

#include <QMainWindow>
#include <QPointer>
#include <QMargins>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CClockDlg;
class CIniRecentList;
class CDownloadHandler;
class CFindBar;
class CProgressStatusBar;
class CTrayIcon;
class CThreadDlgBar;
class CTomelarkDoc;
class CTomelarkView;
class QComboBox;
class QCompleter;
class QDockWidget;
class QStringListModel;
class QToolBar;

inline constexpr char kBarStateProfile[] = "BarSec";
inline constexpr char kWindowStateSection[] = "WindowState";
inline constexpr char kWindowPlacementKey[] = "WindowPlacement";

// The alarm's check, on the frame.
inline constexpr int IDT_ALARM = 2;
inline constexpr int kAlarmCheckMs = 10000;

// What the main window asks of the application that makes it.
class IFrameApp {
public:
    // The last target a command is routed to.
    virtual CCommandMap& AppCommands() = 0;
    // The recent files, which the address bar completes from; none without a list.
    virtual const CIniRecentList* RecentFiles() const = 0;

protected:
    ~IFrameApp() = default;
};

class CMainFrame : public QMainWindow, public IViewFrame {
    Q_OBJECT
public:
    // The application, or none: commands then end at the frame.
    explicit CMainFrame(IFrameApp* app = nullptr);
    ~CMainFrame() override;

    // Window creation: the stored placement, the bars and the view; false when a
    // part could not be made (the frame is then not usable).
    bool LoadFrame(CTomelarkDoc* document);
    // Shows the window as its creation chose: maximised on a first start.
    void ShowAsCreated();

    QWidget* FrameWindow() override { return this; }
    CTomelarkView* GetActiveView() const { return m_pView; }
    CTomelarkDoc* GetActiveDocument() const { return m_pDocument; }

    // A null text clears the pane; an id that is no indicator does nothing.
    void SetPaneTextById(unsigned id, const QString& text = QString()) override;
    void SetProgress(int progress, int maximum) override;
    void SetAddressText(const QString& url) override;
    bool IsSavedBarStateValid(const std::string& profileName) const;

    // Routes a command; false when no target took it.
    bool OnCmdMsg(int id) override;
    // Brings every command's enabled state and check mark up to date.
    void UpdateCommandUI();
    QAction* ActionFor(int id) const;
    // A menu item made while the menu opens (a recent-list entry), routed like
    // every other command and owned by the menu.
    QAction* MakeMenuCommand(QMenu* menu, int id, const QString& text);

    CProgressStatusBar* StatusBar() const { return m_wndStatusBar; }
    QToolBar* ToolBar() const { return m_wndToolBar; }
    QToolBar* ReBar() const { return m_wndReBar; }
    QComboBox* AddressBar() const { return m_wndAddressBar; }

    // Writes the reading state; always returns true.
    bool SaveSession();
    // Everything the next start reads back from this window: the reading state,
    // the bars, the address bar's visibility and the placement.
    void SaveStateForNextStart();

    // A location reported by the view or a pane: the view opens what a pane
    // reports, and the panes hear of it. A report that arrives while a relay runs
    // is dropped. Returns 1.
    int OnPathNotify(const std::string& path, int origin) override;
    // The view left the archive it showed, or opened one.
    void OnArchiveClosed() override;
    void OnArchiveOpened() override;
    // The side panes. Each is made on its first show command and kept for the
    // rest of the run; none of them is restored from the saved bar state.
    // The file-browser pane (left) and the archive-contents pane (right), or none
    // before their first show.
    CThreadDlgBar* FileBar() const { return m_wndFileBar; }
    CThreadDlgBar* ArchiveBar() const { return m_wndArchiveBar; }
    void CreateFileBrowserPane();
    void CreateArchivePane();
    // Shows or hides the file pane, making it on first use. Refused with a notice
    // while the reader's page is still loading. The view gets the focus back.
    void OnViewFileList();
    // Shows or hides the archive pane, making it on first use; the pane is then
    // wanted again when the next archive opens exactly when it is shown now.
    void OnViewArchiveContents();
    // Whether the file pane exists and is not hidden.
    bool IsFileListVisible() const override;
    // Shows the file pane if it is not shown (OnViewFileList, with its refusal
    // while a page loads), then, when `folder` names an existing folder and the
    // pane exists (also if it stayed hidden), shows that folder in it. An empty
    // folder only shows the pane. The folder wins over the pane's own first
    // selection of the reader's file. Returns whether the pane is shown now.
    bool ShowFolderInFileList(const std::string& folder);

    // Puts a reading thread's question to the user and posts the answer to the
    // thread's mailbox (kind: one of the kQuery values; `text` the missing
    // volume's path for kQueryMissingVolume). Returns 0.
    int OnArchiveQuery(platform::ThreadId asker, int kind, const std::string& text = {});

    // Makes the clock window when there is none and places it on its first
    // showing; sizes, styles and shows it from the clock options. A new size
    // keeps the clock's right edge and top, and the whole clock in the window.
    void ShowClock();
    // (Re)starts the alarm's check.
    void StartAlarmTimer();
    // The alarm's check: rings when the minute has come.
    void OnTimer(int id);
    void OnClockAlarmOptions();

    void OnToggleFullScreen();
    void OnToggleWidth800();
    // Quits, or hides the reader behind its notification-area icon; does nothing
    // where the desktop refuses the icon.
    void OnEscAction();
    bool AddTrayIcon();
    void RemoveTrayIcon();
    // The icon was clicked: the left or the right button brings the reader back.
    // Returns 1.
    int OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
    CTrayIcon* TrayIcon() const { return m_pTrayIcon.get(); }

    // Options back to their defaults, the reading position kept; asks first.
    void OnResetOptions();
    // The find bar, made on its first use; none before.
    CFindBar* FindBar() const { return m_pFindBar; }
    void OnFindInPage();

    // The favorites menu, built when it is first opened (frame/FavoritesMenu.cpp).
    void OnUpdateFavorites(CCmdUI& ui);
    void OnFavorite(int id);
    void OnAddFavorite();
    void OnOrganizeFavorites();
    std::vector<std::string> m_favoriteUrls;
    bool m_bFavoritesBuilt = false;

    CCommandMap m_commands;

    CClockDlg* m_pClockDlg = nullptr;
    int m_nAlarmTimer = 0;
    int m_nAlarmTime = kAlarmOff;
    // The width the clock last followed.
    int m_nLastCx = 0;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PreCreateWindow();
    bool OnCreate();
    void BuildMessageMap();
    // The launchers' and the file managers' commands (frame/ShellCommands.cpp).
    void BuildShellCommands();
    // Bookmarks and the library (frame/BookmarkCommands.cpp).
    void BuildBookmarkCommands();
    void OnAddBookmark();
    // The option dialogs' commands (frame/OptionCommands.cpp).
    void BuildOptionCommands();
    void OnTextDisplayOptions();
    void OnZoomOptions();
    static void OnExplorerMenu();
    // The options, the archive passwords and the find bar (frame/FrameCommands.cpp).
    void BuildFrameCommands();
    // The favorites menu's commands (frame/FavoritesMenu.cpp).
    void BuildFavoritesCommands();
    QAction* MakeAction(int id, const QString& text);
    bool BuildMenus();
    bool BuildToolBar();
    void BuildAccelerators();
    void UpdateMenuCommandUI(QMenu* menu);
    void UpdateOneCommand(int id, QAction* action, QMenu* menu, int index);
    QWidget* ControlBarFor(std::uint32_t id) const;
    void LoadBarState();
    void SaveBarState();
    void SaveWindowPlacement();
    void SetupAddressAutoComplete();
    void RefreshAddressCompletions();
    void OnAddressEnter();
    void OnToggleAddressBar();
    void EnterFullScreen();
    void LeaveFullScreen();
    // Hides the menu, the bars and the side panes, noting which were shown.
    void HideBarsForFullScreen();
    // Shows those that full screen hid.
    void ShowBarsAsBeforeFullScreen();
    // The window's largest size: the 800-pixel width while it is on (never in
    // full screen, which covers the screen).
    void OnGetMinMaxInfo();
    // The top of the area below the menu bar.
    int ClientTop() const;
    // Closing: the panes' work ends, and nothing is sent to them afterwards.
    void EndPanes();

    IFrameApp* m_pApp = nullptr;
    CProgressStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndReBar = nullptr;
    QComboBox* m_wndAddressBar = nullptr;
    // The location the address bar was last given and the text it shows for it:
    // without the local server's address for a page of a book, which the engine
    // could not find again from that text alone.
    QString m_strShownAddress;
    QString m_strShownAddressText;
    QCompleter* m_pAddressCompleter = nullptr;
    QStringListModel* m_pAddressCompletions = nullptr;
    CThreadDlgBar* m_wndFileBar = nullptr;
    CThreadDlgBar* m_wndArchiveBar = nullptr;
    CFindBar* m_pFindBar = nullptr;
    bool m_bPanesEnded = false;
    CTomelarkView* m_pView = nullptr;
    CDownloadHandler* m_pDownloads = nullptr;
    CTomelarkDoc* m_pDocument = nullptr;
    std::multimap<int, QAction*> m_actions;
    QTimer m_idleUpdate;
    QTimer m_alarmTimer;
    std::unique_ptr<CTrayIcon> m_pTrayIcon;
    int m_nCmdShow = 0;

public:
    bool m_bRelaying = false;
    bool m_bArchivePaneWanted = false;
    bool m_bFullScreen = false;
    // The side panes that full screen hid.
    std::vector<QPointer<QDockWidget>> m_hiddenPanes;
    bool m_bStatusBarWasVisible = false;
    bool m_bToolBarWasVisible = false;
    bool m_bAddressBarWasVisible = false;
    bool m_bMenuWasVisible = false;
    struct PlacementBeforeFullScreen {
        Qt::WindowStates state;
        QRect normal;
        QMargins decoration;  // the window system's caption and borders around it
    } m_wpBeforeFullScreen;
};
