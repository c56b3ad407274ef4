// Questions to the kernel's socket diagnostics (netlink NETLINK_SOCK_DIAG) about TCP
// sockets: port choice asks for every listener, the peer check for one connection's
// owner. The answers are read by each, as they differ.
#pragma once

#include <linux/inet_diag.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace webserver {

// A diagnostics socket whose reads give up after a second, or -1.
int OpenSockDiag();

// Sends `request` (its family, states and socket id set by the caller; the protocol is
// TCP) under the netlink `flags` and `sequence`; false when it could not be sent.
bool SendSockDiag(int fd, std::uint16_t flags, std::uint32_t sequence, inet_diag_req_v2 request);

// One datagram of the answer into `buffer`, as recv gives it, a signal passed over.
ssize_t ReceiveSockDiag(int fd, char* buffer, std::size_t size);

}  // namespace webserver
