/*
 * Checks the most-recently-used list kept in the ini file and the shortening of paths for display.
 * The fixture points the global g_iniPath at a file in a temporary directory while a test runs,
 * and the tests drive a list through Add, Remove, ReadList and WriteList. They compare all eight
 * positions at once, so the order and the empty places are both checked.
 */
#include "appcore/IniRecentList.h"

#include "appcore/StartupGlobals.h"
#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

class IniRecentListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // g_iniPath is shared by the whole process, so the old value is kept for TearDown to put
        // back; later tests would otherwise go on using this test's file.
        m_savedIni = g_iniPath;
        g_iniPath = m_dir.File("tomelark.ini");
    }
    void TearDown() override { g_iniPath = m_savedIni; }

    static CIniRecentList Bookmarks() {
        CIniRecentList list(0, "Recent Bookmark List", "Bmk%d", 8, 30);
        // Bookmark names are not paths: in path mode Add would make a name such as "A" absolute.
        list.SetPathMode(false);
        return list;
    }
    static std::vector<std::string> Entries(const CIniRecentList& list) {
        std::vector<std::string> entries;
        for (int i = 0; i < list.GetSize(); ++i) entries.push_back(list[i]);
        return entries;
    }

    TempDir m_dir;
    std::string m_savedIni;
};

TEST_F(IniRecentListTest, PlainNamesMoveToTheFrontWithoutDuplicates) {
    CIniRecentList list = Bookmarks();
    for (const char* name : {"C", "A", "B"}) list.Add(name);
    list.Add("A");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"A", "B", "C", "", "", "", "", ""}));
    // A match without regard to case moves the entry, now written the new way.
    list.Add("b");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"b", "A", "C", "", "", "", "", ""}));
}

TEST_F(IniRecentListTest, NewNamePushesTheEighthOut) {
    CIniRecentList list = Bookmarks();
    for (const char* name : {"8", "7", "6", "5", "4", "3", "2", "1"}) list.Add(name);
    list.Add("new");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"new", "1", "2", "3", "4", "5", "6", "7"}));
    // The last entry is not searched: re-adding it pushes it out and puts it first.
    list.Add("7");
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"7", "new", "1", "2", "3", "4", "5", "6"}));
}

TEST_F(IniRecentListTest, PathsAreMadeAbsoluteAndMatchedExactly) {
    CIniRecentList list(0, "Recent File List", "File%d", 8, 30);
    list.Add("/books/a.htm");
    list.Add("/books/../books/b.htm");
    list.Add("/books/A.htm");  // another file on this system
    list.Add("/books/a.htm");
    // Four calls leave three entries: the second loses its "..", and the fourth finds a.htm at the
    // third position and moves it to the front.
    EXPECT_EQ(Entries(list),
              (std::vector<std::string>{"/books/a.htm", "/books/A.htm", "/books/b.htm", "", "", "", "", ""}));
}

TEST_F(IniRecentListTest, IniFormKeepsPositionsAndSkipsEmptyEntries) {
    // Key numbers start at 1, so Bmk3 fills index 2, and the absent Bmk1 and Bmk2 leave the two
    // entries before it empty.
    m_dir.Write("tomelark.ini", "[Recent Bookmark List]\nBmk3=third\n[Other]\nx=1\n");
    CIniRecentList list = Bookmarks();
    list.ReadList();
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"", "", "third", "", "", "", "", ""}));
    ASSERT_TRUE(list.WriteList());
    EXPECT_EQ(platform::IniReadSection(g_iniPath, "Recent Bookmark List"),
              (std::vector<std::pair<std::string, std::string>>{{"Bmk3", "third"}}));
    EXPECT_EQ(platform::IniReadString(g_iniPath, "Other", "x"), "1");

    // Written in list order, most recent first, under File1.. of its own section.
    CIniRecentList files(0, "Recent File List", "File%d", 8, 30);
    files.Add("/b.htm");
    files.Add("/a.htm");
    ASSERT_TRUE(files.WriteList());
    EXPECT_EQ(platform::IniReadSection(g_iniPath, "Recent File List"),
              (std::vector<std::pair<std::string, std::string>>{{"File1", "/a.htm"}, {"File2", "/b.htm"}}));
}

TEST_F(IniRecentListTest, RemovingMovesLaterEntriesUp) {
    CIniRecentList list = Bookmarks();
    for (const char* name : {"c", "b", "a"}) list.Add(name);
    list.Remove(list.FindExact("b"));
    EXPECT_EQ(Entries(list), (std::vector<std::string>{"a", "c", "", "", "", "", "", ""}));
    EXPECT_EQ(list.FindExact("C"), 7);  // exact match only; else the last position
}

// The first long path has 42 characters: keeping novels would give 33, over the limit of 30, so
// old/chapter1.htm stays, 26 in all. A file name that is itself too long, 43 characters here,
// comes back whole without its folders. The last path has 17 characters in 35 bytes and is not
// shortened.
TEST(AbbreviatePathTest, KeepsRootAndTail) {
    EXPECT_EQ(AbbreviatePath("/short/a.htm", 30), "/short/a.htm");
    EXPECT_EQ(AbbreviatePath("/home/reader/books/novels/old/chapter1.htm", 30), "/home/.../old/chapter1.htm");
    EXPECT_EQ(AbbreviatePath("/home/a-very-long-file-name-indeed-for-a-book.htm", 30),
              "a-very-long-file-name-indeed-for-a-book.htm");
    // Characters are counted, not bytes.
    EXPECT_EQ(AbbreviatePath("/书库/小说/长篇/第一章.htm", 30), "/书库/小说/长篇/第一章.htm");
}

}  // namespace
