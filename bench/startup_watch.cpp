// Times a program from outside for bench/startup_bench.sh: from just before it is
// started until an INI file it writes holds a value, then ends it with everything it
// started.
//
//   startup_watch TIMEOUT_MS FILE SECTION KEY PREFIX -- COMMAND [ARG...]
//
// Starts COMMAND in a process group of its own and watches FILE (through inotify
// on its folder, or on the nearest folder above it while that does not exist yet,
// and a look every few milliseconds besides) until the key KEY of section
// [SECTION] has a value that begins with PREFIX. Prints "first_page_ms X" (wall
// time from before the fork, in milliseconds), kills the group and waits until
// every process of it has gone, so that the next run starts on a quiet machine.
// Exit status 0 when the value came, 1 when TIMEOUT_MS passed first or the program
// ended without writing it, 2 for a wrong call.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether FILE's [section] has key=value with value beginning with prefix.
bool HasValue(const std::string& file, const std::string& section, const std::string& key,
              const std::string& prefix) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = Trimmed(line);
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || Trimmed(line.substr(0, equals)) != key) continue;
        return Trimmed(line.substr(equals + 1)).rfind(prefix, 0) == 0;
    }
    return false;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Watches the folder of FILE, or the nearest one above it that exists; called
// again after every event, so that a folder made meanwhile is watched too.
class FolderWatch {
public:
    explicit FolderWatch(std::string file) : m_file(std::move(file)), m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~FolderWatch() {
        if (m_fd >= 0) close(m_fd);
    }
    int Fd() const { return m_fd; }

    void Rearm() {
        if (m_fd < 0) return;
        std::string folder = FolderOf(m_file);
        while (true) {
            struct stat st {};
            if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
            if (folder == "/" || folder == ".") break;
            folder = FolderOf(folder);
        }
        if (folder == m_watched) return;
        if (inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY) >= 0) {
            m_watched = folder;
        }
    }

    void Drain() {
        char buffer[4096];
        while (m_fd >= 0 && read(m_fd, buffer, sizeof buffer) > 0) {
        }
    }

private:
    std::string m_file;
    std::string m_watched;
    int m_fd;
};

void EndGroup(pid_t group) {
    kill(-group, SIGKILL);
    // The child first, then whatever of its group is still on its way out.
    while (waitpid(group, nullptr, 0) < 0 && errno == EINTR) {
    }
    for (int i = 0; i < 5000 && kill(-group, 0) == 0; ++i) usleep(1000);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
        std::fprintf(stderr, "usage: startup_watch TIMEOUT_MS FILE SECTION KEY PREFIX -- COMMAND [ARG...]\n");
        return 2;
    }
    const double timeoutMs = std::atof(argv[1]);
    const std::string file = argv[2];
    const std::string section = argv[3];
    const std::string key = argv[4];
    const std::string prefix = argv[5];

    FolderWatch watch(file);
    watch.Rearm();
    const double start = NowMs();
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[7], argv + 7);
        _exit(127);
    }
    setpgid(child, child);

    bool found = false;
    double foundAt = 0;
    while (NowMs() - start < timeoutMs) {
        pollfd ready{watch.Fd(), POLLIN, 0};
        poll(&ready, watch.Fd() >= 0 ? 1 : 0, 2);
        watch.Drain();
        watch.Rearm();
        if (HasValue(file, section, key, prefix)) {
            found = true;
            foundAt = NowMs();
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            // Ended without the value: a last look, then give up.
            found = HasValue(file, section, key, prefix);
            foundAt = NowMs();
            kill(-child, SIGKILL);
            if (!found) return 1;
            break;
        }
    }
    EndGroup(child);
    if (!found) return 1;
    std::printf("first_page_ms %.1f\n", foundAt - start);
    return 0;
}
