// What the engine would download instead of showing: a local file, or an archive
// entry written to a private temporary file, goes to the desktop's program for
// it, except a book's saved MHTML page that the view went to: the view shows it
// from its temporary file (the engine shows such pages only from local files);
// a file from the web is saved where the user says, with its progress in the
// status bar and a word when it ends or fails. A mail address (a "mailto:" link
// of a page, the About box's) goes to the desktop's mail program. Nothing
// vanishes without a word.
#pragma once

#include "controls/GuiHelpers.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <string>

class CMainFrame;
class QUrl;
class QWebEngineDownloadRequest;
class QWebEngineProfile;

class CDownloadHandler : public QObject {
    Q_OBJECT
public:
    // Takes every download the profile asks for while it lives.
    CDownloadHandler(CMainFrame* frame, QWebEngineProfile* profile);
    // Removes the temporary files of archive entries.
    ~CDownloadHandler() override;

    // Every "mailto:" address the program opens (the engine's too) comes here.
    Q_INVOKABLE void OpenMailAddress(const QUrl& address);

    // The private folder of this run's temporary files; empty until the first.
    const std::string& TemporaryFolder() const { return m_temporaryFolder; }

private:
    void OnDownloadRequested(QWebEngineDownloadRequest* download);
    void OpenArchiveEntry(QWebEngineDownloadRequest* download);
    void SaveFromWeb(QWebEngineDownloadRequest* download);
    // Hands a file or an address to the desktop's program for it; tells the
    // user `failure` when that cannot be started or fails.
    void OpenWithDesktop(const QString& target, const QString& failure);
    void OpenFileWithDesktop(const QString& path);
    // A new folder of its own inside the private folder, so that entries of one
    // name do not overwrite each other; empty when it cannot be made.
    QString NewTemporaryFolder();
    struct Target {
        QString path;
        bool openWhenDone = false;  // an archive entry for the desktop's program
        bool showInView = false;    // or for the view, which asked for it as its page
    };
    void Start(QWebEngineDownloadRequest* download, const Target& target);
    void OnStateChanged(QWebEngineDownloadRequest* download, const Target& target);
    void ShowProgress(QWebEngineDownloadRequest* download);
    void EndProgress(const QString& text);

    QPointer<CMainFrame> m_pFrame;
    std::string m_temporaryFolder;
    int m_nTemporaryCount = 0;
    std::map<quint32, Target> m_targets;  // by download id: where each one goes
};
