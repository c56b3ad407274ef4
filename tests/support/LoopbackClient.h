// A small blocking HTTP client for tests of servers on 127.0.0.1; every wait has a limit.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace loopback {

using namespace std::chrono_literals;

// 127.0.0.1:port; it only fills the structure, so a forked child may call it too.
inline sockaddr_in Address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A connected socket or -1.
inline int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address = Address(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// False when the peer stopped taking bytes (reset, closed, or 10 s without progress).
inline bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

struct ReadResult {
    std::string bytes;
    bool closed = false;  // the server closed (EOF or reset) within the limit
    bool reset = false;
};

// Reads until the server closes or `limit` passes.
inline ReadResult ReadUntilClosed(int fd, std::chrono::milliseconds limit = 10000ms) {
    ReadResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return result;
        pollfd event{fd, POLLIN, 0};
        const int ready = poll(&event, 1, static_cast<int>(left));
        if (ready <= 0) continue;
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            result.bytes.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        result.closed = true;
        result.reset = got < 0;
        return result;
    }
}

// One request on a fresh connection; the reply up to the server's close.
inline ReadResult Fetch(int port, std::string_view request, std::chrono::milliseconds limit = 10000ms) {
    const int fd = Connect(port);
    if (fd < 0) return {};
    ReadResult result;
    if (SendAll(fd, request)) result = ReadUntilClosed(fd, limit);
    close(fd);
    return result;
}

// What follows the header of a reply; empty when the header never ended.
inline std::string Body(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

inline int CountEntries(const char* folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

inline int ThreadCount() { return CountEntries("/proc/self/task"); }
inline int DescriptorCount() { return CountEntries("/proc/self/fd"); }

}  // namespace loopback
