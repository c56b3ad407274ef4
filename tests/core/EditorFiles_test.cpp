/*
 * Checks how the editor's temporary files are created and how text is written, on real files.
 * TMPDIR points at a folder of the test's own, or at a missing one to force a failure.
 */
#include "view/EditorFiles.h"

#include "support/EnvironmentOverride.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

TEST(EditorFilesTest, TempFilesAreNewTextFilesOfTheirOwnerInTheTempFolder) {
    TempDir dir;
    // The trailing slash is deliberate: TempFolder has to return the path without it.
    EnvironmentOverride tmp("TMPDIR", dir.path().string() + "/");
    EXPECT_EQ(TempFolder(), dir.path().string());
    std::string first;
    std::string second;
    ASSERT_TRUE(MakeTempFileName(&first));
    ASSERT_TRUE(MakeTempFileName(&second));
    EXPECT_NE(first, second);
    for (const std::string& path : {first, second}) {
        const std::filesystem::path file(path);
        EXPECT_EQ(file.parent_path(), dir.path());
        EXPECT_EQ(file.filename().string().rfind("isp", 0), 0u) << path;
        EXPECT_EQ(file.extension(), ".txt");
        // The file already exists, empty and with mode 0600, so other users cannot read the text
        // later put into it.
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(info.st_size, 0);
    }
}

TEST(EditorFilesTest, NoTempFileWithoutATempFolder) {
    TempDir dir;
    EnvironmentOverride tmp("TMPDIR", dir.File("missing"));
    std::string path = "unchanged";
    EXPECT_FALSE(MakeTempFileName(&path));
    EXPECT_EQ(path, "unchanged");
}

TEST(EditorFilesTest, TextReplacesWhatTheFileHeldAndAFileThatCannotBeWrittenSaysSo) {
    TempDir dir;
    // The old text is longer than the new one, so a write that does not truncate would leave its
    // tail behind.
    const std::string file = dir.Write("a.txt", "an older and longer text");
    ASSERT_TRUE(WriteTextFile(file, "第一章\n"));
    EXPECT_EQ(TempDir::Read(file), "第一章\n");
    EXPECT_FALSE(WriteTextFile(dir.File("missing/a.txt"), "x"));
    EXPECT_FALSE(WriteTextFile(dir.path().string(), "x"));  // a folder
}

}  // namespace
