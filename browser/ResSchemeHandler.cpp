/*
 * Answers requests for the "res" scheme with files compiled into the program. The scheme is
 * declared to the engine first, then a handler is tied to a profile; from there each request
 * reaches requestStarted, which cuts the name from the address, has BuiltInResourcePath look it up
 * and replies from memory.
 */
#include "browser/ResSchemeHandler.h"

#include "platform/DataFolder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

// Q_INIT_RESOURCE may not stand inside a namespace.
static void InitBuiltInResources() { Q_INIT_RESOURCE(res); }

namespace {

// Goes by the ending alone. A resource with an ending not listed is sent as plain bytes, so a new
// kind of page or picture needs its own line here.
QByteArray ContentTypeFor(const QString& name) {
    const QString lower = name.toLower();
    if (lower.endsWith(".page") || lower.endsWith(".htm") || lower.endsWith(".html")) return "text/html";
    if (lower.endsWith(".png")) return "image/png";
    if (lower.endsWith(".gif")) return "image/gif";
    if (lower.endsWith(".jpg") || lower.endsWith(".jpeg")) return "image/jpeg";
    if (lower.endsWith(".css")) return "text/css";
    return "application/octet-stream";
}

}  // namespace

void RegisterResScheme() {
    QWebEngineUrlScheme scheme(kResScheme);
    // Path syntax has no host part, so the executable's path in the address is not taken for a
    // server name.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Local: web pages cannot load or link the program's own pages.
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallResSchemeHandler(QWebEngineProfile* profile) {
    InitBuiltInResources();
    if (!profile || profile->urlSchemeHandler(kResScheme)) return;
    // The profile is the handler's parent and deletes it.
    profile->installUrlSchemeHandler(kResScheme, new CResSchemeHandler(profile));
}

QString ResourceUrl(const QString& name) {
    return QStringLiteral("res://%1/%2").arg(QString::fromStdString(platform::ExecutablePath()), name);
}

QString BuiltInResourcePath(const QString& name) {
    // Needed here as well, because the text filter looks up its patterns through this function
    // whether or not a handler was installed.
    InitBuiltInResources();
    if (name.isEmpty() || name.contains('/')) return {};
    const QDir folder(QStringLiteral(":/res"));
    for (const QString& entry : folder.entryList(QDir::Files)) {
        // Resource paths are case-sensitive, so the folder is listed and compared, and the stored
        // spelling is returned.
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return folder.filePath(entry);
    }
    return {};
}

void CResSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // An address ending in "/" gives an empty name, which fails below as not found.
    const QString name = job->requestUrl().path().section('/', -1);
    const QString path = BuiltInResourcePath(name);
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The reply is read after this method returns, so the bytes sit in a buffer owned by the job
    // and not in the local file.
    auto* buffer = new QBuffer(job);
    buffer->setData(file.readAll());
    buffer->open(QIODevice::ReadOnly);
    job->reply(ContentTypeFor(name), buffer);
}
