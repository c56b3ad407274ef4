/*
 * Creates uniquely named temporary text files and fills them. The two steps are separate calls:
 * MakeTempFileName leaves an empty, closed file, and WriteTextFile reopens it by path. Failures
 * return false with the cause in errno.
 */
#include "view/EditorFiles.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kTempPrefix[] = "isp";
constexpr char kTempSuffix[] = ".txt";
// Must equal the length of kTempSuffix, because mkostemps expects the six X's directly before that
// many characters.
constexpr int kTempSuffixLength = 4;

}  // namespace

std::string TempFolder() {
    const char* set = std::getenv("TMPDIR");
    std::string folder = set && *set ? set : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool MakeTempFileName(std::string* path) {
    const std::string pattern = TempFolder() + "/" + kTempPrefix + "XXXXXX" + kTempSuffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemps makes the file with mode 0600 whatever the umask allows.
    const int fd = mkostemps(name.data(), kTempSuffixLength, O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    *path = name.data();
    return true;
}

bool WriteTextFile(const std::string& path, std::string_view text) {
    // Without O_CREAT the file must already exist; O_NOFOLLOW makes a symbolic link at the path
    // fail.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO stands in; the value is saved because close
            // may overwrite it.
            const int error = n < 0 ? errno : EIO;
            close(fd);
            errno = error;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) return false;
    return true;
}
