/*
 * Puts named style sheets into web documents by generating one JavaScript function and running it
 * in two ways. SetProfileDocumentStyle stores it in the profile for documents created later, while
 * ApplyDocumentStyle runs it at once in a page that exists. Both use the application world, so a
 * later call with the same name finds the sheet and replaces or removes it.
 */
#include "browser/DocumentStyles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

constexpr char kScriptPrefix[] = "tomelark-style-";

// A constructed sheet adopted by the document: it needs no element, so it can
// be in place before the parser has made any. The document remembers its
// sheets in a property of the application world, which the page cannot see.
QString StyleScript(const QString& name, const QString& css, DocumentKind kind, bool withFrames) {
    // JSON does the quoting of the script's arguments: ["dark","p{}",false] loses its brackets and
    // becomes "dark","p{}",false. Empty CSS becomes null, which selects removal.
    QJsonArray arguments{name, css.isEmpty() ? QJsonValue() : QJsonValue(css), kind == DocumentKind::PlainText};
    QString json = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);
    // Both placeholders are filled by one arg call, so a "%1" inside the CSS is not substituted
    // again. A frame whose document may not be read is skipped together with its subframes.
    return QStringLiteral(
               "(function (name, css, textOnly) {"
               "  function apply(win) {"
               "    var doc;"
               "    try { doc = win.document; } catch (e) { return; }"
               "    if (doc && !(textOnly && doc.contentType !== 'text/plain')) {"
               "      var sheets = doc.__tomelarkSheets || (doc.__tomelarkSheets = {});"
               "      var sheet = sheets[name];"
               "      if (css === null) {"
               "        if (sheet) {"
               "          doc.adoptedStyleSheets = doc.adoptedStyleSheets.filter(function (s) { return s !== sheet; });"
               "          delete sheets[name];"
               "        }"
               "      } else {"
               "        if (!sheet) {"
               "          sheet = sheets[name] = new CSSStyleSheet();"
               "          doc.adoptedStyleSheets = doc.adoptedStyleSheets.concat([sheet]);"
               "        }"
               "        sheet.replaceSync(css);"
               "      }"
               "    }"
               "    if (%1) for (var i = 0; i < win.frames.length; ++i) apply(win.frames[i]);"
               "  }"
               "  apply(window);"
               "})(%2);")
        .arg(withFrames ? QStringLiteral("true") : QStringLiteral("false"), json);
}

}  // namespace

void SetProfileDocumentStyle(QWebEngineProfile* profile, const QString& name, const QString& css, DocumentKind kind) {
    if (!profile) return;
    QWebEngineScriptCollection* scripts = profile->scripts();
    const QString scriptName = QString::fromLatin1(kScriptPrefix) + name;
    // The collection accepts several scripts of one name, so the old one goes first; with empty
    // CSS this removal is all that happens.
    for (const QWebEngineScript& old : scripts->find(scriptName)) scripts->remove(old);
    if (css.isEmpty()) return;
    QWebEngineScript script;
    script.setName(scriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(true);
    // The engine injects this into subframes itself, so the script does not walk them.
    script.setSourceCode(StyleScript(name, css, kind, false));
    scripts->insert(script);
}

void ApplyDocumentStyle(QWebEnginePage* page, const QString& name, const QString& css, DocumentKind kind) {
    // runJavaScript reaches the main frame only, hence the walk through the frames.
    if (page) page->runJavaScript(StyleScript(name, css, kind, true), QWebEngineScript::ApplicationWorld);
}
