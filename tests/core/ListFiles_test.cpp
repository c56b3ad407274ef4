/*
 * Checks how a text of one name per line becomes a list, and how the home page names are loaded
 * from such a file. SplitListText does the splitting, ReadListFile applies it to a file, and
 * LoadHomePageNames fills the global g_homePageNames, falling back to built-in defaults when the
 * file gives no names.
 */
#include "archive/ListFiles.h"

#include "support/ArchiveTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

// The order counts, since the tests compare whole lists.
const Items kDefaults = {"start", "index", "default", "content", "contents"};

struct SplitCase {
    const char* what;
    std::string text;
    Items items;
};

TEST(ListFiles, LinesAreTrimmedEmptyOnesSkippedTheRestKeptInOrder) {
    const SplitCase cases[] = {
        {"blanks around, an empty line", "  index  \r\n\r\nreadme\r\n", {"index", "readme"}},
        {"bare LF and no final break", "a\nb", {"a", "b"}},
        {"inner blanks stay", " \tmy secret  word \r\n", {"my secret  word"}},
        {"vertical tab and form feed are blanks", "\v\fx\f\v\n", {"x"}},
        {"duplicates stay", "p\np\n", {"p", "p"}},
        {"only blank lines", " \r\n\t\r\n\r\n", {}},
        {"empty text", "", {}},
        // A list saved by an older program in code page 936.
        {"GB18030 text", std::string("\xd6\xd0\xce\xc4\r\nabc\r\n"), {"\xe4\xb8\xad\xe6\x96\x87", "abc"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitListText(c.text), c.items) << c.what;
}

TEST(ListFiles, ReadListFileEmptiesTheListFirstAndGivesNothingForAMissingFile) {
    TempDir dir;
    // The old entry shows that the list is emptied even when there is no file to read.
    Items list = {"left over"};
    ReadListFile(list, dir.File("missing.zhp"));
    EXPECT_TRUE(list.empty());

    list = {"left over"};
    ReadListFile(list, dir.Write("names.zhp", "one\r\n  two \r\n"));
    EXPECT_EQ(list, (Items{"one", "two"}));
}

class HomePageNamesTest : public ::testing::Test {
protected:
    // The names and their file path are globals, so each test has to start from a fresh state.
    void SetUp() override { archive_test::ResetArchiveState(); }
    std::string ZhpFile() const { return platform::DataFilePath(".zhp"); }
};

TEST_F(HomePageNamesTest, NamesFromTheFileReplaceTheDefaults) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(ZhpFile(), std::ios::binary) << "  index  \r\n\r\nreadme\r\n";
    LoadHomePageNames();
    EXPECT_EQ(g_homePageFilePath, ZhpFile());
    EXPECT_EQ(g_homePageNames, (Items{"index", "readme"}));
}

TEST_F(HomePageNamesTest, AMissingOrBlankFileGivesTheDefaultsInOrder) {
    g_homePageNames = {"stale"};
    LoadHomePageNames();
    EXPECT_EQ(g_homePageNames, kDefaults);

    // The file now exists but holds only blank lines; that yields no names, so the defaults apply
    // again.
    std::ofstream(ZhpFile(), std::ios::binary) << " \r\n\r\n";
    LoadHomePageNames();
    EXPECT_EQ(g_homePageNames, kDefaults);
}

}  // namespace
