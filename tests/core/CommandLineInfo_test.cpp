/*
 * Checks how the argument list decides the start-up command and the file it applies to. Each case
 * passes its arguments to ParseCommandLine and compares both results, so a wrong file name shows
 * even when the command is right.
 */
#include "appcore/CommandLineInfo.h"

#include <gtest/gtest.h>

namespace {

// The first name wins and later ones are ignored, which is also why -pt leaves printer, driver and
// port out of the file name. Flags match in either case and may follow the name. After "--"
// nothing is a flag, yet a file: address is still decoded.
TEST(CommandLineInfoTest, ChoosesWhatStartUpOpens) {
    using C = CCommandLineInfo;
    struct Case {
        std::vector<std::string> arguments;
        C::ShellCommand command;
        std::string file;
    };
    const Case cases[] = {
        {{}, C::FileNew, ""},
        {{"/books/a.htm"}, C::FileOpen, "/books/a.htm"},
        {{"page.html", "other.html"}, C::FileOpen, "page.html"},
        {{"-p", "/books/a.htm"}, C::FilePrint, "/books/a.htm"},
        {{"/books/a.htm", "-P"}, C::FilePrint, "/books/a.htm"},
        {{"-pt", "/books/a.htm", "printer", "driver", "port"}, C::FilePrintTo, "/books/a.htm"},
        {{"-dde"}, C::FileDDE, ""},
        {{"-Unregister"}, C::AppUnregister, ""},
        {{"-unregserver"}, C::AppUnregister, ""},
        {{"/p"}, C::FileOpen, "/p"},  // a path, not a flag
        {{"-x", "a.txt"}, C::FileOpen, "a.txt"},
        // What file managers pass: names after "--" (they may begin with '-'), addresses.
        {{"--", "-rf"}, C::FileOpen, "-rf"},
        {{"--", "--", "a.txt"}, C::FileOpen, "--"},
        {{"--"}, C::FileNew, ""},
        {{"file:///books/%E4%B9%A6%20a.htm"}, C::FileOpen, "/books/书 a.htm"},
        {{"FILE://localhost/a%23b.txt"}, C::FileOpen, "/a#b.txt"},
        {{"--", "file:///a.txt"}, C::FileOpen, "/a.txt"},
        {{"file://server/share/a.txt"}, C::FileOpen, "file://server/share/a.txt"},
    };
    for (const Case& c : cases) {
        const C info = ParseCommandLine(c.arguments);
        EXPECT_EQ(info.m_nShellCommand, c.command) << testing::PrintToString(c.arguments);
        EXPECT_EQ(info.m_strFileName, c.file) << testing::PrintToString(c.arguments);
    }
}

}  // namespace
