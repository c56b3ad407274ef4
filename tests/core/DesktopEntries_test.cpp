#include "appcore/DesktopEntries.h"

#include "tests/support/TempDir.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Every character a path may hold that a careless quoting gets wrong.
constexpr char kAwkwardName[] = "a b\"c'd$e`f\\g;h\ni书";

// A program that writes each argument it gets (after $0) followed by a NUL.
std::string WriteRecorder(const std::string& folder, const std::string& record) {
    fs::create_directories(folder);
    const std::string path = folder + "/recorder";
    FILE* file = std::fopen(path.c_str(), "w");
    // The doubled percent signs and backslash leave printf '%s\0' in the script, and the shell's
    // printf turns that into the NUL. $0 is written first so that the path the program was started
    // by is checked as well. One redirection covers the whole group, so a run replaces the record
    // instead of adding to it. The record's path stands between single quotes and must not contain
    // one.
    std::fprintf(file, "#!/bin/sh\n{ printf '%%s\\0' \"$0\"; for a in \"$@\"; do printf '%%s\\0' \"$a\"; done; } > '%s'\n",
                 record.c_str());
    std::fclose(file);
    chmod(path.c_str(), 0755);
    return path;
}

// Splits at NUL and not at line ends, because the tested paths contain a newline. The bytes
// "a\0\0b\0" give "a", "" and "b": an empty argument is kept, while bytes after the last NUL are
// dropped.
std::vector<std::string> ReadRecord(const std::string& record) {
    std::vector<std::string> arguments;
    const std::string bytes = TempDir::Read(record);
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
        arguments.push_back(bytes.substr(start, end - start));
    }
    return arguments;
}

// Polls for about five seconds (500 rounds of 10 ms), since a launcher may return before the
// started program has written anything. An empty file does not count: the shell creates the record
// before the first argument is written. The extra 20 ms after the first bytes leave time for the
// remaining arguments.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Returns the raw wait status, not the exit code: on Linux an exit code of 1 arrives as 256.
// Compare it with 0 and nothing else.
int RunShell(const std::string& command) { return std::system(command.c_str()); }

// A key of a key file as GLib reads it (escapes undone).
std::string KeyFileValue(const std::string& text, const char* group, const char* key) {
    GKeyFile* file = g_key_file_new();
    // Stays in place when the text does not parse or lacks the key. The Nemo test would then split
    // it into one word and fail at its last comparison, with this word in the message.
    std::string value = "<unreadable>";
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        // GLib hands over a newly allocated string, which has to be freed after the copy.
        if (gchar* raw = g_key_file_get_string(file, group, key, nullptr)) {
            value = raw;
            g_free(raw);
        }
    }
    g_key_file_free(file);
    return value;
}

// Permission bits without the file type. A file that cannot be examined gives 0, which equals none
// of the modes expected below, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class DesktopEntriesTest : public ::testing::Test {
protected:
    // Names the two folders without creating them. A test that needs one to exist beforehand has
    // to make it.
    DesktopPlaces Places(const std::string& executable) const {
        return {executable, m_home.File("Desktop"), m_home.File("data")};
    }

    TempDir m_home;
};

TEST(DesktopQuotingTest, EachFormatByItsRules) {
    struct Case {
        std::string input;
        std::string exec;
        std::string value;
        std::string shell;
    };
    const Case cases[] = {
        {"/usr/bin/tomelark", "/usr/bin/tomelark", "/usr/bin/tomelark", "'/usr/bin/tomelark'"},
        {"/opt/书库/tomelark-1.0_x", "/opt/书库/tomelark-1.0_x", "/opt/书库/tomelark-1.0_x", "'/opt/书库/tomelark-1.0_x'"},
        {"/a b/x", "\"/a b/x\"", "/a b/x", "'/a b/x'"},
        {"/a\"b", "\"/a\\\"b\"", "/a\"b", "'/a\"b'"},
        {"/a'b", "\"/a'b\"", "/a'b", "'/a'\\''b'"},
        {"/$HOME/`x`", "\"/\\$HOME/\\`x\\`\"", "/$HOME/`x`", "'/$HOME/`x`'"},
        {"/a\\b", "\"/a\\\\b\"", "/a\\\\b", "'/a\\b'"},
        {"/100%", "/100%%", "/100%", "'/100%'"},
        {"/a~b", "\"/a~b\"", "/a~b", "'/a~b'"},
        {"/a\nb\tc\rd", "\"/a\nb\tc\rd\"", "/a\\nb\\tc\\rd", "'/a\nb\tc\rd'"},
        {" lead", "\" lead\"", "\\slead", "' lead'"},
        {"/书;", "\"/书;\"", "/书;", "'/书;'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteExecArgument(c.input), c.exec) << c.input;
        EXPECT_EQ(EscapeDesktopValue(c.input), c.value) << c.input;
        EXPECT_EQ(QuoteShellWord(c.input), c.shell) << c.input;
    }
}

// Shortcut, menu entry and icon all take their name from the executable's file name without its
// extension, so a program renamed to "copy" gets files of its own. These are path computations:
// none of the executables has to exist.
TEST_F(DesktopEntriesTest, EntryNamesFollowTheExecutable) {
    EXPECT_EQ(ProgramEntryName("/opt/x/tomelark"), "tomelark");
    EXPECT_EQ(ProgramEntryName("/opt/x/reader.bin"), "reader");
    EXPECT_EQ(MakeShortcutPath("/opt/x/tomelark", "/home/u/Desktop"), "/home/u/Desktop/tomelark.desktop");
    const DesktopPlaces places = Places("/opt/x/copy");
    EXPECT_EQ(MenuShortcutPath(places), m_home.File("data") + "/applications/copy.desktop");
    EXPECT_EQ(ProgramIconPath(places), m_home.File("data") + "/icons/hicolor/256x256/apps/copy.png");
}

// GLib's own launcher starts the program of a written entry: the executable, in a
// folder with every awkward character but '%' (which GLib refuses), receives
// exactly the file it is given.
TEST_F(DesktopEntriesTest, GlibLaunchesWrittenEntriesWithTheExactPath) {
    const std::string record = m_home.File("record");
    const DesktopPlaces places = Places(WriteRecorder(m_home.File(kAwkwardName), record));
    // The target is never created, since just its path is passed on. It mixes a space, both kinds
    // of quote and a command substitution, so any layer that splits or expands it changes the
    // recorded argument.
    const std::string target = m_home.File("book $(touch x) 'a\" b.htm");
    struct Entry {
        const char* name;
        std::string text;
        bool passesFile;
    };
    const Entry entries[] = {
        {"launcher.desktop", LauncherEntryText(places), false},
        {"open.desktop", OpenWithEntryText(places), true},
    };
    for (const Entry& entry : entries) {
        // The record of the previous round has to go first. Otherwise WaitForFile would accept it
        // at once and the second entry would be compared with the first one's arguments.
        unlink(record.c_str());
        const std::string file = m_home.Write(entry.name, entry.text);
        std::string command = "gio launch " + QuoteShellWord(file);
        if (entry.passesFile) command += " " + QuoteShellWord(target);
        ASSERT_EQ(RunShell(command + " 2>&1"), 0) << entry.text;
        ASSERT_TRUE(WaitForFile(record)) << entry.name;
        // The recorder writes $0 first, so the executable's path heads the list. The launcher
        // entry passes nothing after it.
        std::vector<std::string> expected = {places.executable};
        if (entry.passesFile) expected.push_back(target);
        EXPECT_EQ(ReadRecord(record), expected) << entry.name;
    }
    EXPECT_FALSE(fs::exists(m_home.File("x")));
}

// The script puts "--" before the selected names, so that a file called -rf reaches the program as
// a name and not as an option.
TEST_F(DesktopEntriesTest, NautilusScriptPassesNamesOnlyAsArguments) {
    const std::string record = m_home.File("record");
    const DesktopPlaces places = Places(WriteRecorder(m_home.File(kAwkwardName), record));
    const std::string script = m_home.Write("script", NautilusScriptText(places));
    chmod(script.c_str(), 0755);
    // The script runs in an empty folder of its own. If it expanded one of the names, touch would
    // leave an x or y there, which the last check would find.
    const std::string work = m_home.File("work");
    fs::create_directories(work);
    // The names stand in single quotes so that this outer shell passes them on literally. Any
    // expansion could then come just from the script under test.
    ASSERT_EQ(RunShell("cd " + QuoteShellWord(work) + " && " + QuoteShellWord(script) +
                  " '$(touch x)' -rf 'a b;c' '`touch y`'"),
              0);
    ASSERT_TRUE(WaitForFile(record));
    const std::vector<std::string> expected = {places.executable, "--", "$(touch x)", "-rf", "a b;c", "`touch y`"};
    EXPECT_EQ(ReadRecord(record), expected);
    EXPECT_TRUE(fs::is_empty(work));
}

// Nemo reads the line as a key file, puts each selected address in double quotes
// in place of %U, undoes "%%" and splits the line with GLib's shell-like parser.
TEST_F(DesktopEntriesTest, NemoLineSplitsIntoThePathAndTheAddress) {
    // Adds "%x" to the awkward name, because a percent sign in the path must be written doubled to
    // come back as a single one.
    const std::string executable = std::string("/opt/") + kAwkwardName + "%x/tomelark";
    const std::string line = KeyFileValue(NemoActionText(Places(executable)), "Nemo Action", "Exec");
    const std::string address = "file:///home/u/a%20b%22c.htm";
    std::string substituted;
    // Both codes skip their second character, so a pair is consumed as a whole. In "%%U" the first
    // two characters give "%" and the U is copied as it is; without the skip the second % would
    // join the U and insert the address.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "%U") == 0) {
            substituted += "\"" + address + "\"";
            ++i;
        } else if (line.compare(i, 2, "%%") == 0) {
            substituted += '%';
            ++i;
        } else {
            substituted += line[i];
        }
    }
    gint argc = 0;
    gchar** argv = nullptr;
    // Fails on unbalanced quotes, for instance when a quote in the path was left unescaped. The
    // resulting array belongs to the caller, so it is copied into the vector before it is freed.
    ASSERT_TRUE(g_shell_parse_argv(substituted.c_str(), &argc, &argv, nullptr)) << substituted;
    std::vector<std::string> arguments(argv, argv + argc);
    g_strfreev(argv);
    EXPECT_EQ(arguments, (std::vector<std::string>{executable, address}));
}

TEST_F(DesktopEntriesTest, DesktopFileValidateAcceptsTheApplicationEntries) {
    // The path holds a percent sign too, which the launch test has to leave out. Here the entry is
    // just validated, not started.
    const DesktopPlaces places = Places(std::string("/opt/") + kAwkwardName + "%/tomelark");
    for (const std::string& text : {LauncherEntryText(places), OpenWithEntryText(places)}) {
        const std::string file = m_home.Write("tomelark.desktop", text);
        EXPECT_EQ(RunShell("desktop-file-validate " + QuoteShellWord(file)), 0) << text;
    }
}

// Both launchers share one icon file, which has to stay until the last entry naming it is deleted.
// The order of the deletions below is therefore part of the test.
TEST_F(DesktopEntriesTest, LaunchersAreReplacedAndDeletedWithTheirIcon) {
    const DesktopPlaces places = Places("/opt/reader/tomelark");
    const std::string desktop = DesktopShortcutPath(places);
    const std::string menu = MenuShortcutPath(places);
    // Makes the desktop folder alone, so writing the menu entry has to create the folders it
    // needs.
    fs::create_directories(places.desktopFolder);
    m_home.Write("Desktop/tomelark.desktop", "[Desktop Entry]\nName=mine\n");  // the user's own
    ASSERT_TRUE(CreateShellLink(places, desktop, "PNG"));
    ASSERT_TRUE(CreateShellLink(places, menu, "PNG"));
    EXPECT_EQ(TempDir::Read(desktop), LauncherEntryText(places));
    EXPECT_EQ(ModeOf(menu), 0644u);
    EXPECT_EQ(TempDir::Read(ProgramIconPath(places)), "PNG");

    EXPECT_TRUE(DeleteShortcutFile(places, desktop));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_TRUE(fs::exists(ProgramIconPath(places)));  // the menu entry still names it
    EXPECT_TRUE(DeleteShortcutFile(places, menu));
    EXPECT_FALSE(fs::exists(ProgramIconPath(places)));
    EXPECT_TRUE(DeleteShortcutFile(places, menu));  // already gone: no failure
}

TEST_F(DesktopEntriesTest, ALauncherThatCannotBeWrittenSaysWhere) {
    const DesktopPlaces places = Places("/opt/reader/tomelark");
    // A plain file in the folder's place makes the write fail whatever rights the tests run with,
    // which removing write permission would not do for root.
    m_home.Write("Desktop", "a file where the folder must go");
    std::string failed;
    EXPECT_FALSE(CreateShellLink(places, DesktopShortcutPath(places), "PNG", &failed));
    EXPECT_EQ(failed, DesktopShortcutPath(places));
    EXPECT_FALSE(fs::exists(ProgramIconPath(places)));  // named by nothing
    // The menu folder is not blocked, so the same places still take a menu entry. The argument for
    // the failed path can be left out.
    EXPECT_TRUE(CreateShellLink(places, MenuShortcutPath(places), "PNG"));
}

TEST_F(DesktopEntriesTest, RegistrationWritesFourFilesAndLeavesOthersAlone) {
    const DesktopPlaces places = Places("/opt/reader/tomelark");
    fs::create_directories(m_home.File("data/nautilus/scripts"));
    const std::string theirs = m_home.Write("data/nautilus/scripts/theirs", "#!/bin/sh\n");
    EXPECT_FALSE(IsContextMenuRegistered(places));
    std::string failed;
    ASSERT_TRUE(RegisterContextMenu(places, "PNG", &failed)) << failed;
    EXPECT_TRUE(IsContextMenuRegistered(places));
    const std::vector<std::string> files = ContextMenuFilePaths(places);
    const mode_t modes[] = {0755, 0644, 0755, 0644};
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ModeOf(files[i]), modes[i]) << files[i];
    EXPECT_NE(TempDir::Read(files[0]).find("Exec=/opt/reader/tomelark %f\n"), std::string::npos);

    // One deleted by hand: unregistered, and a new registration writes all again
    // with the program's current path.
    fs::remove(files[1]);
    EXPECT_FALSE(IsContextMenuRegistered(places));
    const DesktopPlaces moved = Places("/srv/tomelark");
    ASSERT_TRUE(RegisterContextMenu(moved, "PNG", &failed));
    EXPECT_NE(TempDir::Read(files[2]).find("exec '/srv/tomelark' -- \"$@\""), std::string::npos);

    EXPECT_TRUE(UnregisterContextMenu(moved).empty());
    for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(ProgramIconPath(places)));
    EXPECT_TRUE(fs::exists(theirs));
}

// The blocked file is second in the list, so whatever was written ahead of it has to be gone again
// after the failure. The reported path is that of the file, not of the folder that could not be
// made.
TEST_F(DesktopEntriesTest, ARegistrationFailingPartWayLeavesNothing) {
    const DesktopPlaces places = Places("/opt/reader/tomelark");
    fs::create_directories(m_home.File("data"));
    m_home.Write("data/nemo", "a file where the folder must go");
    std::string failed;
    EXPECT_FALSE(RegisterContextMenu(places, "PNG", &failed));
    EXPECT_EQ(failed, ContextMenuFilePaths(places)[1]);
    for (const std::string& file : ContextMenuFilePaths(places)) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(ProgramIconPath(places)));
}

}  // namespace
