#include "controls/PathEllipsis.h"

#include <gtest/gtest.h>

namespace {

// One unit per character, so the table needs no font.
int Characters(std::string_view text) {
    int count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

TEST(PathEllipsisTest, KeepsTheFileNameAndAsMuchOfTheStartAsFits) {
    struct Case {
        const char* path;
        int width;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/user/books/novel.txt", 26, "/home/user/books/novel.txt"},
        {"/home/user/books/novel.txt", 100, "/home/user/books/novel.txt"},
        {"/home/user/books/novel.txt", 20, "/home/use…/novel.txt"},
        {"/home/user/books/novel.txt", 11, "…/novel.txt"},
        // Not even the mark and the name fit: the name is cut at its end.
        {"/home/user/books/novel.txt", 8, "…/novel…"},
        {"/home/user/books/novel.txt", 1, "…"},
        {"/home/user/books/novel.txt", 0, "…"},
        // Characters are never cut in two.
        {"/书库/小说/长篇小说.txt", 13, "/书库…/长篇小说.txt"},
        // Without a folder, or a file in the root, the end is cut.
        {"a-long-file-name.txt", 10, "a-long-fi…"},
        {"/a-long-file-name.txt", 10, "/a-long-f…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + std::to_string(c.width));
        const std::string shown = PathEllipsis(c.path, c.width, Characters);
        EXPECT_EQ(shown, c.shown);
        if (c.width > 0) {
            EXPECT_LE(Characters(shown), c.width);
        }
    }
}

TEST(PathEllipsisTest, EndEllipsisCutsAtTheEnd) {
    EXPECT_EQ(EndEllipsis("/home/user/novel.txt", 8, Characters), "/home/u…");
    EXPECT_EQ(EndEllipsis("short", 5, Characters), "short");
}

}  // namespace
