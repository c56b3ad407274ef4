/*
 * Works out where the data files live and builds their paths from the executable's name.
 * DataFolder hands the executable's path and the environment to FindDataFolder once and keeps the
 * answer; DataFilePath joins that folder with a file name. One non-recursive mutex guards both
 * kept values, so code that holds it must not call a function that takes it.
 */
#include "platform/DataFolder.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char* kFolderName = "tomelark";
constexpr mode_t kFolderMode = 0700;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// Creates the folder and any missing parents; parents that exist keep their mode.
void CreateFolders(const std::string& folder) {
    // Each '/' after the first character, and the end of the string, closes a prefix to create:
    // "/a/b" makes "/a", then "/a/b". A prefix that exists is passed over; another error ends the
    // walk.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string prefix = folder.substr(0, at);
        if (mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return;
    }
}

std::string HomeFolder(const char* home) {
    // A relative or empty HOME is passed over for the user database, whose entry must be absolute
    // too. An empty result means that neither gave a folder.
    if (home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::mutex g_mutex;
std::optional<std::string> g_executablePath;  // guarded by g_mutex
std::optional<std::string> g_dataFolder;      // guarded by g_mutex

}  // namespace

std::string NameWithExtension(std::string_view fileName, std::string_view extension) {
    const size_t dot = fileName.rfind('.');
    // With ".ini", "a.b.c" gives "a.b.ini" and ".hidden" gives ".hidden.ini".
    std::string name(dot == std::string_view::npos || dot == 0 ? fileName : fileName.substr(0, dot));
    name += extension;
    return name;
}

std::string ExecutablePath() {
    std::lock_guard lock(g_mutex);
    if (!g_executablePath) {
        char buffer[PATH_MAX];
        // readlink adds no terminating zero, so the returned length bounds the string. A failure
        // is kept as an empty string and not tried again.
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        g_executablePath = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    }
    return *g_executablePath;
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

std::string FindDataFolder(const std::string& executablePath, const char* xdgConfigHome, const char* home) {
    const std::string exeFolder = FolderOf(executablePath);
    const std::string portableIni = JoinPath(exeFolder, NameWithExtension(NameOf(executablePath), ".ini"));
    struct stat st {};
    if (stat(portableIni.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(portableIni.c_str(), W_OK) == 0) {
        return exeFolder;
    }

    std::string configHome;
    if (xdgConfigHome && xdgConfigHome[0] == '/') {
        configHome = xdgConfigHome;
    } else if (const std::string homeFolder = HomeFolder(home); !homeFolder.empty()) {
        configHome = JoinPath(homeFolder, ".config");
    } else {
        // No home to be found: the executable's folder is the only place left.
        return exeFolder;
    }
    while (configHome.size() > 1 && configHome.back() == '/') configHome.pop_back();
    const std::string folder = JoinPath(configHome, kFolderName);
    CreateFolders(folder);
    return folder;
}

std::string DataFolder() {
    // Has to come before the lock: ExecutablePath takes the same mutex, and calling it with the
    // mutex held would deadlock.
    const std::string executable = ExecutablePath();
    std::lock_guard lock(g_mutex);
    // Runs with the mutex held, so threads that call at once for the first time share one search
    // and one answer.
    if (!g_dataFolder) g_dataFolder = FindDataFolder(executable, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return *g_dataFolder;
}

std::string DataFilePath(std::string_view extension) {
    return JoinPath(DataFolder(), NameWithExtension(NameOf(ExecutablePath()), extension));
}

// The dot after the name keeps longer names out: for an executable "app" the prefix is "app.",
// which leaves the temporaries of "apple.ini" alone.
void RemoveStaleDataFileTemporaries() {
    // Every data file is the executable's name and an extension of its own.
    RemoveStaleTemporaries(DataFolder(), NameWithExtension(NameOf(ExecutablePath()), "") + ".");
}

void ResetDataFolderForTesting() {
    std::lock_guard lock(g_mutex);
    g_dataFolder.reset();
}

}  // namespace platform
