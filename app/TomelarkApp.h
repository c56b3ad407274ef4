// The application object: brings the program up in its fixed order, notes every
// left click inside the reading view for the pop-up filter, keeps the recent-file
// and recent-bookmark lists, and takes the program down again.
#pragma once

#include "controls/GuiHelpers.h"
#include "frame/MainFrame.h"
#include "platform/Mailbox.h"
#include "platform/SignalPipe.h"
#include "view/CommandMap.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <future>
#include <memory>
#include <string>

class CCmdUI;
class CIniRecentList;
class CTomelarkDoc;
class QSocketNotifier;

class CTomelarkApp : public QObject, public IFrameApp {
    Q_OBJECT
public:
    CTomelarkApp();
    ~CTomelarkApp() override;

    // arguments: the program's arguments after its name. False ends the program.
    bool InitInstance(const QStringList& arguments);
    // Returns the exit code given.
    int ExitInstance(int exitCode = 0);

    CMainFrame* GetMainWnd() const { return m_pMainWnd; }
    CCommandMap& AppCommands() override { return m_commands; }
    const CIniRecentList* RecentFiles() const override { return m_pRecentFileList.get(); }
    CTomelarkDoc* GetDocument() const { return m_pDocument.get(); }

    // On the GUI thread.
    void AddToRecentFileList(const std::string& path);
    void LoadRecentFileList(int count);

    // What closing the window saves, and the recent lists, written while the
    // window stays open: the session manager asks for it before a logout.
    void SaveForSessionEnd();

    // Set once the main window closes: waits for the engine end then (the flag
    // lies with the GUI helpers, where the view and the frame read it).
    static bool IsShuttingDown();
    static void SetShuttingDown();

    std::unique_ptr<CIniRecentList> m_pRecentFileList;
    std::unique_ptr<CIniRecentList> m_pRecentBookmarkList;
    // The window toolkit's opacity setter itself: what the application sets
    // there, the frame and the clock see.
    SetLayeredWindowAttributesFn& m_pfnSetLayeredWindowAttributes = g_pfnSetLayeredWindowAttributes;
    CCommandMap m_commands;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMessageMap();
    void OnAppAbout();
    bool OnOpenRecentFile(int id);
    bool OnOpenRecentBookmark(int id);
    void OnUpdateRecentFileMenu(CCmdUI& ui);
    void OnUpdateRecentBookmarkMenu(CCmdUI& ui);
    // What the command line and the stored reading position ask to open first.
    struct FirstLocation;
    // Decides the first location, sets the reading state it begins with, and
    // starts writing that state and listing the location's archive on a thread
    // of its own, while the engine starts.
    std::unique_ptr<FirstLocation> PlanFirstLocation(const QStringList& arguments);
    bool OpenFirstLocation(FirstLocation& first);
    // Waits, handling events, until that thread is done.
    void FinishFirstLocationReading();
    void UpdateRecentMenu(CIniRecentList& list, CCmdUI& ui, const QString& placeholder);
    // The local server reads the current archive; reading threads put their
    // questions and status text to the main window.
    void ConnectArchiveAccess();
    // Gives up every pending question and stops the server.
    void DisconnectArchiveAccess();
    void AnswerArchiveQuery(platform::ThreadId asker, int kind, const std::string& text);
    void ShowArchiveStatus(const std::string& text);
    // Shows the main window as it was created, once: at start-up, or sooner for
    // a question that comes before.
    void ShowWindowAtStart();
    // A logout's SIGTERM, Ctrl+C's SIGINT and a closed terminal's SIGHUP close the
    // main window as its close box does, from the event loop.
    void ListenForEndSignals();
    void StopListeningForEndSignals();
    void OnEndSignal();
    void WriteRecentLists();

    std::unique_ptr<CTomelarkDoc> m_pDocument;
    QPointer<CMainFrame> m_pMainWnd;
    platform::SignalPipe m_endSignals;
    std::unique_ptr<QSocketNotifier> m_pEndSignalNotifier;
    std::shared_future<void> m_firstLocationReading;
    bool m_bWindowShown = false;
};

extern CTomelarkApp* theApp;
