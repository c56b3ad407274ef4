/*
 * Checks the list of bookshelf folders: the string pool that holds it and the text file, one
 * folder a line, behind it. LoadBookshelfList refills the global pool g_bookshelves from the file,
 * and GetDefaultBookshelf picks the first entry marked with a star. Pool and data folder outlive a
 * single test, so the fixture removes the file before each one and clears the pool afterwards.
 */
#include "reading/Bookshelves.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "tests/support/ArchiveTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class BookshelvesTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive_test::TestDataFolder();  // one scratch data folder for the whole test binary
        m_file = BookshelfFilePath();
        // remove_all, because the last test leaves a folder with content at this path, which a
        // plain remove could not delete.
        std::filesystem::remove_all(m_file);
    }
    void TearDown() override { g_bookshelves.Clear(); }

    std::string m_file;
};

TEST(StringPoolTest, AddressesFromOneAndRefusesWhatItCannotHold) {
    CStringPool pool;
    // A null text gets 0, which is no valid address: real ones begin at 1.
    EXPECT_EQ(pool.Add(nullptr), 0);
    EXPECT_EQ(pool.Get(0), nullptr);
    EXPECT_EQ(pool.Get(1), nullptr);
    EXPECT_EQ(pool.Add("first"), 1);
    // Kept to compare the pointer itself later: texts must not move while the pool grows.
    const char* first = pool.Get(1);
    // Many additions that together pass any block size keep earlier texts in place.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pool.Add(std::string(40, 'x').c_str()), i + 2);
    EXPECT_EQ(pool.Get(1), first);
    EXPECT_STREQ(first, "first");
    // "first" and the 1000 additions take 1 to 1001, so 1002 is the next free address.
    EXPECT_EQ(pool.Get(1002), nullptr);
    EXPECT_EQ(pool.Add(std::string(4094, 'a').c_str()), 1002);
    // 4094 bytes is the longest text accepted. A refused one uses up no address, so the count
    // stays at 1002.
    EXPECT_EQ(pool.Add(std::string(4095, 'a').c_str()), CStringPool::kTooLong);
    EXPECT_EQ(pool.Count(), 1002u);
    pool.Clear();
    EXPECT_EQ(pool.Get(1), nullptr);
}

TEST_F(BookshelvesTest, ReadsTrimmedLinesAndTheFirstMarkedOneIsTheDefault) {
    std::string text = "  /books/novels\t\r\n\r\n   \r\n*/books/default  \r\n*/books/second\n";
    text += std::string(4094, 'a') + "\r\n" + std::string(4095, 'b') + "\r\n/last";
    ASSERT_TRUE(platform::WriteFileAtomically(m_file, text));
    LoadBookshelfList();
    // Blank lines and the line of 4095 bytes take no address, and loading goes on behind them; the
    // last line counts without a line end.
    ASSERT_EQ(g_bookshelves.Count(), 5u);
    EXPECT_STREQ(g_bookshelves.Get(1), "/books/novels");
    EXPECT_STREQ(g_bookshelves.Get(2), "*/books/default");
    EXPECT_STREQ(g_bookshelves.Get(3), "*/books/second");
    EXPECT_EQ(std::string(g_bookshelves.Get(4)).size(), 4094u);
    EXPECT_STREQ(g_bookshelves.Get(5), "/last");
    // The pool keeps the star as part of the text, and it is dropped only here.
    EXPECT_STREQ(GetDefaultBookshelf(), "/books/default");
}

TEST_F(BookshelvesTest, AFileInTheLegacyCodePageReadsAsUtf8) {
    const std::string folder = "/书架/小说";
    // The star and the line end are ASCII and the same in both encodings, so just the folder name
    // needs converting.
    ASSERT_TRUE(platform::WriteFileAtomically(m_file, "*" + *platform::Utf8ToGb18030(folder) + "\r\n"));
    LoadBookshelfList();
    ASSERT_EQ(g_bookshelves.Count(), 1u);
    EXPECT_EQ(std::string(GetDefaultBookshelf()), folder);
}

TEST_F(BookshelvesTest, MissingFileGivesAnEmptyLibraryWithoutDefault) {
    // Loading must empty the pool even when there is no file to read.
    g_bookshelves.Add("stale");
    LoadBookshelfList();
    EXPECT_EQ(g_bookshelves.Count(), 0u);
    EXPECT_EQ(GetDefaultBookshelf(), nullptr);
}

TEST_F(BookshelvesTest, SavesLinesWithCrLfAndAFailedSaveKeepsTheOldBytes) {
    ASSERT_TRUE(SaveBookshelfList(m_file, {"/a", "*/书/b"}));
    EXPECT_EQ(TempDir::Read(m_file), "/a\r\n*/书/b\r\n");
    // A folder where the file's folder must be: the write cannot succeed, also as root.
    TempDir dir;
    const std::string blocked = dir.Write("plain", "x") + "/tomelark.blb";
    EXPECT_FALSE(SaveBookshelfList(blocked, {"/c"}));
    // Here the target itself is a folder with content; the save must fail and leave that content
    // alone.
    std::filesystem::create_directories(dir.File("asdir/tomelark.blb/inner"));
    EXPECT_FALSE(SaveBookshelfList(dir.File("asdir/tomelark.blb"), {"/c"}));
    EXPECT_TRUE(std::filesystem::exists(dir.File("asdir/tomelark.blb/inner")));
    EXPECT_EQ(TempDir::Read(m_file), "/a\r\n*/书/b\r\n");
}

TEST_F(BookshelvesTest, RemovingTakesOnlyAFile) {
    ASSERT_TRUE(SaveBookshelfList(m_file, {"/a"}));
    EXPECT_TRUE(RemoveBookshelfFile(m_file));
    EXPECT_FALSE(std::filesystem::exists(m_file));
    EXPECT_TRUE(RemoveBookshelfFile(m_file));  // already gone
    // A folder in the file's place is refused, and what it holds survives.
    std::filesystem::create_directories(m_file + "/keep");
    EXPECT_FALSE(RemoveBookshelfFile(m_file));
    EXPECT_TRUE(std::filesystem::exists(m_file + "/keep"));
}

}  // namespace
