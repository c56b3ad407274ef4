// Client for bench/rar_bench.sh, kept apart from the harness so that its start costs what
// a small program's does (it links nothing of ours):
//   rar_fetch PORT PATH    one GET on 127.0.0.1, the body to stdout as it comes; fails
//                          unless the reply is 200
// When stdout is a pipe the body is spliced into it from the socket, so that the client
// adds no copy of its own: `rar_fetch | cat` then copies the bytes as often as
// `bsdtar -xOf | cat` does (written into the pipe, read out of it), and the time is the
// server's. Otherwise (or where splice is refused) it is received and written.
#include "support/LoopbackClient.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The rest of the body from the socket to stdout: true when it ended with the peer's
// close. `spliced` tells whether splice moved it (else nothing was read yet).
bool SpliceBody(int fd, bool& spliced) {
    spliced = false;
    for (;;) {
        const ssize_t moved = splice(fd, nullptr, STDOUT_FILENO, nullptr, 1 << 20, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (moved == 0) return true;
        if (moved < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        spliced = true;
    }
}

// Streams the body out as it comes, as a browser would take it in.
int Fetch(int port, const std::string& path) {
    const int fd = loopback::Connect(port);
    if (fd < 0 || !loopback::SendAll(fd, "GET /" + path + " HTTP/1.0\r\n\r\n")) return 1;
    static char buffer[1 << 18];
    std::string head;
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return 1;
        head.append(buffer, static_cast<std::size_t>(got));
        const std::size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        if (head.compare(0, 12, "HTTP/1.0 200") != 0 && head.compare(0, 12, "HTTP/1.1 200") != 0) return 1;
        const std::string rest = head.substr(end + 4);
        if (std::fwrite(rest.data(), 1, rest.size(), stdout) != rest.size() || std::fflush(stdout) != 0) return 1;
        break;
    }
    bool spliced = false;
    const bool ended = SpliceBody(fd, spliced);
    if (!ended && spliced) return 1;
    if (!ended) {
        for (;;) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got < 0) return 1;
            if (got == 0) break;
            const auto size = static_cast<std::size_t>(got);
            if (std::fwrite(buffer, 1, size, stdout) != size) return 1;
        }
    }
    close(fd);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rar_fetch PORT PATH\n");
        return 2;
    }
    return Fetch(std::atoi(argv[1]), argv[2]);
}
