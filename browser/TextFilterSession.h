// The engine's session as the text-hook library's filter meets it. A filter
// registered for "text/plain" styles every plain-text document the engine
// shows, in every frame, whether it comes from a file, the local server or the
// web: the session hands the filter the text-display options and the bytes of
// the background picture and lays the style sheet it answers over each such
// document as it is created. The text itself and its address stay as the
// engine has them (an engine request cannot change what a reply holds).
#pragma once

#include "browser/TextMimeFilter.h"

#include <QString>

#include <string>

class CTextFilterSession : public CInternetSession {
public:
    ~CTextFilterSession() override;

    TH_RESULT RegisterMimeFilter(IClassFactory* factory, const TextHookGuid& clsid,
                                 const std::string& mimeType) override;
    TH_RESULT UnregisterMimeFilter(IClassFactory* factory, const std::string& mimeType) override;

    bool IsFilterRegistered() const { return m_filter != nullptr; }
    // Builds the style anew when the options (or the picture file) changed since
    // it was last built, for the documents to come and those on screen. Called
    // before each navigation that goes ahead and whenever the display options
    // are applied.
    void RebuildIfOptionsChanged();
    // The style sheet in force; empty without a filter.
    const std::string& StyleSheet() const { return m_styleSheet; }

private:
    void Rebuild(const std::string& state);
    // Lays the sheet (none: takes it away) over every plain-text document.
    void LayStyle(const QString& css);
    void Release();

    IClassFactory* m_factory = nullptr;
    ITextStyleFilter* m_filter = nullptr;
    std::string m_builtFor;
    std::string m_styleSheet;
};

// The program's one session, installed at start-up.
CTextFilterSession& TheTextFilterSession();
