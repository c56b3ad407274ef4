#include "browser/CustomControlSite.h"

CCustomControlSite::CCustomControlSite(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

QString CCustomControlSite::GetOverrideKeyPath() { return QString::fromUtf8(kOptionOverrideKey); }

void CCustomControlSite::javaScriptAlert(const QUrl&, const QString&) {}

bool CCustomControlSite::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool CCustomControlSite::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

void CCustomControlSite::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                                  const QString&) {}
