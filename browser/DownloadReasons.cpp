/*
 * Turns the engine's interrupt reason into a Chinese sentence for the user. A few file reasons
 * have a text of their own, the others are sorted by the numeric range they fall in, and a reason
 * outside the ranges gets the general text.
 */
#include "browser/DownloadReasons.h"

namespace {

// The engine's reason for a reply shorter than it said; Qt's list has no name
// for it.
constexpr int kServerContentLengthMismatch = 38;

}  // namespace

QString DownloadInterruptText(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
    switch (reason) {
    case QWebEngineDownloadRequest::FileAccessDenied: return QStringLiteral("没有写入这个位置的权限。");
    case QWebEngineDownloadRequest::FileNoSpace: return QStringLiteral("磁盘空间不足。");
    case QWebEngineDownloadRequest::FileNameTooLong: return QStringLiteral("文件名或路径太长，文件系统放不下。");
    case QWebEngineDownloadRequest::FileTooLarge: return QStringLiteral("文件太大，文件系统放不下。");
    default: break;
    }
    const int code = static_cast<int>(reason);
    if (code >= QWebEngineDownloadRequest::FileFailed && code < QWebEngineDownloadRequest::NetworkFailed) {
        return QStringLiteral("文件无法写入。");
    }
    if (code >= QWebEngineDownloadRequest::NetworkFailed && code < QWebEngineDownloadRequest::ServerFailed) {
        return QStringLiteral("网络连接出错。");
    }
    // This test must precede the range test below: 38 lies between ServerFailed (30) and
    // UserCanceled (40) and would otherwise be reported as a general server error.
    if (code == kServerContentLengthMismatch) {
        return QStringLiteral("服务器没有送来完整的文件。");
    }
    if (code >= QWebEngineDownloadRequest::ServerFailed && code < QWebEngineDownloadRequest::UserCanceled) {
        return QStringLiteral("服务器出错。");
    }
    return QStringLiteral("下载中断。");
}
