/*
 * Drives a watch over a set of files through changes made on disk and checks what its next
 * Unchanged() answers. A stamp is taken of each file first, and the stamp, not the path, is handed
 * to Add(), so the watch compares the disk with what the caller saw earlier. The parameterised
 * test runs one table of changes twice, with inotify and with stamps alone. The plain tests cover
 * a file added twice and one gone before it was added.
 */
#include "platform/FileSetWatch.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

using platform::FileSetWatch;
using platform::PathStamp;

// Returns a value, so it cannot use ASSERT_TRUE: a failed stamp is recorded against the test and
// the unfilled stamp is still returned.
PathStamp StampOf(const std::string& path) {
    PathStamp stamp;
    EXPECT_TRUE(platform::StampPath(path, stamp)) << path;
    return stamp;
}

struct Change {
    const char* what;
    std::function<void(const TempDir&, const std::string&)> make;
    // Whether the file's stamp alone shows it: a rewrite of the same length within
    // the clock tick of the first write keeps every part of it.
    bool stampShows;
};

const Change kChanges[] = {
    {"rewritten in place, same length",
     [](const TempDir& dir, const std::string&) { dir.Write("book.part2.rar", "BBBBBBBB"); }, false},
    {"rewritten longer", [](const TempDir& dir, const std::string&) { dir.Write("book.part2.rar", "bbbbbbbbbb"); },
     true},
    {"another file renamed into its place",
     [](const TempDir& dir, const std::string& path) {
         // The newcomer holds eight bytes like the file it replaces, so size does not give it
         // away; it is a different file under the old name.
         const std::string other = dir.Write("new.tmp", "cccccccc");
         std::filesystem::rename(other, path);
     },
     true},
    {"deleted", [](const TempDir&, const std::string& path) { std::filesystem::remove(path); }, true},
    {"deleted and written anew, longer",
     [](const TempDir& dir, const std::string& path) {
         std::filesystem::remove(path);
         dir.Write("book.part2.rar", "dddddddddddd");
     },
     true},
};

class FileSetWatchTest : public ::testing::TestWithParam<bool> {};

TEST_P(FileSetWatchTest, AChangeToAnyFileOfTheSetIsSeenAtTheNextCheck) {
    const bool inotify = GetParam();
    for (const Change& change : kChanges) {
        if (!inotify && !change.stampShows) continue;
        TempDir dir;
        const std::string first = dir.Write("book.part1.rar", "aaaaaaaa");
        const std::string second = dir.Write("book.part2.rar", "bbbbbbbb");
        FileSetWatch watch(inotify);
        ASSERT_TRUE(watch.Add(StampOf(first)));
        ASSERT_TRUE(watch.Add(StampOf(second)));
        EXPECT_TRUE(watch.Unchanged()) << change.what;
        // Files coming and going beside the set are none of its business.
        dir.Write("other.txt", "beside the book");
        std::filesystem::remove(dir.File("other.txt"));
        EXPECT_TRUE(watch.Unchanged()) << change.what;

        change.make(dir, second);
        EXPECT_FALSE(watch.Unchanged()) << change.what;
        // Nothing happened between the two checks, so the watch has to hold on to its first
        // finding until Clear().
        EXPECT_FALSE(watch.Unchanged()) << change.what << ": the change is forgotten";

        // Cleared, the set starts again from the files as they are now.
        watch.Clear();
        // An empty set counts as unchanged, even right after a change was found.
        EXPECT_TRUE(watch.Unchanged()) << change.what;
        // Only the first file comes back, since one of the changes leaves no second file to stamp.
        ASSERT_TRUE(watch.Add(StampOf(first)));
        EXPECT_TRUE(watch.Unchanged()) << change.what;
    }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutInotify, FileSetWatchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Inotify" : "StampsOnly"; });

TEST(FileSetWatch, AFileAddedAgainMustHaveTheStampItWasAddedWith) {
    TempDir dir;
    const std::string path = dir.Write("book.rar", "aaaa");
    FileSetWatch watch;
    const PathStamp before = StampOf(path);
    ASSERT_TRUE(watch.Add(before));
    EXPECT_TRUE(watch.Add(before));
    dir.Write("book.rar", "longer now");
    // The file grew from 4 to 10 bytes, so its new stamp contradicts the one held. Add() refuses
    // it and keeps the old entry, as the next two checks show.
    EXPECT_FALSE(watch.Add(StampOf(path)));
    ASSERT_EQ(watch.Files().size(), 1u);
    EXPECT_EQ(watch.Files().front(), before);
}

TEST(FileSetWatch, AFileThatIsGoneWhenAddedIsAChangeAtTheFirstCheck) {
    // Read, then deleted before the watch began: the first check looks at the stamps.
    TempDir dir;
    const std::string path = dir.Write("book.rar", "aaaa");
    const PathStamp read = StampOf(path);
    std::filesystem::remove(path);
    FileSetWatch watch;
    // Add() accepts the stamp although the path no longer exists; the loss is reported by
    // Unchanged() instead.
    ASSERT_TRUE(watch.Add(read));
    EXPECT_FALSE(watch.Unchanged());
}

}  // namespace
