/*
 * Asks the file system for its name limit, cuts names to a byte count, and tests a path by trying
 * to create it.
 */
#include "platform/FileNames.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::size_t MaxFileNameBytes(const std::string& folder) {
    std::string at = folder.empty() ? std::string(".") : folder;
    for (;;) {
        errno = 0;
        const long limit = pathconf(at.c_str(), _PC_NAME_MAX);
        if (limit > 0) return static_cast<std::size_t>(limit);
        // -1 without errno: the file system sets no limit.
        if (limit < 0 && errno == 0) return NAME_MAX;
        // Climbs one level and asks again: "/a/b" leads to "/a", then "/", where the climb ends.
        const size_t slash = at.find_last_of('/');
        if (slash == std::string::npos || at == "/") return NAME_MAX;
        at = slash == 0 ? std::string("/") : at.substr(0, slash);
    }
}

std::string FitFileName(std::string_view name, std::string_view extension, std::size_t maxBytes) {
    // With 255 bytes and ".txt", 251 are left, enough for 83 three-byte characters. An extension
    // longer than maxBytes leaves no room and is returned alone.
    const std::size_t room = maxBytes > extension.size() ? maxBytes - extension.size() : 0;
    std::string fitted(Utf8Prefix(name, room));
    fitted += extension;
    return fitted;
}

int CheckFileCanBeWritten(const std::string& path) {
    // O_EXCL makes the open fail on an existing file, so the unlink below removes just what this
    // call made.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    if (errno != EEXIST) return errno;
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
    // Replacing it needs the right to write the file.
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace platform
