/*
 * Finds the user who owns the client end of a TCP connection to the local server, by looking the
 * connection up in tables laid out like /proc/net/tcp. The first test uses handwritten tables in
 * which the rows have different owners, so the returned uid tells which row was picked. The second
 * opens a real connection inside the test process and expects the process's own effective uid. A
 * peer without a matching row gives nullopt.
 */
#include "webserver/PeerCheck.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Address and port are stored in network byte order. Port 0 leaves the choice of a free port to
// bind.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

constexpr const char* kHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

TEST(PeerCheck, OwnerOfTheRowConnectedToTheServer) {
    TempDir dir;
    // Server 127.0.0.1:50000 (C350); peers on 127.0.0.1:54321 (D431) and 127.0.0.2:54321.
    const std::string tcp = dir.Write("tcp", std::string(kHeader) +
        "   0: 0100007F:C350 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
        "   1: 0100007F:C350 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 2 1\n"
        "   2: 0100007F:D431 0100007F:C351 01 00000000:00000000 00:00000000 00000000  4444        0 3 1\n"
        "   3: 0100007F:D431 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1001        0 4 1\n"
        "   4: 0200007F:D431 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1002        0 5 1\n");
    const std::string tcp6 = dir.Write("tcp6", std::string(kHeader) +
        "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:C350 01 "
        "00000000:00000000 00:00000000 00000000  1003        0 6 1\n");
    const sockaddr_in server = Loopback(50000);
    // The server's own end of the connection (row 1) and a connection to another port (row 2) do not count.
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({tcp, tcp6}, Loopback(54321), server), 1001u);
    sockaddr_in other = Loopback(54321);
    other.sin_addr.s_addr = htonl(0x7F000002);
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({tcp, tcp6}, other, server), 1002u);
    // A dual-stack peer socket shows in tcp6 with mapped addresses.
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({tcp, tcp6}, Loopback(54322), server), 1003u);
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({tcp, tcp6}, Loopback(54323), server), std::nullopt);
    // A table that cannot be opened counts as one without a match.
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({dir.File("missing")}, Loopback(54321), server), std::nullopt);
}

TEST(PeerCheck, FindsOurOwnLiveConnection) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in server = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof server;
    // Reads back the port that bind chose; connect and the lookups need it.
    getsockname(listener, reinterpret_cast<sockaddr*>(&server), &length);
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection completes in the listen backlog, so no accept is needed for the client's row
    // to appear as connected.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    sockaddr_in peer{};
    length = sizeof peer;
    getsockname(client, reinterpret_cast<sockaddr*>(&peer), &length);

    EXPECT_EQ(webserver::PeerSocketOwner(peer, server), geteuid());
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({"/proc/net/tcp", "/proc/net/tcp6"}, peer, server), geteuid());
    // No socket on port 1 is connected to the server.
    EXPECT_EQ(webserver::PeerSocketOwner(Loopback(1), server), std::nullopt);
    EXPECT_EQ(webserver::PeerSocketOwnerFromTables({"/proc/net/tcp", "/proc/net/tcp6"}, Loopback(1), server),
              std::nullopt);
    // Both sockets stay open until the lookups are done, because the connection has to be in the
    // tables while they are read.
    close(client);
    close(listener);
}

}  // namespace
