// Where the program's data files live and what they are called.
//
// Every data file is named after the executable, with the executable's
// extension (if any) replaced by the file's own: "tomelark" gives
// "tomelark.ini", "tomelark.bmk", "tomelark_txt.so". The files lie in the data
// folder: the executable's folder when a writable "<name>.ini" already lies
// there (portable use), else "$XDG_CONFIG_HOME/tomelark", or
// "$HOME/.config/tomelark" when XDG_CONFIG_HOME is unset or not absolute.
//
// Folders are given without a trailing '/'. Everything is computed on first
// use and kept; every function is safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The running executable's absolute path, from /proc/self/exe.
std::string ExecutablePath();
std::string ExecutableFolder();

// The data folder, created (mode 0700, with missing parents) when missing.
std::string DataFolder();

// DataFolder() + "/" + the executable's name with its extension replaced.
std::string DataFilePath(std::string_view extension);

// Removes what writes of data files left behind when the program was killed
// between writing a temporary file and renaming it (RemoveStaleTemporaries for
// the names of the data files). Called once at start.
void RemoveStaleDataFileTemporaries();

// `fileName` with the text from its last '.' on replaced by `extension`, or
// with `extension` appended when it has none; a leading '.' starts no extension.
std::string NameWithExtension(std::string_view fileName, std::string_view extension);

// The data-folder rule for a given executable path and environment values
// (either may be null); creates the folder it chooses. DataFolder() is this
// for the running program.
std::string FindDataFolder(const std::string& executablePath, const char* xdgConfigHome, const char* home);

// Forgets the computed data folder, so that the next call looks again (tests
// that change the environment).
void ResetDataFolderForTesting();

}  // namespace platform
