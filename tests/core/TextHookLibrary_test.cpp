// The text-hook library as the program meets it: loaded by path, its class
// object asked for a filter, the filter given options and a picture.
#include "txthook/TextHookApi.h"

#include "appcore/ParaBlock.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// Holds one loaded library, its class factory and one filter for each test, with options that a
// test alters before it asks for the style sheet.
class TextHookLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails here rather
        // than at some later call. RTLD_LOCAL keeps its names out of the lookup for other
        // libraries.
        m_library = dlopen(TOMELARK_TEXT_HOOK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_library, nullptr) << dlerror();
        auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(m_library, "DllGetClassObject"));
        ASSERT_NE(getClassObject, nullptr);
        void* object = nullptr;
        ASSERT_EQ(getClassObject(&CLSID_TextMimeFilter, &IID_IClassFactory, &object), TH_S_OK);
        m_factory = static_cast<IClassFactory*>(object);
        ASSERT_EQ(m_factory->vtbl->CreateInstance(m_factory, &IID_ITextStyleFilter, &object), TH_S_OK);
        m_filter = static_cast<ITextStyleFilter*>(object);

        // The library checks this size, so it has to be set before the first SetOptions.
        m_options.structSize = sizeof m_options;
        m_options.width = 630;
        m_options.bkColor = 0xF1EBE4;
        m_options.textColor = 0x000080;  // dark red
        m_options.lineHeight = 150;
        m_options.pattern = 0;
        m_options.faceName = "";
        m_options.picture = "";
    }
    // GoogleTest calls this even after a failed assertion in SetUp, hence the null checks. Both
    // objects are released before dlclose, because the code behind their function tables lies in
    // the library.
    void TearDown() override {
        if (m_filter) m_filter->vtbl->Release(m_filter);
        if (m_factory) m_factory->vtbl->Release(m_factory);
        if (m_library) dlclose(m_library);
    }

    // Hands over the current options and the picture, then fetches the sheet in two calls: the
    // first, without a buffer, reports the length needed, and the second fills a buffer of that
    // length. The picture is set each time, even when empty, so none is left over from an earlier
    // call.
    std::string StyleSheet(const std::string& picture = {}) {
        EXPECT_EQ(m_filter->vtbl->SetOptions(m_filter, &m_options), TH_S_OK);
        m_filter->vtbl->SetPicture(m_filter, reinterpret_cast<const uint8_t*>(picture.data()), picture.size());
        uint64_t length = 0;
        EXPECT_EQ(m_filter->vtbl->GetStyleSheet(m_filter, nullptr, 0, &length), TH_E_MOREDATA);
        std::string css(length, '\0');
        EXPECT_EQ(m_filter->vtbl->GetStyleSheet(m_filter, css.data(), css.size(), &length), TH_S_OK);
        // The reported length counts the closing null character, which does not belong in the
        // string.
        css.resize(length - 1);
        return css;
    }

    void* m_library = nullptr;
    IClassFactory* m_factory = nullptr;
    ITextStyleFilter* m_filter = nullptr;
    TextHookOptions m_options{};
};

// The length is given because the text contains null bytes; without it the string would end after
// the 8-byte signature. The 16 bytes are 8 of signature, 4 of chunk length and 4 of chunk name.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

TEST_F(TextHookLibraryTest, StyleSheetCarriesTheTextOptions) {
    m_options.bold = 1;
    m_options.fontSize = 14;
    m_options.faceName = "Noto \"Serif\"";
    const std::string css = StyleSheet();
    // The three declarations are searched for as one string, so their order and the absence of an
    // underline between them are checked as well.
    EXPECT_NE(css.find("font-weight: bold;font-size: 14pt;font-family: \"Noto \\\"Serif\\\"\";"), std::string::npos)
        << css;
    EXPECT_NE(css.find("line-height: 150%;"), std::string::npos);
    EXPECT_NE(css.find("color: #800000;"), std::string::npos);
    EXPECT_NE(css.find("max-width: 630px; margin-left: auto; margin-right: auto;"), std::string::npos);
    EXPECT_NE(css.find("white-space: pre-wrap;"), std::string::npos);
    EXPECT_NE(css.find("html { background: #E4EBF1; }"), std::string::npos);

    m_options.width = 0;  // the window's width: no column
    EXPECT_EQ(StyleSheet().find("max-width"), std::string::npos);
}

TEST_F(TextHookLibraryTest, OnlyAPictureWithinTheLimitIsShown) {
    // A picture is drawn only when a pattern is chosen, so a nonzero number is needed for the
    // cases to differ by their bytes alone.
    m_options.pattern = 3;
    struct Case {
        std::string bytes;
        bool shown;
    };
    // The opening bytes decide whether data counts as a picture; none of the accepted samples is a
    // complete file. The last case opens correctly but is 16 bytes over the limit.
    const Case cases[] = {
        {kPng, true},
        {std::string("GIF89a\1\0\1\0", 10), true},
        {std::string("\xFF\xD8\xFF\xE0", 4), true},
        {"<html>not a picture</html>", false},
        {"", false},
        {kPng + std::string(TEXT_HOOK_PICTURE_LIMIT, 'x'), false},
    };
    for (const Case& c : cases) {
        const std::string css = StyleSheet(c.bytes);
        EXPECT_EQ(css.find("url(\"data:image/") != std::string::npos, c.shown) << c.bytes.substr(0, 8);
        EXPECT_NE(css.find("#E4EBF1"), std::string::npos);  // the colour stays beneath
    }
    // The 16 bytes of kPng make 24 base64 characters, the last two of them padding.
    EXPECT_NE(StyleSheet(kPng).find("url(\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==\") repeat fixed"),
              std::string::npos);

    m_options.pattern = 0;  // neither a pattern nor a picture: bytes given are not shown
    EXPECT_EQ(StyleSheet(kPng).find("url("), std::string::npos);
}

TEST_F(TextHookLibraryTest, AServedPictureIsNamedByItsAddressInsteadOfItsBytes) {
    m_options.pattern = 3;
    m_options.pictureAddress = "text-picture:0123abcd/7";
    std::string css = StyleSheet(kPng);
    EXPECT_NE(css.find("url(\"text-picture:0123abcd/7\") repeat fixed"), std::string::npos) << css;
    EXPECT_EQ(css.find("base64"), std::string::npos);
    // Bytes that are no picture show none, address or not.
    EXPECT_EQ(StyleSheet("<html>").find("url("), std::string::npos);
    // An address that would end the quoted text is not used: the bytes are.
    m_options.pictureAddress = "x\") ; html { color: red";
    css = StyleSheet(kPng);
    EXPECT_NE(css.find("url(\"data:image/png;base64,"), std::string::npos) << css;
    EXPECT_EQ(css.find("color: red"), std::string::npos);
}

TEST_F(TextHookLibraryTest, AForcedPageColourWinsOverTheTextColours) {
    m_options.pattern = 1;
    m_options.useMyBkColor = 1;
    m_options.myBkColor = kSystemWindowColor;  // drawn as the default background
    const std::string css = StyleSheet(kPng);
    EXPECT_NE(css.find("html { background: #E4EBF1; }"), std::string::npos) << css;
    // The search would also find "background-color:", so the sheet must set its background without
    // that property.
    EXPECT_EQ(css.find("color:"), std::string::npos);
    // Only the value 1 drops the text colour; with 2 the dark red, 0x000080 as #800000, is back.
    m_options.useMyBkColor = 2;
    EXPECT_NE(StyleSheet(kPng).find("color: #800000;"), std::string::npos);
}

TEST_F(TextHookLibraryTest, OnlyTheFilterClassIsServed) {
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(m_library, "DllGetClassObject"));
    // Starts as a non-null value, so that the check below proves the failed call cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(&IID_ITextStyleFilter, &IID_IClassFactory, &object), TH_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(m_factory->vtbl->CreateInstance(m_factory, &IID_IClassFactory, &object), TH_E_NOINTERFACE);
    TextHookOptions old{};
    // Smaller than the real structure, as from a caller built with another layout; the options
    // must be refused.
    old.structSize = 8;
    EXPECT_EQ(m_filter->vtbl->SetOptions(m_filter, &old), TH_E_INVALIDARG);
    // These names are only looked up, not called: the library has to export each of them.
    for (const char* name : {"IntiHookText", "UnIntiHookText", "HookText", "DLLFunc", "DllRegisterServer",
                             "DllUnregisterServer"}) {
        EXPECT_NE(dlsym(m_library, name), nullptr) << name;
    }
}

}  // namespace
