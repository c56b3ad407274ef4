// What the command line asks for: nothing (show the last position or the home
// page), a file to open, or one of the framework's flags (print, print to, DDE,
// unregister), which are accepted but open nothing.
#pragma once

#include <string>
#include <vector>

struct CCommandLineInfo {
    enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppUnregister };
    ShellCommand m_nShellCommand = FileNew;
    std::string m_strFileName;
};

// The arguments after the program's name. A flag starts with '-' (a '/' starts a
// path here) until a "--", after which every argument is a name; the first name
// is the file, a local "file:" address standing for the file it names.
CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments);
