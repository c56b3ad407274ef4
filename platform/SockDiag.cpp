#include "platform/SockDiag.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace webserver {

int OpenSockDiag() {
    const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return -1;
    // The kernel answers at once; the limit only guards against a kernel that does not.
    timeval limit{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

bool SendSockDiag(int fd, std::uint16_t flags, std::uint32_t sequence, inet_diag_req_v2 request) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = flags;
    message.header.nlmsg_seq = sequence;
    message.request = request;
    message.request.sdiag_protocol = IPPROTO_TCP;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd, &message, sizeof message, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) >=
           0;
}

ssize_t ReceiveSockDiag(int fd, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t length = recv(fd, buffer, size, 0);
        if (length >= 0 || errno != EINTR) return length;
    }
}

}  // namespace webserver
