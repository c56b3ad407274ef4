// The text pages' background picture, served to the documents that show it by
// an address of the program's own scheme, "text-picture:<key>/<n>". The style
// sheet laid over every document names the address rather than carrying the
// picture, so that only a document the sheet styles (a plain-text one) loads the
// picture: a page of many frames does not take megabytes into each of them.
//
// The key is drawn at random for each run, so that a web page cannot guess the
// address of the user's picture; the number changes with every picture served,
// so that no document shows an older one from the engine's cache. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

inline constexpr char kTextPictureScheme[] = "text-picture";

// Before the QApplication exists.
void RegisterTextPictureScheme();
// Once per profile; later calls for the same profile do nothing.
void InstallTextPictureHandler(QWebEngineProfile* profile);
// Serves these bytes from now on, under a new address, which it returns; no bytes
// serve nothing and give an empty address.
QString ServeTextPicture(const QByteArray& bytes);

class CTextPictureHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
