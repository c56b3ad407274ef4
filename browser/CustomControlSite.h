// The page every browser of the program gets: the engine shows no message box of
// its own (alerts are answered silently, confirms and prompts as refused) and
// keeps its console to itself, whatever the page's scripts do.
#pragma once

#include <QWebEnginePage>

// The key under which the program keeps the engine's options (colours, style
// sheet), read by the engine adapter instead of the engine's own settings.
inline constexpr char kOptionOverrideKey[] = "Software\\Quorvane\\Tomelark\\IE Options";

class CCustomControlSite : public QWebEnginePage {
    Q_OBJECT
public:
    CCustomControlSite(QWebEngineProfile* profile, QObject* parent);

    // The option-override key, for the engine adapter.
    static QString GetOverrideKeyPath();

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceId) override;
};
