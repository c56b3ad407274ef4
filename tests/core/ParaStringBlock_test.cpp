#include "appcore/ParaBlock.h"
#include "appcore/RecentFileHook.h"
#include "appcore/StartupGlobals.h"
#include "platform/IniFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char kBase[] = "http://127.0.0.1:50001/";
constexpr const char kOtherPortBase[] = "http://127.0.0.1:50002/";

class ParaStringBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetServerPort(50001);
        m_ini = m_dir.File("tomelark.ini");
        // The hook captures the fixture, so TearDown has to clear it; a later call would otherwise
        // write into a destroyed vector.
        SetRecentFileHook([this](const std::string& path) {
            std::lock_guard lock(m_recentMutex);
            m_recent.push_back(path);
        });
    }
    void TearDown() override { SetRecentFileHook({}); }

    TempDir m_dir;
    std::string m_ini;
    std::mutex m_recentMutex;
    std::vector<std::string> m_recent;
};

struct StoredCase {
    std::string value;
    std::string stored;
};

TEST_F(ParaStringBlockTest, StoredFormReplacesTheBaseAndCutsFragments) {
    const StoredCase cases[] = {
        {std::string(kBase) + "book/ch1.htm#p3", "*/book/ch1.htm"},
        {"/books/a.html#top", "/books/a.html"},
        {"/books/notes#2", "/books/notes#2"},
        {"x.shtml#a", "x.shtml#a"},
        {".htm#a", ".htm#a"},
        {"/a/b.htm#x#y", "/a/b.htm#x#y"},  // only the last '#' is looked at
        {kBase, "*/"},
        {std::string(kOtherPortBase) + "a.htm", std::string(kOtherPortBase) + "a.htm"},
        {"HTTP://127.0.0.1:50001/a.htm", "HTTP://127.0.0.1:50001/a.htm"},  // exact, case-sensitive
        {"", ""},
    };
    for (const StoredCase& c : cases) EXPECT_EQ(CParaStringBlock::StoredForm(c.value), c.stored) << c.value;
}

TEST_F(ParaStringBlockTest, WriteThroughKeepsTheFullValueInMemory) {
    CParaBlock block;
    block.SetIniFile("ParaBlock", m_ini);
    const std::string page = std::string(kBase) + "book/ch1.htm#p3";
    block.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, page, true);
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP), page);
    EXPECT_EQ(platform::IniReadString(m_ini, "ParaBlock", "CurPathInZip"), "*/book/ch1.htm");
}

TEST_F(ParaStringBlockTest, PlaceholderExpandsWithTheCurrentPort) {
    m_dir.Write("tomelark.ini",
                "[ParaBlock]\nCurPathInZip=*/book/ch1.htm\nCurrentPath=/books/b.zip\n"
                "Homepage=see */ here\nBkImage=*/\n");
    // Changed after the file is written and before Load, which shows that the placeholder takes
    // the port in force at loading.
    SetServerPort(50002);
    CParaBlock block;
    block.SetIniFile("ParaBlock", m_ini);
    ASSERT_TRUE(block.Load());
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP), std::string(kOtherPortBase) + "book/ch1.htm");
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_HOMEPAGE), "see */ here");
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_BK_IMAGE), kOtherPortBase);
    // An absent key empties its slot, unlike the integer options.
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CURRENT_DIR), "");
    // Loading takes the folder from its own key, so the slot above stays empty although this path
    // names a folder.
    EXPECT_EQ(block.m_strings.GetString(PARA_STR_CURRENT_PATH), "/books/b.zip");
}

TEST_F(ParaStringBlockTest, LongValuesSurviveARoundTrip) {
    CParaBlock block;
    block.SetIniFile("ParaBlock", m_ini);
    const std::string path = "/" + std::string(1500, 'x') + ".htm";
    block.m_strings.SetString(PARA_STR_CURRENT_PATH, path, true);
    // A second block is used so that the 1505 bytes compared come from the file and not from the
    // first block's memory.
    CParaBlock reread;
    reread.SetIniFile("ParaBlock", m_ini);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.m_strings.GetString(PARA_STR_CURRENT_PATH), path);
}

struct FolderCase {
    std::string currentPath;
    std::string currentDir;
    bool addedToRecent;
};

TEST_F(ParaStringBlockTest, CurrentPathSetsTheFolderAndTheRecentFiles) {
    // A file address gives a percent-decoded folder but no recent entry; a file in the root keeps
    // "/" as its folder. Web, server and resource addresses and bare names give no folder.
    const FolderCase cases[] = {
        {"/books/a.html", "/books", true},
        {"/a.htm", "/", true},
        {"file:///books/my%20book/a.htm", "/books/my book", false},
        {"https://example.org/a/b.htm", "", false},
        {std::string(kBase) + "ch1.htm", "", false},
        {"res://tomelark/Tomelark_home.page", "", false},
        {"plain.htm", "", false},
        {"", "", false},
    };
    for (const FolderCase& c : cases) {
        m_recent.clear();
        CParaBlock block;
        // Shows that a path without a folder empties the slot instead of leaving the earlier one.
        block.m_strings.SetString(PARA_STR_CURRENT_DIR, "stale", false);
        block.m_strings.SetString(PARA_STR_CURRENT_PATH, c.currentPath, false);
        EXPECT_EQ(block.m_strings.GetString(PARA_STR_CURRENT_DIR), c.currentDir) << c.currentPath;
        EXPECT_EQ(m_recent.size(), c.addedToRecent ? 1u : 0u) << c.currentPath;
        if (c.addedToRecent && !m_recent.empty()) {
            EXPECT_EQ(m_recent.front(), c.currentPath);
        }
    }
}

TEST_F(ParaStringBlockTest, CurrentDirIsDerivedInMemoryOnly) {
    CParaBlock block;
    block.SetIniFile("ParaBlock", m_ini);
    block.m_strings.SetString(PARA_STR_CURRENT_PATH, "/books/a.htm", true);
    EXPECT_EQ(platform::IniReadString(m_ini, "ParaBlock", "CurrentPath"), "/books/a.htm");
    EXPECT_FALSE(platform::IniReadString(m_ini, "ParaBlock", "CurrentDir").has_value());
}

TEST_F(ParaStringBlockTest, SectionNamesBoundDirectlyAreCutWhereACharacterEnds) {
    std::string name = "ab";
    for (int i = 0; i < 30; ++i) name += "\xE6\xA0\x87";  // 标: byte 63 ends inside the 21st
    // The name has 2 + 30 * 3 = 92 bytes. Twenty characters end at byte 62, and the 21st would
    // take bytes 63 to 65, so it is dropped whole.
    const std::string kept = name.substr(0, 2 + 20 * 3);
    CParaStringBlock strings;
    strings.SetIniFile(name, m_ini);
    strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "ch1.htm", true);
    EXPECT_EQ(platform::IniSectionNames(m_ini), std::vector<std::string>{kept});
    EXPECT_EQ(platform::IniReadString(m_ini, kept, "CurPathInZip"), "ch1.htm");
}

TEST_F(ParaStringBlockTest, GlobalBlockSavesAllSixSlots) {
    theParaBlock.SetIniFile("ParaBlock", m_ini);
    // A lone "*" lacks the slash of the placeholder, so it is stored as it stands.
    theParaBlock.m_strings.SetString(PARA_STR_HOMEPAGE, "*", false);
    theParaBlock.m_strings.SetString(PARA_STR_TXT_FONT_NAME, "文泉驿微米黑", false);
    ASSERT_TRUE(theParaBlock.Save());
    EXPECT_EQ(platform::IniReadString(m_ini, "ParaBlock", "Homepage"), "*");
    EXPECT_EQ(platform::IniReadString(m_ini, "ParaBlock", "PARA_TXT_FONT_NAME"), "文泉驿微米黑");
    EXPECT_EQ(platform::IniSectionKeys(m_ini, "ParaBlock").size(), static_cast<std::size_t>(PARA_OPTION_COUNT) + PARA_STRING_COUNT);
    // The block is shared by the whole test program, so the values set here would otherwise reach
    // later cases.
    theParaBlock.Reset(false);
}

}  // namespace
