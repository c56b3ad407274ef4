// Which local user owns the other end of a loopback connection.
//
// A port on 127.0.0.1 is open to every user of the machine; the reader's pages
// are its own user's, so the server answers only peers of that user.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace webserver {

// The owner of the socket whose own address is `peer` and which is connected to
// `server` (as getpeername and getsockname of the accepted socket give them).
// Asks the kernel's socket-diagnostics netlink interface, which finds the one
// socket at once; where that interface cannot be used, reads the TCP tables.
// None when no such socket exists (the peer has gone) or nothing can be read.
std::optional<uid_t> PeerSocketOwner(const sockaddr_in& peer, const sockaddr_in& server);

// The same question asked many times over one netlink socket kept open, so that
// a connection costs two system calls instead of a socket of its own. One
// thread at a time.
class PeerOwnerQuery {
public:
    PeerOwnerQuery();
    ~PeerOwnerQuery();
    PeerOwnerQuery(const PeerOwnerQuery&) = delete;
    PeerOwnerQuery& operator=(const PeerOwnerQuery&) = delete;

    std::optional<uid_t> Owner(const sockaddr_in& peer, const sockaddr_in& server);

private:
    int m_fd = -1;  // -1 when no netlink socket could be had: each question then opens its own
    std::uint32_t m_sequence = 0;
};

// The same from the given table files only (an IPv6 peer socket connected to
// the IPv4 server shows in tcp6 with v4-mapped addresses).
std::optional<uid_t> PeerSocketOwnerFromTables(const std::vector<std::string>& tablePaths, const sockaddr_in& peer,
                                               const sockaddr_in& server);

}  // namespace webserver
