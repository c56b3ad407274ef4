/*
 * Builds the texts of the launchers and file manager entries, writes them to disk and removes them
 * again. Apart from a shortcut path handed in by the caller, every location is derived from
 * DesktopPlaces, so removal needs the same values as registration to reach the same files. The
 * text builders touch no disk; the writing functions put the icon down first and then the entries
 * that name it. After a removal or a failed entry the icon goes too, unless an entry naming it is
 * left. No other record is kept: whether something is registered is read from the files'
 * existence.
 */
#include "appcore/DesktopEntries.h"

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/Launch.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Also the file name of the Nautilus script, since Nautilus shows a script under its file name.
// Changing this text moves that path, and a script installed under the old name is then neither
// found nor removed.
constexpr char kActionName[] = "用 Tomelark 打开";
constexpr char kProgramName[] = "Tomelark";
constexpr mode_t kEntryMode = 0644;
// KDE reads a service menu, and Nautilus runs a script, only when it is executable.
constexpr mode_t kExecutableMode = 0755;

// The file types of the open-file filter as shared-mime-info names them; a
// ".maff" is recognised as ZIP by its content.
constexpr char kOpenWithMimeTypes[] =
    "text/html;application/xhtml+xml;application/x-mimearchive;application/x-asp;text/plain;"
    "application/msword;application/rtf;application/pdf;application/zip;application/vnd.rar;"
    "image/gif;image/png;image/jpeg;";

// "/opt/tomelark" gives "/opt", "/tomelark" gives "/" and a bare name gives ".", so the result is
// never empty.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ApplicationsFolder(const DesktopPlaces& places) { return places.dataHome + "/applications"; }
std::string DolphinMenuPath(const DesktopPlaces& places) {
    return places.dataHome + "/kio/servicemenus/tomelark.desktop";
}
std::string NemoActionPath(const DesktopPlaces& places) {
    return places.dataHome + "/nemo/actions/tomelark.nemo_action";
}
std::string NautilusScriptPath(const DesktopPlaces& places) {
    return places.dataHome + "/nautilus/scripts/" + kActionName;
}
std::string OpenWithEntryPath(const DesktopPlaces& places) {
    return ApplicationsFolder(places) + "/tomelark-open.desktop";
}

// lstat does not follow links, so a dangling symbolic link with an entry's name still counts as
// present. Every lstat failure reads as absent.
bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Replaces the file with `bytes` and gives it `mode`, making missing folders.
bool WriteEntryFile(const std::string& path, std::string_view bytes, mode_t mode) {
    std::error_code error;
    std::filesystem::create_directories(FolderOf(path), error);
    if (error) return false;
    // chmod sets the mode whatever the umask is, which the executable entries rely on. It runs
    // only once the new content is in place, and success needs both steps.
    return platform::WriteFileAtomically(path, bytes) && chmod(path.c_str(), mode) == 0;
}

bool RemoveEntryFile(const std::string& path) { return unlink(path.c_str()) == 0 || errno == ENOENT; }

// The applications database knows which entries open which file types; it is
// brought up to date when the tool is installed, without waiting for it.
void UpdateApplicationsDatabase(const DesktopPlaces& places) {
    struct stat info;
    // Without the folder there is nothing to index, so no process is started.
    if (stat(ApplicationsFolder(places).c_str(), &info) != 0) return;
    platform::LaunchWithArgument("update-desktop-database", ApplicationsFolder(places), "");
}

// The icon stays while an entry names it.
void RemoveIconIfUnused(const DesktopPlaces& places) {
    // Lists just the entries whose text has an Icon line. The Nemo action and the Nautilus script
    // have none, so they do not hold the icon; an entry that gains an Icon line must be added
    // here.
    for (const std::string& entry : {DesktopShortcutPath(places), MenuShortcutPath(places),
                                     DolphinMenuPath(places), OpenWithEntryPath(places)}) {
        if (Exists(entry)) return;
    }
    unlink(ProgramIconPath(places).c_str());
}

bool WriteIcon(const DesktopPlaces& places, std::string_view iconPng) {
    // No picture to write counts as success, so entries can be written without touching an icon
    // that is already there.
    if (iconPng.empty()) return true;
    return WriteEntryFile(ProgramIconPath(places), iconPng, kEntryMode);
}

// Two layers, in this order: quoting for the Exec rules, then escaping for the key file, which a
// reader undoes in reverse. "/opt/a$b" becomes "/opt/a\$b" in double quotes and then "/opt/a\\$b"
// in the file. The field code is added after the quoting, so its '%' is not doubled and it stands
// outside the quotes.
std::string ExecLine(const DesktopPlaces& places, std::string_view fieldCode) {
    std::string line = QuoteExecArgument(places.executable);
    if (!fieldCode.empty()) line.append(" ").append(fieldCode);
    return EscapeDesktopValue(line);
}

}  // namespace

// A relative value is ignored. An empty result must not be used as DesktopPlaces::dataHome,
// because the paths built from it would start at the root, as in "/applications".
std::string DefaultDataHome() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') return dataHome;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return {};
}

// Launchers and icon share this name, so they change together when the program is renamed. The
// menu files have fixed names and are shared by all copies.
std::string ProgramEntryName(const std::string& executable) {
    const std::size_t slash = executable.rfind('/');
    return platform::NameWithExtension(slash == std::string::npos ? executable : executable.substr(slash + 1), "");
}

std::string MakeShortcutPath(const std::string& executable, const std::string& folder) {
    return folder + "/" + ProgramEntryName(executable) + ".desktop";
}

std::string MenuShortcutPath(const DesktopPlaces& places) {
    return MakeShortcutPath(places.executable, ApplicationsFolder(places));
}

std::string DesktopShortcutPath(const DesktopPlaces& places) {
    return MakeShortcutPath(places.executable, places.desktopFolder);
}

std::string ProgramIconPath(const DesktopPlaces& places) {
    return places.dataHome + "/icons/hicolor/256x256/apps/" + ProgramEntryName(places.executable) + ".png";
}

std::string QuoteExecArgument(std::string_view argument) {
    // Quotes only where the rules ask for them: launchers that take the first
    // word of the line as it stands (xdg-open without a desktop of its own)
    // cannot start a program whose plain path was quoted.
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    // '%' is not among the reserved characters, so "/opt/50%" stays unquoted and becomes
    // "/opt/50%%". An empty argument takes the quoted branch and yields "", since nothing at all
    // would not be an argument.
    if (!argument.empty() && argument.find_first_of(kReserved) == std::string_view::npos) {
        std::string plain;
        for (char c : argument) {
            if (c == '%') plain += '%';
            plain += c;
        }
        return plain;
    }
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string EscapeDesktopValue(std::string_view value) {
    std::string escaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        switch (value[i]) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        // Key-file readers drop blanks after the '=', so a leading one has to be written as "\s";
        // later ones stand as they are. " a b" becomes "\sa b".
        case ' ': escaped += i == 0 ? "\\s" : " "; break;
        default: escaped += value[i];
        }
    }
    return escaped;
}

std::string QuoteShellWord(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote
            // added and the word opened again: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

// Exec has no field code, so the launcher starts the program without a file. Path and Icon are
// plain values, not command lines: they are escaped but must not get the Exec quotes.
std::string LauncherEntryText(const DesktopPlaces& places) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=") + kProgramName + "\n"
           "Exec=" + ExecLine(places, "") + "\n"
           "Path=" + EscapeDesktopValue(FolderOf(places.executable)) + "\n"
           "Icon=" + EscapeDesktopValue(ProgramIconPath(places)) + "\n"
           "Terminal=false\n"
           "Categories=Office;Viewer;\n";
}

// The name listed under Actions must match the one in the "Desktop Action" group heading, or the
// menu item has no definition.
std::string DolphinServiceMenuText(const DesktopPlaces& places) {
    return std::string("[Desktop Entry]\n"
                       "Type=Service\n"
                       "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                       "MimeType=all/allfiles;\n"
                       "Actions=openWithTomelark;\n"
                       "\n"
                       "[Desktop Action openWithTomelark]\n"
                       "Name=") + kActionName + "\n"
           "Icon=" + EscapeDesktopValue(ProgramIconPath(places)) + "\n"
           "Exec=" + ExecLine(places, "%f") + "\n";
}

std::string NemoActionText(const DesktopPlaces& places) {
    // Nemo puts the selection into the line as it is and splits the line with
    // GLib's shell-like parser: the path goes in single quotes, the selection as
    // addresses (which hold no quote or backslash) in the double quotes Nemo adds.
    std::string exec = QuoteShellWord(places.executable);
    // The path's own '%' is doubled before " %U" is appended, so only that placeholder is left for
    // Nemo to fill: "/opt/50%" gives '/opt/50%%' %U. The address it inserts is turned back into a
    // path by ParseCommandLine.
    std::string doubled;
    for (char c : exec) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    return std::string("[Nemo Action]\n"
                       "Active=true\n"
                       "Name=") + kActionName + "\n"
           "Exec=" + EscapeDesktopValue(doubled + " %U") + "\n"
           "Selection=s\n"
           "Extensions=any;\n"
           "UriScheme=file\n"
           "Quote=double\n";
}

// The "--" makes ParseCommandLine take a selected file called "-p" as a name, not a flag. Of
// several selected names it keeps the first.
std::string NautilusScriptText(const DesktopPlaces& places) {
    // The selected names only ever travel as "$@": no eval, no unquoted expansion.
    return "#!/bin/sh\nexec " + QuoteShellWord(places.executable) + " -- \"$@\"\n";
}

std::string OpenWithEntryText(const DesktopPlaces& places) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=") + kProgramName + "\n"
           "NoDisplay=true\n"
           "Exec=" + ExecLine(places, "%f") + "\n"
           "Icon=" + EscapeDesktopValue(ProgramIconPath(places)) + "\n"
           "Terminal=false\n"
           "MimeType=" + kOpenWithMimeTypes + "\n";
}

bool CreateShellLink(const DesktopPlaces& places, const std::string& shortcutPath, std::string_view iconPng,
                     std::string* failedPath) {
    // Icon before launcher, so a failure here leaves the launcher untouched.
    if (!WriteIcon(places, iconPng)) {
        if (failedPath) *failedPath = ProgramIconPath(places);
        return false;
    }
    if (!WriteEntryFile(shortcutPath, LauncherEntryText(places), kEntryMode)) {
        if (failedPath) *failedPath = shortcutPath;
        RemoveIconIfUnused(places);
        return false;
    }
    return true;
}

bool DeleteShortcutFile(const DesktopPlaces& places, const std::string& shortcutPath) {
    // The launcher goes first, because while it exists it would itself keep the icon.
    const bool removed = RemoveEntryFile(shortcutPath);
    RemoveIconIfUnused(places);
    return removed;
}

std::vector<std::string> ContextMenuFilePaths(const DesktopPlaces& places) {
    return {DolphinMenuPath(places), NemoActionPath(places), NautilusScriptPath(places), OpenWithEntryPath(places)};
}

// Looks at existence, not content: entries that still name an executable since moved count as
// registered until RegisterContextMenu rewrites them.
bool IsContextMenuRegistered(const DesktopPlaces& places) {
    for (const std::string& path : ContextMenuFilePaths(places)) {
        if (!Exists(path)) return false;
    }
    return true;
}

bool RegisterContextMenu(const DesktopPlaces& places, std::string_view iconPng, std::string* failedPath) {
    struct File {
        std::string path;
        std::string text;
        mode_t mode;
    };
    // The same four paths as in ContextMenuFilePaths, which the check and the removal go by. A
    // file added to one list must be added to the other, or it would be left behind.
    const File files[] = {
        {DolphinMenuPath(places), DolphinServiceMenuText(places), kExecutableMode},
        {NemoActionPath(places), NemoActionText(places), kEntryMode},
        {NautilusScriptPath(places), NautilusScriptText(places), kExecutableMode},
        {OpenWithEntryPath(places), OpenWithEntryText(places), kEntryMode},
    };
    bool written = WriteIcon(places, iconPng);
    if (!written && failedPath) *failedPath = ProgramIconPath(places);
    for (const File& file : files) {
        // Stops at the first failure, so failedPath keeps the file that caused it.
        if (!written) break;
        written = WriteEntryFile(file.path, file.text, file.mode);
        if (!written && failedPath) *failedPath = file.path;
    }
    if (!written) {
        // Removes all four, including those never reached and any from an earlier registration; a
        // missing one is no error. The icon is checked afterwards, when these entries no longer
        // hold it.
        for (const File& file : files) RemoveEntryFile(file.path);
        RemoveIconIfUnused(places);
    }
    UpdateApplicationsDatabase(places);
    return written;
}

// Goes on past a failure so that as much as possible is removed. An empty result means that none
// of the four is left.
std::vector<std::string> UnregisterContextMenu(const DesktopPlaces& places) {
    std::vector<std::string> failed;
    for (const std::string& path : ContextMenuFilePaths(places)) {
        if (!RemoveEntryFile(path)) failed.push_back(path);
    }
    RemoveIconIfUnused(places);
    UpdateApplicationsDatabase(places);
    return failed;
}
