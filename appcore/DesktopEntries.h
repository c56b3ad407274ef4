// The program's entries in the desktop: launchers (on the desktop and in the
// applications menu) and "open with Tomelark" in the file managers (a Dolphin
// service menu, a Nemo action, a Nautilus script and a hidden "Open With"
// application entry). Each is a file of ours in a per-user folder; an entry is
// there when its file exists.
//
// Every path a file carries (the executable, its folder, the icon) may hold
// blanks, quotes, '$', '`', '\', '%', ';', line breaks or Chinese: each format is
// quoted by its own rules so that the path arrives as exactly one argument and a
// selected name never runs as a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the entries go: the user's desktop folder and $XDG_DATA_HOME.
struct DesktopPlaces {
    std::string executable;  // the running program's absolute path
    std::string desktopFolder;
    std::string dataHome;
};

// $XDG_DATA_HOME when it is absolute, else $HOME/.local/share (empty without either).
std::string DefaultDataHome();

// The executable's file name without its extension ("tomelark"): a copy under
// another name keeps entries of its own.
std::string ProgramEntryName(const std::string& executable);
// folder + "/" + the entry name + ".desktop".
std::string MakeShortcutPath(const std::string& executable, const std::string& folder);
// The launcher in the applications menu (in place of a quick-launch bar).
std::string MenuShortcutPath(const DesktopPlaces& places);
std::string DesktopShortcutPath(const DesktopPlaces& places);
// The program's icon as the entries name it.
std::string ProgramIconPath(const DesktopPlaces& places);

// One argument of a Desktop Entry "Exec" line, before the value is escaped as a
// string: '%' doubled; where it holds a character the rules reserve (blanks,
// quotes, '\', shell characters), in double quotes with '"', '`', '$' and '\'
// backslash-escaped.
std::string QuoteExecArgument(std::string_view argument);
// A Desktop Entry (key-file) string value: '\' as "\\", line breaks and tabs as
// "\n", "\r", "\t", a leading blank as "\s".
std::string EscapeDesktopValue(std::string_view value);
// A word for a POSIX shell or GLib's shell-like parser: in single quotes, a
// quote inside as '\''.
std::string QuoteShellWord(std::string_view word);

std::string LauncherEntryText(const DesktopPlaces& places);
std::string DolphinServiceMenuText(const DesktopPlaces& places);
std::string NemoActionText(const DesktopPlaces& places);
std::string NautilusScriptText(const DesktopPlaces& places);
std::string OpenWithEntryText(const DesktopPlaces& places);

// Writes the launcher at `shortcutPath` anew (replacing whatever file has that
// name) and the icon it names (`iconPng`, a PNG); missing folders are made. On
// failure a launcher that stood there is left as it was, `failedPath` names the
// file that could not be written, and the result is false.
bool CreateShellLink(const DesktopPlaces& places, const std::string& shortcutPath, std::string_view iconPng,
                     std::string* failedPath = nullptr);
// Deletes the launcher for good; a missing one is no failure. The icon goes
// with the last entry naming it.
bool DeleteShortcutFile(const DesktopPlaces& places, const std::string& shortcutPath);

// The four files of the file managers' entries, in the order they are written.
std::vector<std::string> ContextMenuFilePaths(const DesktopPlaces& places);
// Whether all four exist.
bool IsContextMenuRegistered(const DesktopPlaces& places);
// Writes all four anew with the executable's current path. On a failure every
// one of them is removed again (nothing stays half-registered), `failedPath`
// names the file that could not be written, and the result is false.
bool RegisterContextMenu(const DesktopPlaces& places, std::string_view iconPng, std::string* failedPath);
// Deletes the four (missing ones pass); the paths that could not be deleted.
std::vector<std::string> UnregisterContextMenu(const DesktopPlaces& places);
