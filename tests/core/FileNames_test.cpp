#include "platform/FileNames.h"

#include "platform/CodePage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>

namespace {

std::string Repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(FileNames, FittedNamesKeepTheExtensionAndEndOnACharacter) {
    const std::string title100 = Repeat("读书笔记", 25);  // 100 characters, 300 bytes
    struct Case {
        const char* what;
        std::string name;
        std::string extension;
        std::size_t maxBytes;
        std::string fitted;
    } cases[] = {
        {"fits as it is", "第一章", ".htm", 255, "第一章.htm"},
        {"exactly full", "abcdef", ".url", 10, "abcdef.url"},
        {"ASCII cut", "abcdefg", ".url", 10, "abcdef.url"},
        {"a Chinese title of 100 characters", title100, ".htm", 255, Repeat("读书笔记", 20) + "读书笔.htm"},
        {"never half a character", "ab读书", ".htm", 8, "ab.htm"},
        {"four-byte characters", "\xF0\x9F\x93\x96\xF0\x9F\x93\x96", "", 7, "\xF0\x9F\x93\x96"},
        {"no room for the name", "书", ".mhtml", 6, ".mhtml"},
    };
    for (const Case& c : cases) {
        const std::string fitted = platform::FitFileName(c.name, c.extension, c.maxBytes);
        EXPECT_EQ(fitted, c.fitted) << c.what;
        EXPECT_LE(fitted.size(), c.maxBytes) << c.what;
        EXPECT_TRUE(platform::IsValidUtf8(fitted)) << c.what;
    }
}

TEST(FileNames, TheLimitOfAFolderStillToBeMadeIsItsParentsFileSystems) {
    TempDir dir;
    const std::size_t limit = platform::MaxFileNameBytes(dir.path().string());
    EXPECT_GE(limit, 14u);
    EXPECT_EQ(platform::MaxFileNameBytes(dir.File("not/yet/made")), limit);
    EXPECT_EQ(platform::MaxFileNameBytes(""), platform::MaxFileNameBytes("."));
}

TEST(FileNames, AFittedNameCanBeWritten) {
    TempDir dir;
    const std::string name =
        platform::FitFileName(Repeat("读", 100), ".url", platform::MaxFileNameBytes(dir.path().string()));
    EXPECT_EQ(platform::CheckFileCanBeWritten(dir.File(name)), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File(name))) << "the check leaves nothing behind";
    EXPECT_EQ(platform::CheckFileCanBeWritten(dir.File(Repeat("读", 100) + ".url")), ENAMETOOLONG);
}

TEST(FileNames, WhyAFileCannotBeWritten) {
    TempDir dir;
    const std::string file = dir.Write("page.html", "kept");
    std::filesystem::create_directory(dir.File("folder"));
    EXPECT_EQ(platform::CheckFileCanBeWritten(file), 0);
    EXPECT_EQ(TempDir::Read(file), "kept") << "an existing file is left as it was";
    EXPECT_EQ(platform::CheckFileCanBeWritten(dir.File("page.html/a.htm")), ENOTDIR);
    EXPECT_EQ(platform::CheckFileCanBeWritten(dir.File("missing/a.htm")), ENOENT);
    EXPECT_EQ(platform::CheckFileCanBeWritten(dir.File("folder")), EISDIR);
}

}  // namespace
