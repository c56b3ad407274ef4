#include "view/PaneRules.h"

#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kBase = "http://127.0.0.1:8123/";

TEST(PaneRules, FileBarTakesAThirdOfTheFrameButNeverLessThanItsMinimum) {
    EXPECT_EQ(FileBarWidth(1500), 500);
    EXPECT_EQ(FileBarWidth(1051), 350);
    EXPECT_EQ(FileBarWidth(900), 350);
    EXPECT_EQ(FileBarWidth(0), 350);
}

TEST(PaneRules, FolderAndNameOfAFile) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/books/a.htm", "/books", "a.htm"},
        {"/a.htm", "/", "a.htm"},
        {"/books/sub/", "/books/sub", ""},
        {"a.htm", "", "a.htm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderOfFile(c.path), c.folder) << c.path;
        EXPECT_EQ(NameOfFile(c.path), c.name) << c.path;
    }
}

// Every name the pane can list reaches the server as the same entry, and the
// address the browser shows for it selects that line again.
TEST(PaneRules, AnEntryAddressDecodesToTheEntryAsTheServerReadsIt) {
    const std::vector<std::string> names = {
        "text/ch1.htm",
        "a b.htm",
        "c#1.htm",
        "what?.htm",
        "100%.htm",
        "dir\\stored.htm",
        "\xe6\xad\xa3\xe6\x96\x87/\xe7\xac\xac\xe4\xb8\x80\xe7\xab\xa0.htm",  // 正文/第一章.htm
        "-._~+&=;,!'()*@$.htm",
    };
    for (const std::string& name : names) {
        const std::string address = EntryAddress(kBase, name);
        EXPECT_EQ(address.find_first_of(" #?\\", kBase.size()), std::string::npos) << address;
        EXPECT_EQ(EntryOfAddress(address, kBase), name) << address;
        // The server reads the request path that the address carries.
        const std::optional<std::string> served = DecodeUrlPath(address.substr(kBase.size() - 1));
        ASSERT_TRUE(served) << address;
        EXPECT_EQ(*served, "/" + name);
    }
    EXPECT_EQ(EntryAddress(kBase, "a b/c%d.htm"), kBase + "a%20b/c%25d.htm");
}

// A RAR entry's folders are addressed with slashes, so that the browser resolves
// the page's links inside its folder; the line is found again from the address.
TEST(PaneRules, ABackslashSeparatedEntryIsAddressedWithSlashes) {
    const std::vector<std::string> lines = {"index.htm", "book\\ch 1.htm", "book\\sub\\c#2.htm"};
    const std::string addresses[] = {kBase + "index.htm", kBase + "book/ch%201.htm", kBase + "book/sub/c%232.htm"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string address = EntryAddress(kBase, lines[i], true);
        EXPECT_EQ(address, addresses[i]);
        const std::optional<std::string> entry = EntryOfAddress(address, kBase);
        ASSERT_TRUE(entry) << address;
        EXPECT_EQ(FindEntryLine(lines, *entry), static_cast<int>(i)) << address;
    }
    // Elsewhere a backslash is part of the name.
    EXPECT_EQ(EntryAddress(kBase, "book\\ch1.htm"), kBase + "book%5Cch1.htm");
}

TEST(PaneRules, EntryOfAddressOutsideTheServerOrWithAQueryOrFragment) {
    struct Case {
        std::string address;
        std::optional<std::string> entry;
    };
    const Case cases[] = {
        {kBase + "ch1.htm#s2", "ch1.htm"},
        {kBase + "ch1.htm?page=2", "ch1.htm"},
        {kBase + "c%231.htm#top", "c#1.htm"},
        {kBase + "\xe7\xac\xac\xe4\xb8\x80.htm", "\xe7\xac\xac\xe4\xb8\x80.htm"},  // as the browser may show it
        {"http://127.0.0.1:8124/ch1.htm", std::nullopt},
        {"file:///books/ch1.htm", std::nullopt},
        {"http://127.0.0.1:8123", std::nullopt},
        {kBase + "bad%00.htm", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(EntryOfAddress(c.address, kBase), c.entry) << c.address;
    EXPECT_EQ(EntryOfAddress(kBase + "a.htm", ""), std::nullopt);
}

TEST(PaneRules, EntryLineMatchesWholeNamesExactlyFirst) {
    const std::vector<std::string> lines = {
        "ch1.htm", "ch1.html", "Ch2.htm", "ch2.HTM", "img\\pic.htm", "sub/page.htm", "x/Y\\z.htm",
    };
    struct Case {
        const char* entry;
        int line;
    };
    const Case cases[] = {
        {"ch1.htm", 0},         // not the longer name that begins with it
        {"ch1.html", 1},
        {"ch2.HTM", 3},         // the exact line before the one equal ignoring case
        {"CH2.htm", 2},         // the first equal ignoring case
        {"img/pic.htm", 4},     // stored with a backslash
        {"IMG/PIC.HTM", 4},
        {"sub\\page.htm", 5},   // asked with a backslash
        {"x/y/z.htm", -1},      // "x/Y\\z.htm" is neither of its forms
        {"ch", -1},
        {"", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FindEntryLine(lines, c.entry), c.line) << c.entry;
}

TEST(PaneRules, OpenFilterChoicesAsTheFileTypeBoxShowsThem) {
    const std::vector<FileFilterChoice> choices = ParseFileFilter(kOpenFileFilter);
    ASSERT_EQ(choices.size(), 7u);
    EXPECT_EQ(choices[0].name, "Supported Files");
    EXPECT_EQ(choices[0].patterns.size(), 17u);
    EXPECT_EQ(choices[5], (FileFilterChoice{"Archieve Files (*.zip;*.maff;*.rar)", {"*.zip", "*.maff", "*.rar"}}));
    EXPECT_EQ(choices[6], (FileFilterChoice{"All Files (*)", {"*"}}));

    EXPECT_EQ(ParseFileFilter("A|*.a;;*.b|B|*.c||C|*.d|"),
              (std::vector<FileFilterChoice>{{"A", {"*.a", "*.b"}}, {"B", {"*.c"}}}));
    EXPECT_TRUE(ParseFileFilter("").empty());
    EXPECT_TRUE(ParseFileFilter("Name only").empty());
}

}  // namespace
