#include "platform/ListText.h"

#include "platform/CodePage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Items = std::vector<std::string>;

struct SplitCase {
    const char* what;
    std::string text;
    Items items;
};

const std::string kNovels = "/书库/小说";    // UTF-8
const std::string kEssays = "/书库/散文集";  // UTF-8
const std::string kOld = "/书库/旧书";

TEST(ListText, LinesAreTrimmedEmptyOnesSkippedTheRestKeptInOrder) {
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
        {"a byte-order mark is no part of the first item", "\xEF\xBB\xBF*/a\r\n/b\r\n", {"*/a", "/b"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitListText(c.text), c.items) << c.what;
}

// One line that is not UTF-8 must not turn the UTF-8 lines around it into
// mojibake: each line is read in its own code page.
TEST(ListText, EachLineIsReadInItsOwnCodePage) {
    const std::string oldBytes = *platform::Utf8ToGb18030(kOld);
    const SplitCase cases[] = {
        {"UTF-8 lines around a GB18030 one", kNovels + "\r\n" + oldBytes + "\r\n*" + kEssays + "\r\n",
         {kNovels, kOld, "*" + kEssays}},
        // A lead byte with nothing after it is no character in either code page.
        {"a lone legacy byte spoils its own line only", kNovels + "\r\n/x\xB0\r\n" + kEssays,
         {kNovels, "/x\xEF\xBF\xBD", kEssays}},
        {"a lone legacy byte on the last line, bare LF", kNovels + "\n" + kEssays + "\n\xB0", {kNovels, kEssays, "\xEF\xBF\xBD"}},
        {"GB18030 first, UTF-8 after", oldBytes + "\n" + kNovels, {kOld, kNovels}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitListText(c.text), c.items) << c.what;
}

TEST(ListText, ReadListFileEmptiesTheListFirstAndGivesNothingForAMissingFile) {
    TempDir dir;
    Items list = {"left over"};
    ReadListFile(list, dir.File("missing.zhp"));
    EXPECT_TRUE(list.empty());

    list = {"left over"};
    ReadListFile(list, dir.Write("names.zhp", "one\r\n  two \r\n"));
    EXPECT_EQ(list, (Items{"one", "two"}));
}

// What a list dialog writes back for what it read is the same items again.
TEST(ListText, ItemsReadFromAMixedFileWriteBackAsTheSameItems) {
    const std::string text = kNovels + "\r\n" + *platform::Utf8ToGb18030(kOld) + "\r\n" + kEssays + "\r\n";
    const Items items = SplitListText(text);
    const std::string written = JoinListText(items);
    EXPECT_TRUE(platform::IsValidUtf8(written));
    EXPECT_EQ(written, kNovels + "\r\n" + kOld + "\r\n" + kEssays + "\r\n");
    EXPECT_EQ(SplitListText(written), items);
}

// A line of bytes that neither code page reads shows U+FFFD; written back as
// its item, the bytes (of a folder's name, say) would be gone.
TEST(ListText, ALineOfNeitherCodePageIsWrittenBackAsItsOwnBytes) {
    const std::string oldBytes = *platform::Utf8ToGb18030(kOld);
    struct Case {
        const char* what;
        std::string text;
        ListLineBytes kept;
        std::string written;  // the items written back unchanged
    };
    const Case cases[] = {
        {"a lone lead byte, blanks around", kNovels + "\r\n  /x\xB0 \r\n", {{"/x\uFFFD", "/x\xB0"}},
         kNovels + "\r\n/x\xB0\r\n"},
        {"a byte of no character amid text", "ab\xFF" "cd\n", {{"ab\uFFFDcd", "ab\xFF" "cd"}}, "ab\xFF" "cd\r\n"},
        {"lines that read alike keep their bytes each", "/x\xB0\r\n/x\xB1\r\n",
         {{"/x\uFFFD", "/x\xB0"}, {"/x\uFFFD", "/x\xB1"}}, "/x\xB0\r\n/x\xB1\r\n"},
        // Its text says all its bytes did: the file's lines all become UTF-8.
        {"a GB18030 line is written in UTF-8", oldBytes + "\r\n" + kNovels, {}, kOld + "\r\n" + kNovels + "\r\n"},
        {"UTF-8 throughout", kNovels + "\r\n\xEF\xBF\xBD\r\n", {}, kNovels + "\r\n\xEF\xBF\xBD\r\n"},
    };
    for (const Case& c : cases) {
        ListLineBytes kept = {{"left over", "x"}};
        const Items items = SplitListText(c.text, &kept);
        EXPECT_EQ(items, SplitListText(c.text)) << c.what;
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(JoinListText(items, kept), c.written) << c.what;
    }
}

// The bytes go with the item wherever it moved, to one line each; a line the
// user changed or added is UTF-8.
TEST(ListText, OnlyALineReadAsTheItemGetsItsBytes) {
    TempDir dir;
    Items items;
    ListLineBytes kept;
    ReadListFile(items, dir.Write("shelves.blb", "/x\xB0\r\nkeep\r\n"), &kept);
    ASSERT_EQ(items, (Items{"/x\uFFFD", "keep"}));
    const Items edited = {"keep", "/x\uFFFD", "/x\uFFFD", "/x\uFFFD新"};
    EXPECT_EQ(JoinListText(edited, kept), "keep\r\n/x\xB0\r\n/x\uFFFD\r\n/x\uFFFD新\r\n");

    ReadListFile(items, dir.File("missing.blb"), &kept);
    EXPECT_TRUE(kept.empty());
}

}  // namespace
