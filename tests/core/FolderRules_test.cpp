/*
 * Checks how CreateFolderLevels judges a path and makes its folders. With true as second argument
 * it only judges, so the table of paths can name places such as /home/books without creating them.
 * The other two tests pass false inside a TempDir and then look at the disk.
 */
#include "controls/FolderRules.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FolderRulesTest, FormOfATypedPath) {
    // The root is the one good path here that ends in a slash; "/home/books/" is refused.
    const struct {
        const char* path;
        FolderCheck check;
    } cases[] = {
        {"/", kFolderGood},
        {"/home/books", kFolderGood},
        {"/a b/ c./.d/書 *?:|<>\\\"", kFolderGood},  // Linux names may hold all of these
        {"", kFolderInvalid},
        {"books", kFolderInvalid},
        {"./books", kFolderInvalid},
        {"/home/books/", kFolderInvalid},
        {"//home", kFolderInvalid},
        {"/home//books", kFolderInvalid},
        {"/home/./books", kFolderInvalid},
        {"/home/../books", kFolderInvalid},
    };
    for (const auto& c : cases) EXPECT_EQ(CreateFolderLevels(c.path, true), c.check) << c.path;
}

TEST(FolderRulesTest, CreatesMissingLevelsOneByOne) {
    TempDir dir;
    const std::string deep = dir.File("one/two/three");
    ASSERT_EQ(CreateFolderLevels(deep, true), kFolderGood);
    EXPECT_FALSE(std::filesystem::exists(dir.File("one")));  // checking makes nothing
    EXPECT_EQ(CreateFolderLevels(deep, false), kFolderGood);
    EXPECT_TRUE(FolderExists(deep));
    EXPECT_EQ(CreateFolderLevels(deep, false), kFolderGood);  // existing levels are fine
}

TEST(FolderRulesTest, AFileWhereALevelMustGoStopsTheCreationThere) {
    TempDir dir;
    dir.Write("file", "x");
    EXPECT_EQ(CreateFolderLevels(dir.File("file"), false), kFolderNotCreatable);
    // Here the blocking file stands in the middle of the path, not at its end. The answer is the
    // same, and the file must survive.
    EXPECT_EQ(CreateFolderLevels(dir.File("file/below/deeper"), false), kFolderNotCreatable);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("file")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("file/below")));
}

}  // namespace
