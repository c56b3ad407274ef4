/*
 * Turns the argument list into one command and at most one file name. A single pass collects the
 * flags and the first name, and the command is chosen only after it, so the order of the command
 * flags does not decide which one wins. Names pass through FileNamed before they are stored, which
 * turns a local file address into a path.
 */
#include "appcore/CommandLineInfo.h"

#include "appcore/Helpers.h"

#include <strings.h>

namespace {

bool IsFlag(const std::string& argument, const char* name) {
    return argument.size() > 1 && argument[0] == '-' && strcasecmp(argument.c_str() + 1, name) == 0;
}

// File managers hand over a "file:" address (the file itself when it is local).
std::string FileNamed(const std::string& argument) {
    if (strncasecmp(argument.c_str(), "file:", 5) != 0) return argument;
    // An address without a local path, such as one naming another host, is kept as typed and so
    // still counts as the name.
    std::string path = UrlToLocalPath(argument);
    return path.empty() ? argument : path;
}

}  // namespace

CCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
    CCommandLineInfo info;
    bool print = false;
    bool printTo = false;
    bool dde = false;
    bool unregister = false;
    int printToArguments = 0;  // the printer, its driver and port after -pt
    bool flagsEnded = false;   // after "--" every argument is a name, "-rf" too
    for (const std::string& argument : arguments) {
        // Tested before the flags and "--", so a printer called "-p" is skipped, not read as a
        // flag. The countdown waits for the file: in "-pt a.html P D O", a.html is stored and the
        // next three are dropped.
        if (printToArguments > 0 && !info.m_strFileName.empty()) {
            --printToArguments;
            continue;
        }
        if (flagsEnded) {
            if (info.m_strFileName.empty()) info.m_strFileName = FileNamed(argument);
        } else if (argument == "--") {
            flagsEnded = true;
        } else if (IsFlag(argument, "p")) {
            print = true;
        } else if (IsFlag(argument, "pt")) {
            printTo = true;
            printToArguments = 3;
        } else if (IsFlag(argument, "dde")) {
            dde = true;
        } else if (IsFlag(argument, "unregister") || IsFlag(argument, "unregserver")) {
            unregister = true;
        } else if (argument.size() > 1 && argument[0] == '-') {
            // Any other flag is the framework's concern, not a file.
        } else if (info.m_strFileName.empty()) {
            info.m_strFileName = FileNamed(argument);
        }
    }
    // Strongest first: "-p -dde a.html" gives FileDDE, with a.html still stored.
    if (unregister) {
        info.m_nShellCommand = CCommandLineInfo::AppUnregister;
    } else if (dde) {
        info.m_nShellCommand = CCommandLineInfo::FileDDE;
    } else if (printTo) {
        info.m_nShellCommand = CCommandLineInfo::FilePrintTo;
    } else if (print) {
        info.m_nShellCommand = CCommandLineInfo::FilePrint;
    } else if (!info.m_strFileName.empty()) {
        info.m_nShellCommand = CCommandLineInfo::FileOpen;
    }
    return info;
}
