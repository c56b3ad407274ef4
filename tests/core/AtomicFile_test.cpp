#include "platform/AtomicFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Backdates access and modification time alike. AT_SYMLINK_NOFOLLOW makes it age a link itself;
// without it the call on a link would change the link's target instead.
void SetAge(const std::string& path, time_t seconds) {
    const timespec when{time(nullptr) - seconds, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AtomicFile, TemporariesAreNamedAfterTheirFileBesideIt) {
    EXPECT_EQ(platform::TemporaryTemplateFor("/data/tomelark.ini"), "/data/.tomelark.ini.tmp-XXXXXX");
    EXPECT_EQ(platform::TemporaryTemplateFor("/tomelark.pwk"), "/.tomelark.pwk.tmp-XXXXXX");
}

// The temporary's marks add twelve bytes to the name: a file whose name nearly
// fills the file system's limit must still be written.
TEST(AtomicFile, AFileWhoseNameFillsTheLimitIsWritten) {
    TempDir dir;
    std::string name;
    while (name.size() + 3 <= 251) name += "读";
    name += ".url";  // 252 bytes
    const std::string path = dir.File(name);
    ASSERT_TRUE(platform::WriteFileAtomically(path, "[InternetShortcut]\n")) << errno;
    EXPECT_EQ(TempDir::Read(path), "[InternetShortcut]\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    const std::string temp = platform::TemporaryTemplateFor(path);
    EXPECT_LE(fs::path(temp).filename().string().size(), 255u);
    EXPECT_EQ(temp.substr(temp.size() - 11), ".tmp-XXXXXX");
}

// A kill between writing and renaming leaves the temporary behind: start-up removes
// ours by their name, and nothing else.
TEST(AtomicFile, RemovesOnlyStaleTemporariesOfOurFiles) {
    TempDir dir;
    struct Case {
        std::string name;
        time_t age;
        bool removed;
    } cases[] = {
        {".tomelark.ini.tmp-Ab12Cd", 3600, true},
        {".tomelark.bmk.tmp-zzzzzz", 120, true},
        {".tomelark.pwk.tmp-000000", 120, true},
        {".tomelark.ini.tmp-Ab12Ce", 5, false},    // maybe another copy's write in progress
        {".other.ini.tmp-Ab12Cd", 3600, false},    // not a file of ours
        {".tomelarkx.ini.tmp-Ab12Cd", 3600, false},
        {"tomelark.ini.tmp-Ab12Cd", 3600, false},  // no leading dot: not our pattern
        {".tomelark.ini.tmp-Ab12C", 3600, false},  // five characters
        {".tomelark.ini.tmp-Ab12Cd1", 3600, false},
        {".tomelark.ini.tmp-Ab_2Cd", 3600, false},
        {"tomelark.ini", 3600, false},
    };
    for (const Case& c : cases) SetAge(dir.Write(c.name, "x"), c.age);
    // This folder and the link below have fitting names and are an hour old, so only their type
    // can spare them.
    fs::create_directory(dir.File(".tomelark.blb.tmp-dir000"));
    SetAge(dir.File(".tomelark.blb.tmp-dir000"), 3600);
    fs::create_symlink(dir.File("tomelark.ini"), dir.File(".tomelark.reg.tmp-link00"));
    SetAge(dir.File(".tomelark.reg.tmp-link00"), 3600);

    // 3 is the number of rows marked as removed; the folder and the link must not be counted.
    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.path().string(), "tomelark."), 3);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.File(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir.File(".tomelark.blb.tmp-dir000")));
    EXPECT_TRUE(fs::is_symlink(dir.File(".tomelark.reg.tmp-link00")));
    EXPECT_TRUE(fs::exists(dir.File("tomelark.ini")));
    // A folder that does not exist counts as nothing to remove.
    EXPECT_EQ(platform::RemoveStaleTemporaries(dir.File("missing"), "tomelark."), 0);
}

}  // namespace
