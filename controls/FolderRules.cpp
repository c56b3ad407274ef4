#include "controls/FolderRules.h"

#include <sys/stat.h>

namespace {

constexpr mode_t kNewFolderMode = 0777;  // as the umask allows

}  // namespace

bool PathExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool FolderExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FolderCheck CreateFolderLevels(const std::string& path, bool checking) {
    if (path.empty() || path[0] != '/') return kFolderInvalid;
    if (path == "/") return checking || FolderExists(path) ? kFolderGood : kFolderNotCreatable;
    std::size_t start = 1;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string component = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..") return kFolderInvalid;
        if (!checking) {
            // An error of mkdir itself does not matter (the level may exist);
            // what counts is a folder standing there afterwards.
            const std::string level = path.substr(0, end);
            mkdir(level.c_str(), kNewFolderMode);
            if (!FolderExists(level)) return kFolderNotCreatable;
        }
        if (end == std::string::npos) return kFolderGood;
        if (end + 1 == path.size()) return kFolderInvalid;  // a trailing '/'
        start = end + 1;
    }
}
