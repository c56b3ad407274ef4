/*
 * Checks how bookmarks get their names and how they are kept as sections of an INI file. The name
 * tests run the string functions over a table or a sample; the fixture tests point g_bookmarkFile
 * at a temporary file, write sections with the INI helper or a CParaBlock, and read them back
 * through the bookmark functions.
 */
#include "reading/Bookmarks.h"

#include "appcore/ParaBlock.h"
#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

class BookmarksTest : public ::testing::Test {
protected:
    // ReadBookmarkNames, BookmarkExists and LoadBookmark take no path, so the global must be set
    // before a test body calls them.
    void SetUp() override { g_bookmarkFile = m_dir.File("tomelark.bmk"); }
    TempDir m_dir;
};

// Square brackets become parentheses, as they would clash with an INI section header. A title is
// cut after its slash, and at a backslash only when it has no slash: "[x]/y\z" gives "y\z".
TEST(BookmarkNameTest, ProposedNameFollowsTheArchiveOrTheTitle) {
    const struct {
        const char* path;
        const char* title;
        const char* name;
    } cases[] = {
        {"/books/novel[1].zip", "Chapter 1", "novel(1)"},
        {"/books/小说.RAR", "", "小说"},
        {"/books/a.maff", "t", "a"},
        {"/books/.zip", "Title", "Title"},  // an empty base name takes the title
        {"/books/page.htm", "A/B", "B"},
        {"/books/page.htm", "A\\B[2]", "B(2)"},
        {"/books/page.htm", "[x]/y\\z", "y\\z"},
        {"/books.zip/page.htm", "T", "T"},
        {"", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposedBookmarkName(c.path, c.title), c.name) << c.path;
    EXPECT_EQ(TrimBookmarkName(" \t名字 x \r\n"), "名字 x");
}

TEST_F(BookmarksTest, NamesOfEverySectionSortedIgnoringCase) {
    ASSERT_TRUE(platform::IniWriteString(g_bookmarkFile, "beta", "CurrentPath", "/b"));
    ASSERT_TRUE(platform::IniWriteString(g_bookmarkFile, "Alpha", "CurrentPath", ""));
    // A section without CurrentPath is still listed.
    ASSERT_TRUE(platform::IniWriteString(g_bookmarkFile, "gamma", "other", "1"));
    EXPECT_EQ(ReadBookmarkNames(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(BookmarkExists("BETA"));
    EXPECT_FALSE(BookmarkExists("Alpha"));  // no location: overwritten without a question
    EXPECT_FALSE(BookmarkExists("missing"));
}

TEST_F(BookmarksTest, ARecordWritesItsFiveKeysInOrderAndReadsBack) {
    CParaBlock record;
    record.SetIniFile("书签", g_bookmarkFile);
    record.SetInt(PARA_STARTPOINT_X, 5, false);
    record.SetInt(PARA_STARTPOINT_Y, 1200, false);
    record.m_strings.SetString(PARA_STR_CURRENT_PATH, "/books/a.htm", false);
    ASSERT_TRUE(record.Save());
    // CurrentDir was not set above: it is expected to follow from CurrentPath. The unset
    // CurPathInZip still gets its line, empty.
    EXPECT_EQ(TempDir::Read(g_bookmarkFile),
              "[书签]\nPARA_STARTPOINT_X=5\nPARA_STARTPOINT_Y=1200\nCurrentDir=/books\n"
              "CurrentPath=/books/a.htm\nCurPathInZip=\n");
    CParaBlock loaded;
    LoadBookmark("书签", loaded);
    EXPECT_EQ(loaded.GetInt(PARA_STARTPOINT_Y), 1200);
    EXPECT_EQ(loaded.m_strings.GetString(PARA_STR_CURRENT_PATH), "/books/a.htm");

    EXPECT_TRUE(DeleteBookmark("书签"));
    EXPECT_TRUE(ReadBookmarkNames().empty());
}

}  // namespace
