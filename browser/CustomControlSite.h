// The page every browser of the program gets: the engine shows no message box of
// its own (alerts are answered silently, confirms and prompts as refused) and
// keeps its console to itself, whatever the page's scripts do.
#pragma once

#include "browser/EngineOptionKey.h"

#include <QWebEnginePage>

#include <functional>

class CCustomControlSite : public QWebEnginePage {
    Q_OBJECT
public:
    CCustomControlSite(QWebEngineProfile* profile, QObject* parent);

    // The option-override key, for the engine adapter.
    static QString GetOverrideKeyPath();

    // Asked before each navigation the engine starts, in any frame and for each
    // redirect (not for a move within the page shown); false cancels it.
    using NavigationHandler = std::function<bool(const QUrl& url, NavigationType type, bool isMainFrame)>;
    void SetNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;

private:
    NavigationHandler m_navigationHandler;
};
