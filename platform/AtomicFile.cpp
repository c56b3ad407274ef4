/*
 * Reads whole files and replaces them by writing a temporary sibling, syncing it and renaming it
 * over the target. The naming of temporaries is shared by TemporaryTemplateFor and
 * RemoveStaleTemporaries, so a change to one must be matched in the other. WriteFileAtomically
 * takes no lock itself: a caller that reads, changes and writes back holds LockFileForUpdate
 * around the whole sequence.
 */
#include "platform/AtomicFile.h"

#include "platform/FileNames.h"

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {
namespace {

struct SplitPath {
    std::string folder;
    std::string name;
};

// "a.ini" gives {".", "a.ini"}, "/a.ini" gives {"/", "a.ini"} and "/x/a.ini" gives {"/x",
// "a.ini"}.
SplitPath Split(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    if (slash == 0) return {"/", path.substr(1)};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return {};
    return buffer;
}

// write may accept fewer bytes than offered, so the loop drops what was taken and offers the rest;
// an interrupted call is repeated.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kTemporaryUniqueLength = 6;  // mkostemp's "XXXXXX"
constexpr time_t kStaleTemporarySeconds = 60;

bool IsTemporaryUniquePart(std::string_view text) {
    if (text.size() != kTemporaryUniqueLength) return false;
    for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

void SyncFolder(const std::string& folder) {
    // Makes the rename itself durable; a file system that cannot do this still
    // has the new file in place, so a failure here is not a failed write.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

ReadStatus ReadWholeFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the read's error is kept for the caller.
            const int error = errno;
            close(fd);
            bytes.clear();
            errno = error;
            return ReadStatus::Failed;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ReadStatus::Ok;
}

std::string CanonicalFilePath(const std::string& path) {
    if (std::string real = RealPath(path); !real.empty()) return real;
    const SplitPath parts = Split(path);
    if (std::string folder = RealPath(parts.folder); !folder.empty()) {
        // The root is a special case because appending "/" to it would give "//name".
        return folder == "/" ? "/" + parts.name : folder + "/" + parts.name;
    }
    return path;
}

// "/x/a.ini" gives "/x/.a.ini.tmp-XXXXXX". The root folder becomes an empty string so that the
// path starts with one slash.
std::string TemporaryTemplateFor(const std::string& path) {
    const SplitPath parts = Split(path);
    const std::string folder = parts.folder == "/" ? "" : parts.folder;
    // A file whose name nearly fills the file system's limit still gets a
    // temporary: its name is cut so that the marks fit.
    const std::string suffix = std::string(kTemporaryMark) + std::string(kTemporaryUniqueLength, 'X');
    return folder + "/" + FitFileName("." + parts.name, suffix, MaxFileNameBytes(parts.folder));
}

int RemoveStaleTemporaries(const std::string& folder, std::string_view namePrefix) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    const time_t now = time(nullptr);
    const uid_t me = geteuid();
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // "." + the data file's name + ".tmp-" + six letters or digits.
        if (name.size() < 1 + namePrefix.size() + kTemporaryMark.size() + kTemporaryUniqueLength ||
            name.front() != '.' || name.substr(1, namePrefix.size()) != namePrefix)
            continue;
        // The length check above ensures that prefix and tail do not overlap: for the prefix
        // "a.ini" a name needs at least 1 + 5 + 5 + 6 = 17 characters.
        const std::string_view tail = name.substr(name.size() - kTemporaryMark.size() - kTemporaryUniqueLength);
        if (tail.substr(0, kTemporaryMark.size()) != kTemporaryMark ||
            !IsTemporaryUniquePart(tail.substr(kTemporaryMark.size())))
            continue;
        struct stat info {};
        // Links are not followed, so a symbolic link is seen as a link and fails the regular-file
        // test below.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != me || now - info.st_mtime < kStaleTemporarySeconds) continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
    }
    closedir(dir);
    return removed;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes) {
    // Renaming over a symbolic link would replace the link, not the file it names.
    std::string target = RealPath(path);
    if (target.empty()) target = path;
    const SplitPath parts = Split(target);

    // mkostemp replaces the X's inside this string, which then holds the real name for rename and
    // unlink. The temporary shares the target's folder because rename cannot cross file systems.
    std::string temp = TemporaryTemplateFor(target);
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;

    bool ok = true;
    struct stat old {};
    // mkostemp creates the file with mode 0600. An existing target's bits are copied before the
    // rename, so the new file never appears under its name with other permissions.
    if (stat(target.c_str(), &old) == 0) ok = fchmod(fd, old.st_mode & 07777) == 0;
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on incomplete content. The chain stops at the first failure, which leaves that step's errno
    // to be saved.
    ok = ok && WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = errno;
    // close can report a late write error, but it must not replace the error of an earlier step.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        // unlink may have changed errno, so the cause of the failure is put back.
        errno = error;
        return false;
    }
    SyncFolder(parts.folder);
    return true;
}

std::unique_lock<std::recursive_mutex> LockFileForUpdate(const std::string& path) {
    // One lock per file for the life of the process; the program touches only a
    // handful of files, so the map never needs pruning.
    static std::mutex mapMutex;
    static std::unordered_map<std::string, std::unique_ptr<std::recursive_mutex>> locks;
    // The canonical path makes different spellings of one file, or a link to it, share a mutex.
    const std::string key = CanonicalFilePath(path);
    std::recursive_mutex* lock;
    {
        std::lock_guard guard(mapMutex);
        auto& slot = locks[key];
        if (!slot) slot = std::make_unique<std::recursive_mutex>();
        lock = slot.get();
    }
    // The file's mutex is taken after the map's is released, so waiting for one file does not
    // block callers that want another. The pointer stays valid because entries are never erased
    // and each mutex has its own allocation, which a rehash does not move.
    return std::unique_lock(*lock);
}

}  // namespace platform
