// The program's one main window: menus, the tool bar and the address bar at the
// top, the status bar with its indicator panes and the progress bar at the
// bottom, the reader view in between. It routes every command through the view,
// the document, itself and the application, and keeps its placement and bar
// layout in the INI file.
#pragma once

#include "frame/CommandMap.h"
#include "platform/Mailbox.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <string>

class CProgressStatusBar;
class CTomelarkDoc;
class CTomelarkView;
class QComboBox;
class QCompleter;
class QStringListModel;
class QToolBar;

// The path relay: a location travelling between the view, the frame and the side
// panes, with the sender's id (WM_USER + 112 and its origins).
inline constexpr unsigned WM_PATHNOTIFY = 0x0400 + 112;
inline constexpr int kPathToPane = 0;
inline constexpr int kPathFromView = 1;
inline constexpr int kPathFromFileList = 3;
inline constexpr int kPathFromArchivePane = 4;

inline constexpr char kBarStateProfile[] = "BarSec";
inline constexpr char kWindowStateSection[] = "WindowState";
inline constexpr char kWindowPlacementKey[] = "WindowPlacement";

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Window creation: the stored placement, the bars and the view; false when a
    // part could not be made (the frame is then not usable).
    bool LoadFrame(CTomelarkDoc* document);
    // Shows the window as its creation chose: maximised on a first start.
    void ShowAsCreated();

    CTomelarkView* GetActiveView() const { return m_pView; }
    CTomelarkDoc* GetActiveDocument() const { return m_pDocument; }

    // A null text clears the pane; an id that is no indicator does nothing.
    void SetPaneTextById(unsigned id, const QString& text = QString());
    void SetProgress(int progress, int maximum);
    void SetAddressText(const QString& url);
    bool IsSavedBarStateValid(const std::string& profileName) const;

    // Routes a command; false when no target took it.
    bool OnCmdMsg(int id);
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
    int OnPathNotify(const std::string& path, int origin);
    // The view left the archive it showed, or opened one.
    void OnArchiveClosed();
    void OnArchiveOpened();
    // Puts a reading thread's question to the user and posts the answer to the
    // thread's mailbox (kind: one of the kQuery values; `text` the missing
    // volume's path for kQueryMissingVolume). Returns 0.
    int OnArchiveQuery(platform::ThreadId asker, int kind, const std::string& text = {});

    CCommandMap m_commands;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void PreCreateWindow();
    bool OnCreate();
    void BuildMessageMap();
    // The launchers' and the file managers' commands (frame/ShellCommands.cpp).
    void BuildShellCommands();
    static void OnExplorerMenu();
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

    CProgressStatusBar* m_wndStatusBar = nullptr;
    QToolBar* m_wndToolBar = nullptr;
    QToolBar* m_wndReBar = nullptr;
    QComboBox* m_wndAddressBar = nullptr;
    QCompleter* m_pAddressCompleter = nullptr;
    QStringListModel* m_pAddressCompletions = nullptr;
    CTomelarkView* m_pView = nullptr;
    CTomelarkDoc* m_pDocument = nullptr;
    std::multimap<int, QAction*> m_actions;
    QTimer m_idleUpdate;
    int m_nCmdShow = 0;

public:
    bool m_bRelaying = false;
    bool m_bArchivePaneWanted = false;
    bool m_bFullScreen = false;
};
