/*
 * Drives the text MIME filter binding from loading to unloading against recorder libraries and a
 * fake internet session, then compares the calls that each side noted. A test picks a library with
 * Use, loads it, registers, notifies, withdraws and unloads. The binding keeps its state in
 * globals (library handle, factory, session, path, option), so the fixture sets them before a test
 * and puts them back afterwards.
 */
#include "browser/TextMimeFilter.h"

#include "appcore/ParaBlock.h"
#include "view/PopupFilter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

class RecordingSession : public CInternetSession {
public:
    TH_RESULT RegisterMimeFilter(IClassFactory* factory, const TextHookGuid& clsid,
                                 const std::string& mimeType) override {
        calls += "register(" + mimeType + ")";
        registeredFactory = factory;
        sameClass = std::memcmp(&clsid, &CLSID_TextMimeFilter, sizeof clsid) == 0;
        return TH_S_OK;
    }
    TH_RESULT UnregisterMimeFilter(IClassFactory* factory, const std::string& mimeType) override {
        calls += "unregister(" + mimeType + ")";
        unregisteredFactory = factory;
        return TH_S_OK;
    }
    std::string calls;
    IClassFactory* registeredFactory = nullptr;
    IClassFactory* unregisteredFactory = nullptr;
    bool sameClass = false;
};

// The binding with one library in place; the test keeps its own handle on the
// recorder, so that its record outlives the binding's unloading.
class TextMimeFilterTest : public ::testing::Test {
protected:
    // Must run before LoadTextHookDll, which takes the path set here. dlopen on a file that is
    // already loaded gives the same instance, so m_recorder sees the record that the binding's
    // calls write to.
    void Use(const char* library) {
        SetTextHookDllPathForTesting(library);
        m_recorder = dlopen(library, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_recorder, nullptr) << dlerror();
        m_calls = reinterpret_cast<const char* (*)()>(dlsym(m_recorder, "RecordedTextHookCalls"));
        reinterpret_cast<void (*)()>(dlsym(m_recorder, "ClearRecordedTextHookCalls"))();
    }
    void SetUp() override {
        m_savedInternetTxt = theParaBlock.GetInt(PARA_INTERNET_TXT_FILE);
        theParaBlock.SetInt(PARA_INTERNET_TXT_FILE, 1, false);
        SetInternetSession(&m_session);
    }
    void TearDown() override {
        // Withdrawing comes first: releasing the factory runs code in the library, and the
        // unregistration goes to m_session, so both must still be in place.
        DisableTextMimeFilter(false);
        UnloadTextHookDll();
        SetInternetSession(nullptr);
        SetTextHookDllPathForTesting({});
        if (m_recorder) dlclose(m_recorder);
        theParaBlock.SetInt(PARA_INTERNET_TXT_FILE, m_savedInternetTxt, false);
    }
    std::string Calls() const { return m_calls ? m_calls() : "<no recorder>"; }

    RecordingSession m_session;
    void* m_recorder = nullptr;
    const char* (*m_calls)() = nullptr;
    int m_savedInternetTxt = 0;
};

TEST_F(TextMimeFilterTest, EntryPointsAreCalledInTheirOrder) {
    Use(TOMELARK_RECORDER_LIBRARY);
    LoadTextHookDll();
    ASSERT_NE(g_textHookDll, nullptr);
    RegisterTextMimeFilter();
    EXPECT_EQ(m_session.calls, "register(text/plain)");
    EXPECT_TRUE(m_session.sameClass);
    EXPECT_EQ(m_session.registeredFactory, g_textFilterFactory);
    NotifyTextHook(IsTextDocumentAddress("file:///books/A.TXT"));
    NotifyTextHook(IsTextDocumentAddress("file:///books/a.htm"));
    DisableTextMimeFilter(false);
    EXPECT_EQ(m_session.calls, "register(text/plain)unregister(text/plain)");
    EXPECT_EQ(m_session.unregisteredFactory, m_session.registeredFactory);
    EXPECT_EQ(g_textFilterFactory, nullptr);
    EXPECT_EQ(g_internetSession, nullptr);
    UnloadTextHookDll();
    EXPECT_EQ(g_textHookDll, nullptr);
    // HookText(1) comes from A.TXT, whose upper-case extension counts, and HookText(0) from a.htm.
    // UnIntiHookText is noted during the unloading, after which only the test's own handle keeps
    // the record readable.
    EXPECT_EQ(Calls(),
              "IntiHookText DLLFunc(1024,768) DllRegisterServer DllGetClassObject HookText(1) HookText(0) Release "
              "UnIntiHookText");
}

TEST_F(TextMimeFilterTest, SwitchingToTheEnginesDisplayUnregistersTheLibrary) {
    Use(TOMELARK_RECORDER_LIBRARY);
    LoadTextHookDll();
    RegisterTextMimeFilter();
    DisableTextMimeFilter(true);
    // Registered again, as the text dialog does when the reader switches back.
    DisableTextMimeFilter(false);
    RegisterTextMimeFilter();
    // IntiHookText appears once because it belongs to loading, not to registering. The argument
    // true adds DllUnregisterServer after Release; the later call with false finds no factory and
    // adds nothing.
    EXPECT_EQ(Calls(),
              "IntiHookText DLLFunc(1024,768) DllRegisterServer DllGetClassObject Release DllUnregisterServer "
              "DLLFunc(1024,768) DllRegisterServer DllGetClassObject");
    EXPECT_EQ(m_session.calls, "register(text/plain)unregister(text/plain)register(text/plain)");
}

TEST_F(TextMimeFilterTest, WithoutTheInternetTextOptionTheFilterIsNotRegistered) {
    Use(TOMELARK_RECORDER_LIBRARY);
    theParaBlock.SetInt(PARA_INTERNET_TXT_FILE, 0, false);
    LoadTextHookDll();
    RegisterTextMimeFilter();
    EXPECT_NE(g_textFilterFactory, nullptr);  // kept until withdrawn
    EXPECT_EQ(m_session.calls, "");
    DisableTextMimeFilter(false);
    // The unregistration depends on the factory being held, not on an earlier registration, so it
    // is sent although the session was never told to register.
    EXPECT_EQ(m_session.calls, "unregister(text/plain)");
}

// The steps go on past entry points the library lacks. Without DllGetClassObject there is no
// factory, and so nothing to hand to the session.
TEST_F(TextMimeFilterTest, MissingEntryPointsAreSkipped) {
    Use(TOMELARK_PARTIAL_RECORDER_LIBRARY);
    LoadTextHookDll();
    RegisterTextMimeFilter();
    NotifyTextHook(true);
    EXPECT_EQ(g_textFilterFactory, nullptr);
    EXPECT_EQ(m_session.calls, "");
    DisableTextMimeFilter(false);
    UnloadTextHookDll();
    EXPECT_EQ(Calls(), "IntiHookText DllRegisterServer UnIntiHookText");
}

TEST_F(TextMimeFilterTest, WithoutALibraryNothingIsCalled) {
    SetTextHookDllPathForTesting("/nonexistent/libnothing_txt.so");
    LoadTextHookDll();
    EXPECT_EQ(g_textHookDll, nullptr);
    RegisterTextMimeFilter();
    NotifyTextHook(true);
    EXPECT_EQ(g_textFilterFactory, nullptr);
    EXPECT_EQ(m_session.calls, "");
    DisableTextMimeFilter(true);
    UnloadTextHookDll();
}

TEST(TextHookPathTest, TheLibraryLiesBesideTheProgramNamedAfterIt) {
    const std::string path = GetTextHookDllPath();
    // If the path had no slash, rfind would give npos, and npos + 1 wraps to 0, so the whole path
    // would be compared.
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "libtomelark_core_tests_txt.so");
}

}  // namespace
