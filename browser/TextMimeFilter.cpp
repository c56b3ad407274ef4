#include "browser/TextMimeFilter.h"

#include "appcore/ParaBlock.h"
#include "platform/DataFolder.h"

#include <dlfcn.h>

void* g_textHookDll = nullptr;
IClassFactory* g_textFilterFactory = nullptr;
CInternetSession* g_internetSession = nullptr;

namespace {

CInternetSession* g_installedSession = nullptr;
std::string g_testLibraryPath;

template <class Fn>
Fn EntryPoint(void* library, const char* name) {
    return library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
}

// dlopen counts its openings: while g_textHookDll holds the same file, a further open returns the
// same handle and its dlclose leaves the library loaded. RTLD_NOW makes an unresolved symbol fail
// here, as null, and not in a later call.
void* LoadLibrary() { return dlopen(GetTextHookDllPath().c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void SetInternetSession(CInternetSession* session) { g_installedSession = session; }

CInternetSession* GetInternetSession() { return g_installedSession; }

std::string GetTextHookDllPath() {
    if (!g_testLibraryPath.empty()) return g_testLibraryPath;
    const std::string executable = platform::ExecutablePath();
    // Without a '/' rfind gives npos, and adding 1 wraps to 0, so the whole string is the name. A
    // program called reader.bin leads to libreader_txt.so.
    const std::string name = executable.substr(executable.rfind('/') + 1);
    // NameWithExtension with an empty extension strips the name's own.
    return platform::ExecutableFolder() + "/lib" + platform::NameWithExtension(name, "") + "_txt.so";
}

void SetTextHookDllPathForTesting(std::string path) { g_testLibraryPath = std::move(path); }

void LoadTextHookDll() {
    if (g_textHookDll) return;
    g_textHookDll = LoadLibrary();
    if (auto init = EntryPoint<IntiHookTextFn>(g_textHookDll, "IntiHookText")) init();
}

void UnloadTextHookDll() {
    if (!g_textHookDll) return;
    if (auto done = EntryPoint<UnIntiHookTextFn>(g_textHookDll, "UnIntiHookText")) done();
    dlclose(g_textHookDll);
    g_textHookDll = nullptr;
}

void NotifyTextHook(bool isText) {
    if (auto hook = EntryPoint<HookTextFn>(g_textHookDll, "HookText")) hook(isText ? 1 : 0);
}

void RegisterTextMimeFilter() {
    // A second registration would leave the first factory behind.
    if (g_textFilterFactory || g_internetSession) UnregisterTextMimeFilter(false);

    if (void* library = LoadLibrary()) {
        if (auto screen = EntryPoint<DLLFuncFn>(library, "DLLFunc")) screen(kTextHookScreenWidth, kTextHookScreenHeight);
        if (auto registerServer = EntryPoint<DllRegisterServerFn>(library, "DllRegisterServer")) registerServer();
        dlclose(library);
    }

    // The class is served by the library the program keeps loaded.
    if (auto getClassObject = EntryPoint<DllGetClassObjectFn>(g_textHookDll, "DllGetClassObject")) {
        void* object = nullptr;
        if (getClassObject(&CLSID_TextMimeFilter, &IID_IClassFactory, &object) == TH_S_OK && object) {
            g_textFilterFactory = static_cast<IClassFactory*>(object);
        }
    }
    // Kept apart from g_installedSession so that the withdrawal goes to the session used here,
    // even if another is installed meanwhile.
    g_internetSession = GetInternetSession();

    if (g_textFilterFactory && g_internetSession && theParaBlock.GetInt(PARA_INTERNET_TXT_FILE) != 0) {
        g_internetSession->RegisterMimeFilter(g_textFilterFactory, CLSID_TextMimeFilter, kTextMimeType);
    }
}

void UnregisterTextMimeFilter(bool unregisterLibrary) {
    if (g_internetSession && g_textFilterFactory) {
        g_internetSession->UnregisterMimeFilter(g_textFilterFactory, kTextMimeType);
    }
    g_internetSession = nullptr;
    if (g_textFilterFactory) {
        // Gives back the reference got from DllGetClassObject, once the session has been told to
        // drop the factory.
        g_textFilterFactory->vtbl->Release(g_textFilterFactory);
        g_textFilterFactory = nullptr;
    }
    if (unregisterLibrary) {
        if (void* library = LoadLibrary()) {
            if (auto unregister = EntryPoint<DllUnregisterServerFn>(library, "DllUnregisterServer")) unregister();
            dlclose(library);
        }
    }
}

void DisableTextMimeFilter(bool unregisterLibrary) { UnregisterTextMimeFilter(unregisterLibrary); }
