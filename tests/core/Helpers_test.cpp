/*
 * Exercises the general helpers against the real system: number and address parsing, file name
 * rules, deletion with and without the trash, and the launching of other programs. Tests that
 * touch files work in a temporary folder. The launch tests write small shell scripts there, start
 * them, and learn what the child saw from a file it leaves behind, so they have to wait for that
 * file.
 */
#include "appcore/Helpers.h"
#include "appcore/StartupGlobals.h"
#include "platform/PercentDecode.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

struct AtoiCase {
    const char* text;
    int expected;
};

TEST(Helpers, AtoiOrZero) {
    // 4278190080 is 0xFF000000, too large for an int. It wraps to 4278190080 - 4294967296 =
    // -16777216, so the unsigned and the signed spelling of the same 32 bits give one value.
    const AtoiCase cases[] = {
        {nullptr, 0}, {"", 0}, {"abc", 0}, {" 42a", 42}, {"-7", -7}, {"+8", 8},
        {"4278190080", static_cast<int>(0xFF000000u)}, {"-16777216", static_cast<int>(0xFF000000u)},
    };
    for (const AtoiCase& c : cases) EXPECT_EQ(AtoiOrZero(c.text), c.expected) << (c.text ? c.text : "(none)");
}

struct PathCase {
    const char* text;
    const char* local;
};

TEST(Helpers, UrlToLocalPath) {
    // The fragment has to be cut before the escapes are decoded: in a%231.htm#frag the real # goes
    // with what follows, while %23 becomes a # that belongs to the file name. A file address
    // naming any host but localhost has no local path, and neither has a relative name.
    const PathCase cases[] = {
        {"http://example.org/a.htm", ""},
        {"https://example.org/a.htm", ""},
        {"ftp://example.org/a.txt", ""},
        {"res://tomelark/Tomelark_home.page", ""},
        {"/books/a.htm", "/books/a.htm"},
        {"a.htm", ""},
        {"file:///books/a.htm", "/books/a.htm"},
        {"FILE:///books/a.htm", "/books/a.htm"},
        {"file://localhost/books/a.htm", "/books/a.htm"},
        {"file:///books/%E4%B9%A6/a%231.htm#frag", "/books/书/a#1.htm"},
        {"file://otherhost/books/a.htm", ""},
        {"about:blank", ""},
    };
    for (const PathCase& c : cases) EXPECT_EQ(UrlToLocalPath(c.text), c.local) << c.text;
}

// Shared by two tests; in the MHTML one the flag means that the name has an MHTML extension.
struct ExtensionCase {
    const char* name;
    bool document;
};

TEST(Helpers, IsDocumentExtension) {
    BuildExtensionLists();
    // Only the last path component is examined, so the .htm of a folder does not count for the
    // file inside it.
    const ExtensionCase cases[] = {
        {"a.TXT", true}, {"/x/b.Html", true}, {"c.pdf", true}, {"d.zip", false}, {"e.jpg", false},
        {"noext", false}, {"dot.", false}, {"dir.htm/file", false}, {"book.maff", false},
    };
    for (const ExtensionCase& c : cases) EXPECT_EQ(IsDocumentExtension(c.name), c.document) << c.name;
}

TEST(Helpers, HasMhtmlExtension) {
    const ExtensionCase cases[] = {
        {"page.mht", true}, {"/a/Page.MHTML", true}, {"page.mht.txt", false}, {"mht", false}, {"page.htm", false},
    };
    for (const ExtensionCase& c : cases) EXPECT_EQ(HasMhtmlExtension(c.name), c.document) << c.name;
}

TEST(Helpers, DeleteFileOrFolderRemovesAFolderWithItsContent) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "shelf/inner");
    dir.Write("shelf/inner/a.htm", "x");
    DeleteFileOrFolder(dir.File("shelf"), false);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shelf"));
    // A missing path and an empty one must both be passed over quietly.
    DeleteFileOrFolder(dir.File("missing"), false);
    DeleteFileOrFolder("", false);
}

TEST(Helpers, DeleteToTrashKeepsTheFileRecoverable) {
    TempDir dir;
    const std::string file = dir.Write("note.txt", "keep");
    // The home trash lies under XDG_DATA_HOME, so pointing it into the temporary folder keeps the
    // test out of the user's own trash. It must be set before the deletion.
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    DeleteFileOrFolder(file, true);
    unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(TempDir::Read(dir.File("data/Trash/files/note.txt")), "keep");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data/Trash/info/note.txt.trashinfo"));
}

// File managers restore a file from the info file's Path=, which keeps the path as a
// URL escapes it: a blank or a Chinese name written raw is not restored.
TEST(Helpers, TrashInfoKeepsThePathEscaped) {
    TempDir dir;
    const std::string name = "\xE8\xAF\xBB\xE4\xB9\xA6 note(1)%.txt";  // 读书 note(1)%.txt
    const std::string file = dir.Write(name, "keep");
    setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    DeleteFileOrFolder(file, true);
    unsetenv("XDG_DATA_HOME");
    const std::string info = TempDir::Read(dir.File("data/Trash/info/" + name + ".trashinfo"));
    // The blank becomes %20 and the percent sign %25, while parentheses stay as they are.
    const std::string escapedName = "%E8%AF%BB%E4%B9%A6%20note(1)%25.txt";
    // The comparison stops before the deletion date, which differs from run to run.
    EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
              "[Trash Info]\nPath=" + platform::PercentEncodePath(dir.path().string()) + "/" + escapedName + "\n");
    EXPECT_EQ(TempDir::Read(dir.File("data/Trash/files/" + name)), "keep");
}

// Waits (bounded) for a file that a launched program writes.
std::string WaitForFile(const std::string& file) {
    // 200 rounds of 25 ms give the program about five seconds to appear.
    for (int i = 0; i < 200 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The shell creates the file when it opens the redirection, before the output is in it, so a
    // short pause follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return TempDir::Read(file);
}

TEST(Helpers, LaunchPassesOneArgumentWithoutAShell) {
    TempDir dir;
    // A program whose path holds a blank, writing its arguments one per line.
    const std::string script = dir.Write("my tool.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > out.txt\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // A shell would split this at the blanks and the semicolon and run the touch, leaving a file
    // named pwned in the working folder.
    const std::string argument = "a \"quoted\" $(touch pwned); name.txt";
    ASSERT_TRUE(LaunchWithArgument(script, argument, dir.path().string()));
    EXPECT_EQ(WaitForFile(dir.File("out.txt")), "1\n" + argument + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));

    // The old output has to go first, or WaitForFile would find it at once and return the previous
    // run's text.
    std::filesystem::remove(dir.path() / "out.txt");
    // An empty argument is not passed as an empty string: the script counts 0 arguments, not 1.
    ASSERT_TRUE(LaunchWithArgument(script, "", dir.path().string()));
    EXPECT_EQ(WaitForFile(dir.File("out.txt")), "0\n");
}

TEST(Helpers, LaunchReportsAProgramThatCannotStart) {
    // The failure must come back from the call itself, not later through a callback.
    EXPECT_FALSE(LaunchWithArgument("/nonexistent/editor", "x", ""));
    EXPECT_FALSE(LaunchWithArgument("", "x", ""));
}

TEST(Helpers, FileNamesFromTitles) {
    // The slash is replaced and the colon stays. A leading dot is replaced too, since it would
    // make the file hidden.
    EXPECT_EQ(FileNameFromTitle("A/B: 第一章"), "A_B: 第一章");
    EXPECT_EQ(FileNameFromTitle(".profile"), "_profile");
    // The explicit length carries the NUL into the call; a plain literal would end at the a.
    EXPECT_EQ(FileNameFromTitle(std::string_view("a\0b", 3)), "a_b");
    EXPECT_EQ(FileNameFromTitle(""), "_");
}

TEST(Helpers, LaunchTellsHowTheProgramEnded) {
    struct Case {
        const char* program;
        bool endedWell;
    };
    for (const Case& c : {Case{"true", true}, Case{"false", false}}) {
        SCOPED_TRACE(c.program);
        std::promise<int> ended;
        ASSERT_TRUE(LaunchWithArgument(c.program, "", "", nullptr, [&ended](int status) { ended.set_value(status); }));
        // Taking the future after the launch loses nothing: the promise keeps a status that was
        // set earlier.
        std::future<int> status = ended.get_future();
        ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(platform::EndedWell(status.get()), c.endedWell);
    }
    EXPECT_FALSE(platform::EndedWell(-1));
}

TEST(Helpers, LaunchedProgramInheritsNoDescriptorOfOurs) {
    TempDir dir;
    // A descriptor opened without close-on-exec, at a number the shell leaves alone.
    constexpr int kLeakyFd = 200;
    const int file = open(dir.File("leak").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    // dup2 leaves close-on-exec off on the copy, so descriptor 200 would survive into the child
    // unless the launcher closes it.
    ASSERT_EQ(dup2(file, kLeakyFd), kLeakyFd);
    close(file);
    const std::string script = dir.Write(
        "fds.sh", "#!/bin/sh\nif [ -e /proc/$$/fd/200 ]; then echo leaked; else echo clean; fi > fds.txt\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const bool started = LaunchWithArgument(script, "", dir.path().string());
    const std::string seen = WaitForFile(dir.File("fds.txt"));
    // Closed before the first assertion that could leave the test, so the descriptor does not stay
    // open for later tests.
    close(kLeakyFd);
    ASSERT_TRUE(started);
    EXPECT_EQ(seen, "clean\n");
}

}  // namespace
