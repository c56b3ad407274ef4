// Client for bench/rar_bench.sh, kept apart from the harness so that its start costs what
// a small program's does (it links nothing of ours):
//   rar_fetch PORT PATH    one GET on 127.0.0.1, the body to stdout as it comes; fails
//                          unless the reply is 200
#include "support/LoopbackClient.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Streams the body out as it comes, as a browser would take it in.
int Fetch(int port, const std::string& path) {
    const int fd = loopback::Connect(port);
    if (fd < 0 || !loopback::SendAll(fd, "GET /" + path + " HTTP/1.0\r\n\r\n")) return 1;
    static char buffer[1 << 18];
    std::string head;
    bool inBody = false;
    for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        const char* data = buffer;
        std::size_t size = static_cast<std::size_t>(got);
        if (!inBody) {
            head.append(data, size);
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            if (head.compare(0, 12, "HTTP/1.0 200") != 0 && head.compare(0, 12, "HTTP/1.1 200") != 0) return 1;
            inBody = true;
            const std::string rest = head.substr(end + 4);
            if (std::fwrite(rest.data(), 1, rest.size(), stdout) != rest.size()) return 1;
            continue;
        }
        if (std::fwrite(data, 1, size, stdout) != size) return 1;
    }
    close(fd);
    return inBody && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rar_fetch PORT PATH\n");
        return 2;
    }
    return Fetch(std::atoi(argv[1]), argv[2]);
}
