/*
 * Checks the option block that holds settings as integers and strings and stores them in one
 * section of an ini file. A test binds a block with SetIniFile, fills it by Load or SetInt, and
 * then looks at the values in memory, the keys in the file, or a second block loaded from the same
 * file. Loading brings values into range, and wrong calls go to an error handler that the fixture
 * replaces with one that collects them.
 */
#include "appcore/CallerError.h"
#include "appcore/ParaBlock.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class ParaBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ini = m_dir.File("tomelark.ini");
        // This handler captures the fixture, so TearDown must put the old one back before the
        // fixture is destroyed; a later report would otherwise reach a dead object.
        m_previousHandler = SetCallerErrorHandler([this](std::string_view what) { m_errors.emplace_back(what); });
    }
    void TearDown() override { SetCallerErrorHandler(m_previousHandler); }

    // A block bound to section "ParaBlock" of a file holding exactly `section`.
    void LoadFrom(CParaBlock& block, const std::string& sectionBody) {
        m_dir.Write("tomelark.ini", "[ParaBlock]\n" + sectionBody);
        block.SetIniFile("ParaBlock", m_ini);
        ASSERT_TRUE(block.Load());
    }

    TempDir m_dir;
    std::string m_ini;
    std::vector<std::string> m_errors;
    std::function<void(std::string_view)> m_previousHandler;
};

struct Default {
    ParaOptionIndex index;
    int value;
};

TEST_F(ParaBlockTest, EmptySectionGivesTheDefaultsWithOneInstanceAndTextFilterOn) {
    CParaBlock block;
    LoadFrom(block, "");
    const Default expected[] = {
        {PARA_STARTPOINT_X, 0},         {PARA_SAVE_RST, 1},           {PARA_MY_BKCOLOR, 0xF1EBE4},
        {PARA_NO_POP_WND, 1},           {PARA_ONE_INSTANCE, 1},       {PARA_WND_FILTER, 1},
        {PARA_TXT_WIDTH, 630},          {PARA_TXT_BKCOLOR, 0xF1EBE4}, {PARA_INTERNET_TXT_FILE, 1},
        {PARA_CLOCK_SHOW, 1},           {PARA_CLOCK_RADIUS, 60},      {PARA_CLOCK_TRANSPARENCY, 40},
        {PARA_TXT_COLOR, 0xFFFFFF},     {PARA_TXT_LINE_HEIGHT, 150},  {PARA_TXT_BK_IMAGE, 1},
        {PARA_ZOOM_PERSENT, 100},       {RARA_CAN_ZOOM, 0},           {PARA_WIDTH_LIMITED, 700},
        {PARA_SCROLL_SMOOTH_SPEED, 1},  {PARA_SCROLL_PERIOD, 60},     {PARA_SCROLL_PAGE_SPEED, 5},
        {PARA_SCROLL_SHOW_TIME, 1},     {PARA_SHOW_ADDR, 1},          {PARA_AlARM_TIME, 0},
    };
    for (const Default& d : expected) EXPECT_EQ(block.GetInt(d.index), d.value) << ParaOptionKey(d.index);
}

TEST_F(ParaBlockTest, AFreshBlockHasTheTextFilterOffUntilLoaded) {
    CParaBlock block;
    // Load changes this value: it is 0 in a new block and 1 after loading even an empty section,
    // while one instance is 1 from the start.
    EXPECT_EQ(block.GetInt(PARA_INTERNET_TXT_FILE), 0);
    EXPECT_EQ(block.GetInt(PARA_ONE_INSTANCE), 1);
}

struct LoadCase {
    const char* line;
    ParaOptionIndex index;
    int expected;
};

// A value outside its range becomes the nearest limit: zoom 900 gives 300. The text width also
// allows 0: 49 and -7 become 0, 50 stays, 5000 becomes 2000. An empty zoom gives the default of
// 100, but abc reads as 0 and is then raised to 20, and 250px reads as 250. One instance and the
// text filter load as 1 even when the file says 0.
TEST_F(ParaBlockTest, LoadRulesAndClamps) {
    // The last two lines, -16777216 and 4278190080, are the same 32 bits, 0xFF000000, so the
    // colour loads alike from signed and unsigned text.
    const LoadCase cases[] = {
        {"PARA_TXT_WIDTH=49", PARA_TXT_WIDTH, 0},
        {"PARA_TXT_WIDTH=50", PARA_TXT_WIDTH, 50},
        {"PARA_TXT_WIDTH=1999", PARA_TXT_WIDTH, 1999},
        {"PARA_TXT_WIDTH=5000", PARA_TXT_WIDTH, 2000},
        {"PARA_TXT_WIDTH=-7", PARA_TXT_WIDTH, 0},
        {"PARA_TXT_FONT_SIZE=-3", PARA_TXT_FONT_SIZE, 0},
        {"PARA_TXT_FONT_SIZE=61", PARA_TXT_FONT_SIZE, 60},
        {"PARA_ZOOM_PERSENT=0", PARA_ZOOM_PERSENT, 20},
        {"PARA_ZOOM_PERSENT=", PARA_ZOOM_PERSENT, 100},
        {"PARA_ZOOM_PERSENT=abc", PARA_ZOOM_PERSENT, 20},
        {"PARA_ZOOM_PERSENT=  250px", PARA_ZOOM_PERSENT, 250},
        {"PARA_ZOOM_PERSENT=900", PARA_ZOOM_PERSENT, 300},
        {"PARA_SCROLL_PERIOD=0", PARA_SCROLL_PERIOD, 1},
        {"PARA_SCROLL_PERIOD=4000", PARA_SCROLL_PERIOD, 3600},
        {"PARA_CLOCK_RADIUS=10", PARA_CLOCK_RADIUS, 30},
        {"PARA_CLOCK_TRANSPARENCY=101", PARA_CLOCK_TRANSPARENCY, 100},
        {"PARA_TXT_LINE_HEIGHT=99", PARA_TXT_LINE_HEIGHT, 100},
        {"PARA_WIDTH_LIMITED=1001", PARA_WIDTH_LIMITED, 1000},
        {"PARA_SCROLL_TYPE=2", PARA_SCROLL_TYPE, 1},
        {"PARA_SCROLL_SMOOTH_SPEED=0", PARA_SCROLL_SMOOTH_SPEED, 1},
        {"PARA_SCROLL_PAGE_SPEED=-1", PARA_SCROLL_PAGE_SPEED, 0},
        {"PARA_SCROLL_SHOW_TIME=5", PARA_SCROLL_SHOW_TIME, 1},
        {"PARA_ONE_INSTANCE=0", PARA_ONE_INSTANCE, 1},
        {"PARA_INTERNET_TXT_FILE=0", PARA_INTERNET_TXT_FILE, 1},
        {"RARA_CAN_ZOOM=1", RARA_CAN_ZOOM, 1},
        {"PARA_STARTPOINT_Y=-40", PARA_STARTPOINT_Y, -40},  // no range check
        {"para_startpoint_x=12", PARA_STARTPOINT_X, 12},   // keys match without regard to case
        {"PARA_WIDTH_LIMITED_BG_COLOR=-16777216", PARA_WIDTH_LIMITED_BG_COLOR, kSystemWindowColor},
        {"PARA_WIDTH_LIMITED_BG_COLOR=4278190080", PARA_WIDTH_LIMITED_BG_COLOR, kSystemWindowColor},
    };
    for (const LoadCase& c : cases) {
        // Each line needs a new block: an absent key keeps its value in memory, so a shared block
        // would carry results from one case into the next.
        CParaBlock block;
        LoadFrom(block, std::string(c.line) + "\n");
        EXPECT_EQ(block.GetInt(c.index), c.expected) << c.line;
    }
}

TEST_F(ParaBlockTest, AbsentKeysKeepTheValueInMemory) {
    CParaBlock block;
    block.SetInt(PARA_ESC_KEY, 3, false);
    LoadFrom(block, "PARA_ZOOM_PERSENT=150\n");
    EXPECT_EQ(block.GetInt(PARA_ESC_KEY), 3);
    EXPECT_EQ(block.GetInt(PARA_ZOOM_PERSENT), 150);
}

TEST_F(ParaBlockTest, WriteThroughStoresSignedDecimalAndReadsBack) {
    CParaBlock block;
    LoadFrom(block, "");
    // The last argument decides about the file: false changes memory alone, true also writes the
    // key to the ini file.
    block.SetInt(PARA_ESC_KEY, 1, false);
    EXPECT_FALSE(platform::IniReadString(m_ini, "ParaBlock", "PARA_ESC_KEY").has_value());

    block.SetInt(PARA_WIDTH_LIMITED_BG_COLOR, kSystemWindowColor, true);
    EXPECT_EQ(platform::IniReadString(m_ini, "ParaBlock", "PARA_WIDTH_LIMITED_BG_COLOR"), "-16777216");
    CParaBlock reread;
    reread.SetIniFile("ParaBlock", m_ini);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetInt(PARA_WIDTH_LIMITED_BG_COLOR), kSystemWindowColor);
}

TEST_F(ParaBlockTest, SavingAnotherBlockWritesOnlyTheReadingPosition) {
    m_dir.Write("tomelark.ini",
                "[Bookmark]\nPARA_ZOOM_PERSENT=77\nHomepage=keep-me\nBkImage=keep.png\n"
                "PARA_TXT_FONT_NAME=KeepFont\nPARA_ESC_KEY=9\n");
    // The section is not ParaBlock, so Save writes the two start points and the three path strings
    // and leaves the other keys alone. Zoom 200 and the changed home page stay in memory; the file
    // keeps 77 and keep-me.
    CParaBlock record;
    record.SetIniFile("Bookmark", m_ini);
    record.SetInt(PARA_STARTPOINT_X, 5, false);
    record.SetInt(PARA_STARTPOINT_Y, 600, false);
    record.SetInt(PARA_ZOOM_PERSENT, 200, false);
    record.m_strings.SetString(PARA_STR_CURRENT_PATH, "/books/a.htm", false);
    record.m_strings.SetString(PARA_STR_HOMEPAGE, "changed", false);
    ASSERT_TRUE(record.Save());

    const auto keys = platform::IniSectionKeys(m_ini, "Bookmark");
    // Keys already there keep their places and the new ones follow at the end. CurrentDir comes
    // from the path, /books/a.htm giving /books, and CurPathInZip is written empty although it was
    // not set.
    const std::vector<std::string> expected = {"PARA_ZOOM_PERSENT", "Homepage", "BkImage",
                                               "PARA_TXT_FONT_NAME", "PARA_ESC_KEY", "PARA_STARTPOINT_X",
                                               "PARA_STARTPOINT_Y", "CurrentDir", "CurrentPath",
                                               "CurPathInZip"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(platform::IniReadString(m_ini, "Bookmark", "PARA_ZOOM_PERSENT"), "77");
    EXPECT_EQ(platform::IniReadString(m_ini, "Bookmark", "Homepage"), "keep-me");
    EXPECT_EQ(platform::IniReadString(m_ini, "Bookmark", "PARA_STARTPOINT_Y"), "600");
    EXPECT_EQ(platform::IniReadString(m_ini, "Bookmark", "CurrentDir"), "/books");
    EXPECT_EQ(platform::IniReadString(m_ini, "Bookmark", "CurPathInZip"), "");
}

TEST_F(ParaBlockTest, SectionNamesKeepTheirFirst63Characters) {
    CParaBlock block;
    const std::string longName(70, 's');
    block.SetIniFile(longName, m_ini);
    EXPECT_EQ(block.GetSection(), std::string(63, 's'));
    block.SetInt(PARA_STARTPOINT_X, 1, true);
    EXPECT_EQ(platform::IniReadString(m_ini, std::string(63, 's'), "PARA_STARTPOINT_X"), "1");
}

// A bookmark's name becomes its section: cut at 63 bytes, it must still be whole
// characters, or the section name written would not be UTF-8.
TEST_F(ParaBlockTest, SectionNamesAreCutWhereACharacterEnds) {
    // One byte and 20 characters of three bytes make 61. The 21st takes bytes 62 to 64, so a cut
    // at 63 would keep two of its three bytes; the whole character is dropped instead.
    std::string name = "a";
    for (int i = 0; i < 30; ++i) name += "\xE4\xB9\xA6";  // 书: byte 63 falls inside the 21st
    const std::string kept = name.substr(0, 1 + 20 * 3);
    CParaBlock block;
    block.SetIniFile(name, m_ini);
    EXPECT_EQ(block.GetSection(), kept);
    block.m_strings.SetString(PARA_STR_CURRENT_PATH, "/books/a.htm", false);
    ASSERT_TRUE(block.Save());
    EXPECT_EQ(platform::IniSectionNames(m_ini), std::vector<std::string>{kept});
    EXPECT_EQ(platform::IniReadString(m_ini, kept, "CurrentPath"), "/books/a.htm");
}

TEST_F(ParaBlockTest, ResetInStateModeKeepsSettings) {
    CParaBlock block;
    block.SetInt(PARA_STARTPOINT_Y, 40, false);
    block.SetInt(PARA_ZOOM_PERSENT, 150, false);
    block.m_strings.SetString(PARA_STR_CURRENT_PATH, "/a/b.htm", false);
    block.m_strings.SetString(PARA_STR_HOMEPAGE, "*", false);
    // With true, Reset clears the reading position and the paths but keeps zoom and home page;
    // with false these go back to their defaults too, 100 and empty.
    block.Reset(true);
    EXPECT_EQ(block.GetInt(PARA_STARTPOINT_Y), 0);
    EXPECT_EQ(block.GetInt(PARA_ZOOM_PERSENT), 150);
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CURRENT_PATH), "");
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CURRENT_DIR), "");
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_HOMEPAGE), "*");
    block.Reset(false);
    EXPECT_EQ(block.GetInt(PARA_ZOOM_PERSENT), 100);
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_HOMEPAGE), "");
}

TEST_F(ParaBlockTest, CopyTakesValuesAndStringsButNotTheBinding) {
    CParaBlock source;
    source.SetIniFile("ParaBlock", m_ini);
    source.SetInt(PARA_SCROLL_PERIOD, 9, false);
    source.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "ch2.htm", false);
    CParaBlock copy;
    // CopyFrom leaves the target unbound, so it has no file to write to until CopyIniFile gives it
    // the source's section and path.
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetInt(PARA_SCROLL_PERIOD), 9);
    EXPECT_EQ(copy.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP), "ch2.htm");
    EXPECT_EQ(copy.GetIniFile(), "");
    copy.CopyIniFile(source);
    EXPECT_EQ(copy.GetSection(), "ParaBlock");
    EXPECT_EQ(copy.GetIniFile(), m_ini);
}

TEST_F(ParaBlockTest, CallerErrorsAreRefusedAndReported) {
    CParaBlock block;
    block.SetInt(PARA_OPTION_COUNT, 5, false);
    block.SetInt(-1, 5, false);
    EXPECT_EQ(block.GetInt(1000), 0);
    EXPECT_FALSE(block.Load());
    EXPECT_FALSE(block.Save());
    block.SetInt(PARA_ESC_KEY, 1, true);  // unbound: kept in memory, not written
    EXPECT_EQ(block.GetInt(PARA_ESC_KEY), 1);
    // One report for each refused call: two SetInt and one GetInt with a bad index, Load and Save
    // without a file, and the write-through without a file. GetInt on PARA_ESC_KEY is valid and
    // adds none.
    EXPECT_EQ(m_errors.size(), 6u);
}

TEST_F(ParaBlockTest, ConcurrentWriteThroughLosesNoValue) {
    CParaBlock block;
    LoadFrom(block, "");
    constexpr int kWrites = 200;
    // The threads write different keys of the same section. If one rewrote the file from a copy
    // read before the other's write, it would put back an older value, so each key must end at its
    // last one, 200 and -200.
    std::thread x([&] { for (int i = 1; i <= kWrites; ++i) block.SetInt(PARA_STARTPOINT_X, i, true); });
    std::thread y([&] { for (int i = 1; i <= kWrites; ++i) block.SetInt(PARA_STARTPOINT_Y, -i, true); });
    // Both threads must end before the file is read again, and before block goes out of scope,
    // since they use it by reference.
    x.join();
    y.join();
    CParaBlock reread;
    reread.SetIniFile("ParaBlock", m_ini);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.GetInt(PARA_STARTPOINT_X), kWrites);
    EXPECT_EQ(reread.GetInt(PARA_STARTPOINT_Y), -kWrites);
}

}  // namespace
