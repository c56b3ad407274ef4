/*
 * Checks where the data files live and what they are called. FindDataFolder gets the executable's
 * path and both environment values as arguments, so its rules are tested without changing the
 * environment: first the executable's own folder if the INI file is there, then the configuration
 * folder, then .config under home. DataFolder uses the real environment and keeps its answer, so
 * the last test has to reset it before and after.
 */
#include "platform/DataFolder.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(DataFolder, DataFilesAreNamedAfterTheExecutable) {
    struct Case {
        const char* executable;
        const char* extension;
        const char* expected;
    };
    // Only the last extension is replaced, so my.reader.app keeps "my.reader". A leading dot
    // starts no extension, and a trailing one is dropped. The added text need not begin with a
    // dot.
    const std::vector<Case> cases = {
        {"tomelark", ".ini", "tomelark.ini"},
        {"tomelark.exe", ".pwd", "tomelark.pwd"},
        {"tomelark", "_txt.so", "tomelark_txt.so"},
        {"tomelark.bin", "_txt.so", "tomelark_txt.so"},
        {"my.reader.app", ".bmk", "my.reader.bmk"},
        {".hidden", ".ini", ".hidden.ini"},
        {"tomelark.", ".reg", "tomelark.reg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::NameWithExtension(c.executable, c.extension), c.expected) << c.executable;
}

// The mask keeps the permission bits and drops the file type. A failed stat gives 0, which cannot
// pass for the expected 0700.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DataFolder, ChoosesThePortableFolderOnlyForAWritableIniFile) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const std::string exe = (bin / "tomelark").string();
    const std::string xdg = (dir.path() / "config").string();

    // A folder of that name is no INI file.
    fs::create_directory(bin / "tomelark.ini");
    EXPECT_EQ(platform::FindDataFolder(exe, xdg.c_str(), nullptr), xdg + "/tomelark");
    // Frees the name, so that the same call can be repeated with a real file in its place.
    fs::remove(bin / "tomelark.ini");

    dir.Write("bin/tomelark.ini", "[ParaBlock]\n");
    EXPECT_EQ(platform::FindDataFolder(exe, xdg.c_str(), nullptr), bin.string());
}

TEST(DataFolder, FollowsTheConfigHomeRules) {
    TempDir dir;
    const std::string exe = (dir.path() / "tomelark").string();
    const std::string home = (dir.path() / "home").string();
    fs::create_directories(home);
    // "deep" does not exist yet, so missing parent folders must be created as well.
    const std::string xdg = (dir.path() / "deep" / "config").string();
    struct Case {
        std::optional<std::string> xdgConfigHome;
        std::string expected;
    };
    // A relative or empty value counts as unset, and a trailing slash is not doubled. The second
    // row meets the folder made by the first, and later rows share one too, so an existing folder
    // must also do.
    const std::vector<Case> cases = {
        {xdg, xdg + "/tomelark"},
        {xdg + "/", xdg + "/tomelark"},
        {std::string("relative/config"), home + "/.config/tomelark"},
        {std::string(), home + "/.config/tomelark"},
        {std::nullopt, home + "/.config/tomelark"},
    };
    for (const auto& c : cases) {
        // Null stands for an unset variable, which an empty string could not tell apart from one
        // set to nothing.
        const char* value = c.xdgConfigHome ? c.xdgConfigHome->c_str() : nullptr;
        const std::string folder = platform::FindDataFolder(exe, value, home.c_str());
        EXPECT_EQ(folder, c.expected) << (value ? value : "(unset)");
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(ModeOf(folder), 0700u) << folder;
    }
    // The relative value must not have left a folder in the working directory.
    EXPECT_FALSE(fs::exists(fs::current_path() / "relative"));
}

TEST(DataFolder, TheRunningProgramUsesItsEnvironmentOnce) {
    TempDir dir;
    const char* oldValue = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string, because setenv below may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = oldValue ? std::optional<std::string>(oldValue) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    // Must follow setenv: a folder kept from an earlier call would otherwise be returned.
    platform::ResetDataFolderForTesting();

    const std::string exe = platform::ExecutablePath();
    EXPECT_EQ(fs::path(exe).filename(), "tomelark_core_tests");
    EXPECT_EQ(platform::ExecutableFolder(), fs::path(exe).parent_path().string());
    const std::string folder = dir.File("tomelark");
    EXPECT_EQ(platform::DataFolder(), folder);
    // The folder has the fixed name "tomelark", while the files in it are named after the running
    // executable.
    EXPECT_EQ(platform::DataFilePath(".ini"), folder + "/tomelark_core_tests.ini");

    // Kept: a later change of the environment does not move the data files.
    setenv("XDG_CONFIG_HOME", "/nonexistent-elsewhere", 1);
    EXPECT_EQ(platform::DataFolder(), folder);

    // The checks above are EXPECT and not ASSERT, so a failed one still reaches this restore.
    // Without it and the reset, later tests would be given the scratch folder.
    if (saved) setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    platform::ResetDataFolderForTesting();
}

}  // namespace
