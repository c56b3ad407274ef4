/*
 * Builds a web page whose scripts can open no dialog and write no console output, and which puts
 * each navigation to a handler, if one is set, before the engine's own answer.
 */
#include "browser/CustomControlSite.h"

#include <QWebEngineSettings>

CCustomControlSite::CCustomControlSite(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // Pages saved from the web keep their online pictures, style sheets and
    // scripts; the reader's download-control options still decide what loads.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
}

QString CCustomControlSite::GetOverrideKeyPath() { return QString::fromUtf8(kOptionOverrideKey); }

// The handler can only add refusals: its true still goes on to the base class, which decides alone
// while no handler is set.
bool CCustomControlSite::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (m_navigationHandler && !m_navigationHandler(url, type, isMainFrame)) return false;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void CCustomControlSite::javaScriptAlert(const QUrl&, const QString&) {}

bool CCustomControlSite::javaScriptConfirm(const QUrl&, const QString&) { return false; }

// The result string stays untouched; the script receives null.
bool CCustomControlSite::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

void CCustomControlSite::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                                  const QString&) {}
