// A text-hook library for tests: it records each call into it, in order, and
// serves a class object that records its own calls too. Built a second time
// with RECORDER_PARTIAL, without HookText, DLLFunc and DllGetClassObject.
#include "txthook/TextHookApi.h"

#include <cstring>
#include <string>

// Exports C entry points that append their names, and for some their arguments, to one shared
// string, which a test reads back and clears through two further exports. C linkage keeps the
// symbol names plain, and default visibility keeps them exported when the build hides others. The
// class object is a static factory whose calls land in the same string, so their order relative to
// the entry points is kept.
#define RECORDER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_calls;

// One space parts the calls: HookText(1) and then DLLFunc(640,480) leave "HookText(1)
// DLLFunc(640,480)".
void Record(const std::string& call) {
    if (!g_calls.empty()) g_calls += ' ';
    g_calls += call;
}

#ifndef RECORDER_PARTIAL
// Answers every interface id with the factory itself and leaves no trace in the record.
TH_RESULT QueryInterface(IClassFactory* self, const TextHookGuid*, void** object) {
    *object = self;
    return TH_S_OK;
}
// The factory is static and never freed, so AddRef and Release return fixed numbers and keep no
// count.
uint32_t AddRef(IClassFactory*) {
    Record("AddRef");
    return 2;
}
uint32_t Release(IClassFactory*) {
    Record("Release");
    return 1;
}
TH_RESULT CreateInstance(IClassFactory*, const TextHookGuid*, void** object) {
    Record("CreateInstance");
    *object = nullptr;
    return TH_E_NOINTERFACE;
}
// Filled by position, so the order must match the members of IClassFactoryVtbl.
const IClassFactoryVtbl kVtbl = {QueryInterface, AddRef, Release, CreateInstance};
IClassFactory g_factory = {&kVtbl};
#endif

}  // namespace

// The pointer goes into g_calls itself: copy the text before another call is recorded or the
// record is cleared.
RECORDER_EXPORT const char* RecordedTextHookCalls() { return g_calls.c_str(); }
RECORDER_EXPORT void ClearRecordedTextHookCalls() { g_calls.clear(); }

RECORDER_EXPORT void IntiHookText(void) { Record("IntiHookText"); }
RECORDER_EXPORT void UnIntiHookText(void) { Record("UnIntiHookText"); }
RECORDER_EXPORT TH_RESULT DllRegisterServer(void) {
    Record("DllRegisterServer");
    return TH_S_OK;
}
RECORDER_EXPORT TH_RESULT DllUnregisterServer(void) {
    Record("DllUnregisterServer");
    return TH_S_OK;
}

#ifndef RECORDER_PARTIAL
RECORDER_EXPORT void HookText(int32_t isText) { Record("HookText(" + std::to_string(isText) + ")"); }
RECORDER_EXPORT void DLLFunc(int32_t width, int32_t height) {
    Record("DLLFunc(" + std::to_string(width) + "," + std::to_string(height) + ")");
}
// Both ids must match byte for byte; otherwise the record says "(unknown)" and the caller gets
// null.
RECORDER_EXPORT TH_RESULT DllGetClassObject(const TextHookGuid* clsid, const TextHookGuid* iid, void** object) {
    const bool known = std::memcmp(clsid, &CLSID_TextMimeFilter, sizeof *clsid) == 0 &&
                       std::memcmp(iid, &IID_IClassFactory, sizeof *iid) == 0;
    Record(known ? "DllGetClassObject" : "DllGetClassObject(unknown)");
    *object = known ? &g_factory : nullptr;
    return known ? TH_S_OK : TH_CLASS_E_CLASSNOTAVAILABLE;
}
#endif
