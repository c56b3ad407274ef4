#include "browser/EngineOptionKey.h"

#include "appcore/ParaBlock.h"
#include "appcore/RegistryKey.h"
#include "platform/DataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

// Each test gets a data folder (and so a key store) of its own, and leaves the
// global options as it found them.
class EngineOptionKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) m_savedXdg = old;
        setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
        // Comes after the variable is changed, so that the next lookup of the data folder goes by
        // the new value. TearDown keeps the same order.
        platform::ResetDataFolderForTesting();
        for (int i = 0; i < PARA_OPTION_COUNT; ++i) m_saved[i] = theParaBlock.GetInt(i);
    }
    void TearDown() override {
        for (int i = 0; i < PARA_OPTION_COUNT; ++i) theParaBlock.SetInt(i, m_saved[i], false);
        // A variable that was unset is removed again, not set to an empty text, which is why the
        // saved value is an optional.
        if (m_savedXdg) setenv("XDG_CONFIG_HOME", m_savedXdg->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        platform::ResetDataFolderForTesting();
    }

    static std::string Key(const char* subKey) { return std::string(kOptionOverrideKey) + "\\" + subKey; }

    // Gives nullopt when the key or the value is missing, so a test can tell a deleted value from
    // an empty one. Dword does the same for numbers, where 0 is a valid value.
    static std::optional<std::string> String(const char* subKey, const char* name) {
        CRegistryKey key(HKEY_CURRENT_USER);
        std::string text;
        if (!key.Open(HKEY_CURRENT_USER, Key(subKey)) || !key.GetString(name, text)) return std::nullopt;
        return text;
    }

    static std::optional<std::uint32_t> Dword(const char* subKey, const char* name) {
        CRegistryKey key(HKEY_CURRENT_USER);
        std::uint32_t value = 0;
        if (!key.Open(HKEY_CURRENT_USER, Key(subKey)) || !key.GetDWORD(name, value)) return std::nullopt;
        return value;
    }

    // Puts a text straight into the store, past the option writer, to try forms the writer would
    // not produce. A failing ASSERT leaves this helper but not the calling test.
    static void SetBackgroundColorText(const std::string& text) {
        CRegistryKey key(HKEY_CURRENT_USER);
        ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, Key(kSettingsSubKey)));
        ASSERT_TRUE(key.SetString(kBackgroundColorValue, text));
    }

    TempDir m_dir;
    std::optional<std::string> m_savedXdg;
    int m_saved[PARA_OPTION_COUNT] = {};
};

// Colour options hold red in the lowest byte, while the store takes decimal red, green, blue:
// 0xF1EBE4 has the bytes E4, EB and F1 from the bottom up and is written as "228,235,241".
TEST_F(EngineOptionKeyTest, ColourValuesFollowTheMode) {
    struct Case {
        int mode;
        int colour;
        std::optional<std::uint32_t> always;
        std::optional<std::string> background;  // after a mode-1 write of 1,2,3
        std::optional<std::string> dlgBox;
        bool forced;
    };
    const Case cases[] = {
        {1, 0xF1EBE4, 1u, "228,235,241", "no", true},
        // The picker's default is drawn as the default background, not black.
        {1, kSystemWindowColor, 1u, "228,235,241", "no", true},
        {1, 0x000000FF, 1u, "255,0,0", "no", true},
        // Other modes keep the last colour written and force nothing.
        {2, 0x000000FF, 0u, "1,2,3", "no", false},
        {0, 0x000000FF, std::nullopt, "1,2,3", std::nullopt, false},
        {7, 0x000000FF, std::nullopt, "1,2,3", "no", false},
    };
    for (const Case& c : cases) {
        // Every case starts from a mode 1 write of 1,2,3, so that all three values exist. Only
        // then does a missing value show that the mode deleted it, as mode 0 does with two of
        // them, and "1,2,3" that the colour was left alone.
        theParaBlock.SetInt(PARA_USE_MY_BKCOLOR, 1, false);
        theParaBlock.SetInt(PARA_MY_BKCOLOR, 0x030201, false);
        WriteIEColorOptions();
        ASSERT_EQ(String(kSettingsSubKey, kBackgroundColorValue), "1,2,3");

        theParaBlock.SetInt(PARA_USE_MY_BKCOLOR, c.mode, false);
        theParaBlock.SetInt(PARA_MY_BKCOLOR, c.colour, false);
        WriteIEColorOptions();
        EXPECT_EQ(Dword(kSettingsSubKey, kAlwaysUseMyColorsValue), c.always) << c.mode;
        EXPECT_EQ(String(kSettingsSubKey, kBackgroundColorValue), c.background) << c.mode;
        EXPECT_EQ(String(kMainSubKey, kUseDlgBoxColorsValue), c.dlgBox) << c.mode;
        EXPECT_EQ(ReadForcedColours().force, c.forced) << c.mode;
    }
    theParaBlock.SetInt(PARA_USE_MY_BKCOLOR, 1, false);
    theParaBlock.SetInt(PARA_MY_BKCOLOR, 0x00336699, false);
    WriteIEColorOptions();
    // The colour read back has red in the highest byte, the reverse of the option: 0x00336699 has
    // red 99, green 66 and blue 33 and comes back as 0x996633.
    EXPECT_EQ(ReadForcedColours().rgb, 0x996633u);
}

TEST_F(EngineOptionKeyTest, OnlyAWellFormedBackgroundColourIsForced) {
    theParaBlock.SetInt(PARA_USE_MY_BKCOLOR, 1, false);
    // Mode 1 sets the other values once. The loop then changes the colour text alone, so the text
    // decides whether a colour is forced.
    WriteIEColorOptions();
    struct Case {
        const char* text;
        bool forced;
        std::uint32_t rgb;
    };
    // Accepted are exactly three plain numbers from 0 to 255: "255,128,1" gives FF, 80 and 01. A
    // space, a sign, a missing or extra part or a number above 255 rejects the whole text.
    const Case cases[] = {
        {"0,0,0", true, 0x000000},  {"255,128,1", true, 0xFF8001}, {"256,0,0", false, 0},
        {"1,2", false, 0},          {"1,2,3,4", false, 0},         {"a,b,c", false, 0},
        {"1, 2,3", false, 0},       {"", false, 0},                {"-1,0,0", false, 0},
    };
    for (const Case& c : cases) {
        SetBackgroundColorText(c.text);
        const ForcedColours colours = ReadForcedColours();
        EXPECT_EQ(colours.force, c.forced) << c.text;
        // The colour is compared just when one is forced; otherwise it carries no promise.
        if (c.forced) {
            EXPECT_EQ(colours.rgb, c.rgb) << c.text;
        }
    }
}

TEST_F(EngineOptionKeyTest, StyleSheetIsWrittenWhileZoomedAndRemovedOtherwise) {
    const std::string path = GetZoomStyleSheetPath();
    EXPECT_EQ(std::filesystem::path(path).extension(), ".css");

    theParaBlock.SetInt(RARA_CAN_ZOOM, 1, false);
    theParaBlock.SetInt(PARA_ZOOM_PERSENT, 150, false);
    ASSERT_TRUE(UpdateZoomStyleSheet());
    EXPECT_EQ(TempDir::Read(path), "\r\nbody {zoom: 150%;}\r\n");
    EXPECT_EQ(Dword(kStylesSubKey, kUseMyStylesheetValue), 1u);
    EXPECT_EQ(String(kStylesSubKey, kUserStylesheetValue), path);

    struct Case {
        int canZoom;
        int percent;
    };
    // Two ways of not being zoomed: zooming allowed but at 100 percent, and a percentage set with
    // zooming off. Each round first writes a sheet at 80 percent, so that there is a file and two
    // values to remove.
    for (const Case c : {Case{1, 100}, Case{0, 150}}) {
        theParaBlock.SetInt(RARA_CAN_ZOOM, 1, false);
        theParaBlock.SetInt(PARA_ZOOM_PERSENT, 80, false);
        ASSERT_TRUE(UpdateZoomStyleSheet());
        theParaBlock.SetInt(RARA_CAN_ZOOM, c.canZoom, false);
        theParaBlock.SetInt(PARA_ZOOM_PERSENT, c.percent, false);
        EXPECT_TRUE(UpdateZoomStyleSheet());
        EXPECT_FALSE(std::filesystem::exists(path)) << c.canZoom << " " << c.percent;
        // The values are deleted, not set to 0 or an empty text.
        EXPECT_EQ(Dword(kStylesSubKey, kUseMyStylesheetValue), std::nullopt);
        EXPECT_EQ(String(kStylesSubKey, kUserStylesheetValue), std::nullopt);
    }
}

TEST_F(EngineOptionKeyTest, AStyleSheetThatCannotBeWrittenSaysSoAndSetsNoValues) {
    const std::string path = GetZoomStyleSheetPath();
    // The folder is not empty, so it can neither be opened as a file nor removed by a plain
    // delete.
    std::filesystem::create_directories(path + "/in-the-way");  // a folder where the file should go
    theParaBlock.SetInt(RARA_CAN_ZOOM, 1, false);
    theParaBlock.SetInt(PARA_ZOOM_PERSENT, 150, false);
    EXPECT_FALSE(UpdateZoomStyleSheet());
    // Without a sheet on disk the store must not tell the engine to use one.
    EXPECT_EQ(Dword(kStylesSubKey, kUseMyStylesheetValue), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(path + "/in-the-way"));
}

TEST(EngineZoomTest, FactorsOutsideTheEnginesRangeBecomeABodyZoom) {
    struct Case {
        int percent;
        double factor;
        int body;
    };
    // Below a factor of 0.25 the rest is made up by a zoom of the page body: 20 percent becomes
    // 0.25 times 80 percent, and 24 becomes 0.25 times 96. A body value of 0 means that none is
    // needed. At the upper end the factor stops at 5.0 with no body zoom, so 5000 percent shows as
    // 500.
    const Case cases[] = {
        {20, 0.25, 80}, {24, 0.25, 96}, {25, 0.25, 0}, {100, 1.0, 0}, {150, 1.5, 0}, {300, 3.0, 0}, {5000, 5.0, 0},
    };
    for (const Case& c : cases) {
        const EngineZoom zoom = EngineZoomFor(c.percent);
        EXPECT_DOUBLE_EQ(zoom.factor, c.factor) << c.percent;
        EXPECT_EQ(zoom.bodyZoomPercent, c.body) << c.percent;
    }
}

}  // namespace
