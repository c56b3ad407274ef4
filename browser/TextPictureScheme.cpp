#include "browser/TextPictureScheme.h"

#include <QBuffer>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace {

struct ServedPicture {
    QString address;
    QByteArray bytes;
    QByteArray mimeType;
    quint64 count = 0;
};

ServedPicture& Served() {
    static ServedPicture served;
    return served;
}

const QString& RunKey() {
    static const QString key = [] {
        quint64 words[2];
        QRandomGenerator::system()->fillRange(words);
        return QString::number(words[0], 16).rightJustified(16, '0') +
               QString::number(words[1], 16).rightJustified(16, '0');
    }();
    return key;
}

}  // namespace

void RegisterTextPictureScheme() {
    QWebEngineUrlScheme scheme(kTextPictureScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not local: a text document from the local server or the web loads it as
    // well as one from a file. Secure: a text document of an https site does not
    // count it as mixed content.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallTextPictureHandler(QWebEngineProfile* profile) {
    if (!profile || profile->urlSchemeHandler(kTextPictureScheme)) return;
    profile->installUrlSchemeHandler(kTextPictureScheme, new CTextPictureHandler(profile));
}

QString ServeTextPicture(const QByteArray& bytes) {
    ServedPicture& served = Served();
    served.bytes = bytes;
    if (bytes.isEmpty()) {
        served.address.clear();
        served.mimeType.clear();
        return {};
    }
    served.mimeType = QMimeDatabase().mimeTypeForData(bytes).name().toLatin1();
    served.address = QStringLiteral("%1:%2/%3").arg(QLatin1String(kTextPictureScheme), RunKey()).arg(++served.count);
    return served.address;
}

void CTextPictureHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const ServedPicture& served = Served();
    if (served.address.isEmpty() || job->requestUrl().toString(QUrl::FullyEncoded) != served.address) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(served.bytes);
    buffer->open(QIODevice::ReadOnly);
    job->reply(served.mimeType, buffer);
}
