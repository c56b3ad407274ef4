// The "res" URL scheme: the program's built-in resources (the home page, its
// background picture, the error page, icons), served from the Qt resource file.
// An address names the executable's full path and the resource, as
// "res:///path/to/tomelark/Tomelark_home.page"; only the last segment selects
// the resource, and only resources built into the program are ever served.
#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

inline constexpr char kResScheme[] = "res";
inline constexpr char kHomePageResource[] = "Tomelark_home.page";
inline constexpr char kErrorPageResource[] = "dnserror.htm";

// Before the QApplication exists.
void RegisterResScheme();
// Once per profile; later calls for the same profile do nothing.
void InstallResSchemeHandler(QWebEngineProfile* profile);
// "res://" + the executable's path + "/" + name.
QString ResourceUrl(const QString& name);
// The Qt resource path of a built-in resource (name matched without regard to
// case), or an empty text.
QString BuiltInResourcePath(const QString& name);

class CResSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
