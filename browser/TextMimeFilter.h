// The binding to the text-hook library, the separate library beside the program
// that supplies the filter for plain-text documents: loading it, telling it
// before each navigation whether a text document comes, registering its filter
// with the engine's session for "text/plain", and withdrawing it again.
//
// A missing library, a missing entry point or a failing call is passed over
// silently: text documents are then shown as the engine shows them. GUI thread
// only. No window, no Qt: the session is the engine adapter's, installed at
// start-up.
#pragma once

#include "txthook/TextHookApi.h"

#include <string>

inline constexpr char kTextMimeType[] = "text/plain";
// The screen size the library is told before it registers.
inline constexpr int kTextHookScreenWidth = 1024;
inline constexpr int kTextHookScreenHeight = 768;

// The engine's session: what a registered filter is handed to.
class CInternetSession {
public:
    virtual ~CInternetSession() = default;
    virtual TH_RESULT RegisterMimeFilter(IClassFactory* factory, const TextHookGuid& clsid,
                                         const std::string& mimeType) = 0;
    virtual TH_RESULT UnregisterMimeFilter(IClassFactory* factory, const std::string& mimeType) = 0;
};

// The process's session, or none; the engine adapter installs its own (and
// removes it, with none, before it goes away).
void SetInternetSession(CInternetSession* session);
CInternetSession* GetInternetSession();

// The library: the executable's folder, "lib", the executable's name without
// its extension, "_txt.so".
std::string GetTextHookDllPath();
// Another library in its place, for tests; an empty path restores the rule.
void SetTextHookDllPathForTesting(std::string path);

// The loaded library, the filter's class object and the session in use; none
// when there is none.
extern void* g_textHookDll;
extern IClassFactory* g_textFilterFactory;
extern CInternetSession* g_internetSession;

void LoadTextHookDll();
void UnloadTextHookDll();
void NotifyTextHook(bool isText);
void RegisterTextMimeFilter();
void UnregisterTextMimeFilter(bool unregisterLibrary);
// There is no file-type registration to set back here: this is the withdrawal.
void DisableTextMimeFilter(bool unregisterLibrary);
