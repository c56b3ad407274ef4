/*
 * Decides where a download goes and follows it to its end. OnDownloadRequested sorts requests by
 * address: a local file is cancelled and opened directly, an entry from the local server goes to a
 * temporary folder, and the rest go to a path the user picks. The last two meet in Start, which
 * records the target by download id, connects the signals and only then accepts. From there
 * OnStateChanged acts on the end state, guided by the flags of the target. The active view is
 * looked up again at the end, since it may have changed while the bytes came in.
 */
#include "frame/DownloadHandler.h"

#include "appcore/StartupGlobals.h"
#include "browser/DownloadReasons.h"
#include "controls/GuiHelpers.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"
#include "view/TomelarkView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kBytesPerKilobyte = 1024;
// The progress bar shows 100 only as it goes: a finished download hides it.
constexpr qint64 kMaxPercentWhileRunning = 99;
constexpr char kMailScheme[] = "mailto";

// Falls back to the address when the request has no file name, so that a message still says which
// download it means.
QString NameOf(const QWebEngineDownloadRequest* download) {
    const QString name = download->downloadFileName();
    return name.isEmpty() ? download->url().toDisplayString() : name;
}

}  // namespace

CDownloadHandler::CDownloadHandler(CMainFrame* frame, QWebEngineProfile* profile)
    : QObject(frame), m_pFrame(frame) {
    if (profile) connect(profile, &QWebEngineProfile::downloadRequested, this, &CDownloadHandler::OnDownloadRequested);
    // The method is named by a string, so renaming OpenMailAddress or dropping its Q_INVOKABLE
    // breaks mail links at run time, not at compile time.
    QDesktopServices::setUrlHandler(QString::fromLatin1(kMailScheme), this, "OpenMailAddress");
}

CDownloadHandler::~CDownloadHandler() {
    // From here on mail addresses go the default way again, not to an object being destroyed.
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(kMailScheme));
    if (m_temporaryFolder.empty()) return;
    // The overload with an error code keeps a file that cannot be removed from throwing out of the
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(m_temporaryFolder, error);
}

void CDownloadHandler::OnDownloadRequested(QWebEngineDownloadRequest* download) {
    // A page saved by the view's save command is the view's to watch.
    if (download->isSavePageDownload()) return;
    // The engine asks again, with a new request, for a download it resumes after
    // a network failure: it goes on where it was going, without a second question.
    if (const auto known = m_targets.find(download->id()); known != m_targets.end()) {
        // The resumed request is a new object, so it needs its own directory, name and
        // connections; the id ties it to the old one.
        Start(download, known->second);
        return;
    }
    const QUrl url = download->url();
    if (url.isLocalFile()) {
        // Already on the disk: nothing to fetch, only a program to show it.
        download->cancel();
        OpenFileWithDesktop(url.toLocalFile());
    } else if (IsOnLocalServer(url.toString(QUrl::FullyEncoded).toStdString())) {
        OpenArchiveEntry(download);
    } else {
        SaveFromWeb(download);
    }
}

void CDownloadHandler::OpenArchiveEntry(QWebEngineDownloadRequest* download) {
    const QString folder = NewTemporaryFolder();
    if (folder.isEmpty()) {
        // Start has not connected the request yet, so this cancel brings no call of OnStateChanged
        // and the message has to come from here.
        download->cancel();
        ShowNotice(QStringLiteral("无法建立临时文件，打不开压缩文件中的这个文件：\n") + NameOf(download));
        return;
    }
    CTomelarkView* view = m_pFrame ? m_pFrame->GetActiveView() : nullptr;
    // Whether the view waits for this page is asked now and again when the file is complete; the
    // answer here only chooses the view over the desktop's program.
    Start(download, {QDir(folder).filePath(download->downloadFileName()), true,
                     view && view->ShowsDownloadedPage(*download)});
}

void CDownloadHandler::SaveFromWeb(QWebEngineDownloadRequest* download) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // With no download folder, or one that is not on the disk, the dialog starts in the home
    // folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    const QString proposed = QDir(folder).filePath(download->downloadFileName());
    const QString path = QFileDialog::getSaveFileName(m_pFrame, QStringLiteral("保存下载的文件"), proposed);
    if (path.isEmpty()) {
        download->cancel();
        EndProgress(QStringLiteral("下载已取消：") + NameOf(download));
        return;
    }
    Start(download, {path, false});
}

void CDownloadHandler::Start(QWebEngineDownloadRequest* download, const Target& target) {
    // Kept so that a resumed request with this id finds the same path; a resume writes the same
    // value back.
    m_targets[download->id()] = target;
    const QFileInfo file(target.path);
    // The engine wants the directory and the name apart, and only before accept. A path of
    // /home/u/a.pdf is set as /home/u and a.pdf.
    download->setDownloadDirectory(file.absolutePath());
    download->setDownloadFileName(file.fileName());
    if (!target.openWhenDone) {
        connect(download, &QWebEngineDownloadRequest::receivedBytesChanged, this,
                [this, download] { ShowProgress(download); });
    }
    // Not isFinished: an interrupted download does not count as finished.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this,
            [this, download, target] { OnStateChanged(download, target); });
    // Accepted after the connections are made, so that no change of state is missed.
    download->accept();
    if (!target.openWhenDone) ShowProgress(download);
}

// The lambda in Start holds its own copy of the target, so this does not depend on the map. Past
// the first test three states remain: completed, interrupted and cancelled.
void CDownloadHandler::OnStateChanged(QWebEngineDownloadRequest* download, const Target& target) {
    const QWebEngineDownloadRequest::DownloadState state = download->state();
    if (state == QWebEngineDownloadRequest::DownloadRequested || state == QWebEngineDownloadRequest::DownloadInProgress) {
        return;
    }
    if (target.openWhenDone) {
        CTomelarkView* view = m_pFrame ? m_pFrame->GetActiveView() : nullptr;
        if (state == QWebEngineDownloadRequest::DownloadCompleted && target.showInView) {
            // Not when the reader went on to another page meanwhile.
            if (view && view->ShowsDownloadedPage(*download)) {
                view->ShowArchiveEntryCopy(target.path.toStdString(),
                                           download->url().toString(QUrl::FullyEncoded).toStdString());
            }
        } else if (state == QWebEngineDownloadRequest::DownloadCompleted) {
            // Reached only for entries the view did not ask for. A page the reader has left does
            // not fall through to here, as the branch above has already taken it.
            OpenFileWithDesktop(target.path);
        } else if (state == QWebEngineDownloadRequest::DownloadInterrupted) {
            ShowNotice(QStringLiteral("无法从压缩文件中读出这个文件：\n") + QFileInfo(target.path).fileName());
        }
        return;
    }
    switch (state) {
    case QWebEngineDownloadRequest::DownloadCompleted:
        EndProgress(QStringLiteral("下载完成：") + target.path);
        break;
    case QWebEngineDownloadRequest::DownloadInterrupted:
        EndProgress(QStringLiteral("下载失败：") + target.path);
        ShowNotice(QStringLiteral("下载失败：\n") + target.path + '\n' + DownloadInterruptText(download->interruptReason()));
        break;
    default:
        EndProgress(QStringLiteral("下载已取消：") + target.path);
        break;
    }
}

void CDownloadHandler::OpenWithDesktop(const QString& target, const QString& failure) {
    ::OpenWithDesktop(target.toStdString(), this, [failure] { ShowNotice(failure); });
    if (m_pFrame) m_pFrame->SetPaneTextById(ID_SEPARATOR, QStringLiteral("已交给桌面程序打开：") + target);
}

void CDownloadHandler::OpenFileWithDesktop(const QString& path) {
    OpenWithDesktop(path, DesktopOpenFailedText(path));
}

void CDownloadHandler::OpenMailAddress(const QUrl& address) {
    // xdg-open returns a failure when no program of the desktop takes mail.
    OpenWithDesktop(address.toString(QUrl::FullyEncoded),
                    QStringLiteral("无法写邮件到这个地址：\n") + address.toDisplayString() +
                        QStringLiteral("\n桌面的打开程序 ") + QString::fromLatin1(kDesktopOpener) +
                        QStringLiteral(" 没有找到，或没有找到收发邮件的程序。"));
}

QString CDownloadHandler::NewTemporaryFolder() {
    if (m_temporaryFolder.empty()) {
        // mkdtemp makes it readable by us alone.
        std::string pattern = QDir::tempPath().toStdString() + "/tomelark-open-XXXXXX";
        // mkdtemp writes the final name into the pattern itself. The member is set only on
        // success, so after a failure it stays empty and the next call tries again.
        if (!mkdtemp(pattern.data())) return {};
        m_temporaryFolder = pattern;
    }
    // The count goes up even when mkdir fails, so no number is tried twice; the first two entries
    // go to the sub-folders 1 and 2.
    const std::string folder = m_temporaryFolder + '/' + std::to_string(++m_nTemporaryCount);
    if (mkdir(folder.c_str(), S_IRWXU) != 0) return {};
    return QString::fromStdString(folder);
}

void CDownloadHandler::ShowProgress(QWebEngineDownloadRequest* download) {
    // A byte count that arrives after the end must not bring back the bar that EndProgress has
    // cleared.
    if (!m_pFrame || download->state() != QWebEngineDownloadRequest::DownloadInProgress) return;
    const qint64 total = download->totalBytes();
    const qint64 received = download->receivedBytes();
    // Without a known total the bar is left alone and only the kilobytes move. With 512 of 2048
    // bytes the bar shows 25; with all 2048 it shows 99.
    if (total > 0) {
        m_pFrame->SetProgress(static_cast<int>(std::min(received * 100 / total, kMaxPercentWhileRunning)), 100);
    }
    m_pFrame->SetPaneTextById(ID_SEPARATOR, QStringLiteral("正在下载：%1（%2 KB）")
                                                .arg(NameOf(download))
                                                .arg(received / kBytesPerKilobyte));
}

void CDownloadHandler::EndProgress(const QString& text) {
    if (!m_pFrame) return;
    m_pFrame->SetProgress(-1, 0);
    m_pFrame->SetPaneTextById(ID_SEPARATOR, text);
}
