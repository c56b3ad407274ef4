// Style sheets the program lays over the documents the engine shows: the forced
// page colours, the small-zoom body zoom and the text filter's style. Each has a
// name; it lives in the application world, so it applies with page scripts off
// and out of their reach: as a profile script for documents still to come (every
// frame) and, on request, on a page already shown.
#pragma once

#include <QString>

class QWebEnginePage;
class QWebEngineProfile;

enum class DocumentKind { Every, PlainText };

// Sets (or, with an empty sheet, removes) the named sheet for documents that the
// profile's pages create from now on.
void SetProfileDocumentStyle(QWebEngineProfile* profile, const QString& name, const QString& css, DocumentKind kind);
// The same on the page's current document and its same-origin frames.
void ApplyDocumentStyle(QWebEnginePage* page, const QString& name, const QString& css, DocumentKind kind);
