/*
 * Finds the user who owns the socket at the far end of a local TCP connection. The kernel's socket
 * diagnostics are asked first, and the TCP tables under /proc are read only when that interface
 * gives no usable answer. PeerSocketOwner opens a diagnostics socket for one question, while
 * PeerOwnerQuery keeps one open for many; both pass the outcome through OwnerFromOutcome. An empty
 * result means that no owner was found.
 */
#include "webserver/PeerCheck.h"

#include "platform/SockDiag.h"
#include "platform/TcpTable.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace webserver {
namespace {

// The netlink answer: an owner, no such socket, or the interface is unusable.
enum class DiagOutcome { Found, NoSocket, Unavailable };

// One question on an open diagnostics socket; answers to earlier questions
// (one that timed out, say) are passed over by their sequence number.
DiagOutcome AskSocketDiag(int fd, std::uint32_t sequence, const sockaddr_in& peer, const sockaddr_in& server,
                          uid_t& owner) {
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.idiag_states = ~0u;
    // "src" is the looked-up socket's own end, "dst" its remote end.
    request.id.idiag_sport = peer.sin_port;
    // Ports and addresses are copied unconverted: sockaddr_in and the request both hold them in
    // network byte order.
    request.id.idiag_src[0] = peer.sin_addr.s_addr;
    request.id.idiag_dport = server.sin_port;
    request.id.idiag_dst[0] = server.sin_addr.s_addr;
    // With a real cookie the kernel would also compare it with the socket's own; this value makes
    // the addresses and ports alone decide.
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    // Without a dump flag the request names one exact socket, so a single reply is expected.
    if (!SendSockDiag(fd, NLM_F_REQUEST, sequence, request)) return DiagOutcome::Unavailable;
    alignas(nlmsghdr) char buffer[8192];
    const nlmsghdr* reply = nullptr;
    for (;;) {
        const ssize_t length = ReceiveSockDiag(fd, buffer, sizeof buffer);
        if (length < 0) return DiagOutcome::Unavailable;
        // One request, one answer: the socket's record or an error.
        reply = reinterpret_cast<const nlmsghdr*>(buffer);
        // The header must have arrived whole before its length field is read, and that length must
        // lie within the bytes received. The later size checks rely on this.
        if (static_cast<std::size_t>(length) < sizeof(nlmsghdr) || reply->nlmsg_len < sizeof(nlmsghdr) ||
            reply->nlmsg_len > static_cast<std::size_t>(length))
            return DiagOutcome::Unavailable;
        if (reply->nlmsg_seq == sequence) break;
    }
    if (reply->nlmsg_type == NLMSG_ERROR) {
        if (reply->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return DiagOutcome::Unavailable;
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(reply));
        // Netlink carries errors as negative errno values. -ENOENT is a definite answer and ends
        // the search; any other error sends the caller to the tables.
        return error->error == -ENOENT ? DiagOutcome::NoSocket : DiagOutcome::Unavailable;
    }
    if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return DiagOutcome::Unavailable;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
    // An exact look-up can fall back to a listener on the peer's address; only
    // the connected socket itself answers the question. A dual-stack socket
    // that reached 127.0.0.1 is reported with its addresses in v4-mapped form.
    const auto sameAddress = [&](const __be32* words, in_addr_t address) {
        if (found->idiag_family == AF_INET) return words[0] == address;
        return found->idiag_family == AF_INET6 && words[0] == 0 && words[1] == 0 && words[2] == htonl(0xFFFF) &&
               words[3] == address;
    };
    const bool same = found->id.idiag_sport == peer.sin_port &&
                      sameAddress(found->id.idiag_src, peer.sin_addr.s_addr) &&
                      found->id.idiag_dport == server.sin_port &&
                      sameAddress(found->id.idiag_dst, server.sin_addr.s_addr) && found->idiag_state != kTcpStateListen;
    if (!same) return DiagOutcome::NoSocket;
    // Written only here, so the caller's variable means nothing unless the outcome is Found.
    owner = found->idiag_uid;
    return DiagOutcome::Found;
}

TcpTableAddress TableAddress(const sockaddr_in& address, bool v4Mapped) {
    TcpTableAddress result;
    result.port = ntohs(address.sin_port);
    if (!v4Mapped) {
        result.wordCount = 1;
        result.words[0] = address.sin_addr.s_addr;
        return result;
    }
    in6_addr mapped{};
    mapped.s6_addr[10] = 0xFF;
    mapped.s6_addr[11] = 0xFF;
    std::memcpy(&mapped.s6_addr[12], &address.sin_addr.s_addr, 4);
    result.wordCount = 4;
    std::memcpy(result.words.data(), mapped.s6_addr, 16);
    return result;
}

bool SameAddress(const TcpTableAddress& a, const TcpTableAddress& b) {
    if (a.wordCount != b.wordCount || a.port != b.port) return false;
    for (int i = 0; i < a.wordCount; ++i) {
        if (a.words[static_cast<size_t>(i)] != b.words[static_cast<size_t>(i)]) return false;
    }
    return true;
}

}  // namespace

// The row sought is the peer's own, so its local end is the peer and its remote end the server.
// For peer port 50000 and server port 8080, the server's accepted socket has these swapped and
// does not match.
std::optional<uid_t> PeerSocketOwnerFromTables(const std::vector<std::string>& tablePaths, const sockaddr_in& peer,
                                               const sockaddr_in& server) {
    std::optional<uid_t> owner;
    for (const std::string& path : tablePaths) {
        ForEachTcpTableRow(path, [&](const TcpTableRow& row) {
            const bool v4Mapped = row.local.wordCount == 4;
            if (row.state != kTcpStateListen && SameAddress(row.local, TableAddress(peer, v4Mapped)) &&
                SameAddress(row.remote, TableAddress(server, v4Mapped))) {
                owner = row.uid;
                return false;
            }
            return true;
        });
        if (owner) break;
    }
    return owner;
}

namespace {

// NoSocket is final and gives no owner; only Unavailable falls back to the tables.
std::optional<uid_t> OwnerFromOutcome(DiagOutcome outcome, uid_t owner, const sockaddr_in& peer,
                                      const sockaddr_in& server) {
    switch (outcome) {
        case DiagOutcome::Found: return owner;
        case DiagOutcome::NoSocket: return std::nullopt;
        case DiagOutcome::Unavailable: break;
    }
    return PeerSocketOwnerFromTables({kProcNetTcp, kProcNetTcp6}, peer, server);
}

}  // namespace

std::optional<uid_t> PeerSocketOwner(const sockaddr_in& peer, const sockaddr_in& server) {
    // Zero is also root's id, so this start value must never be taken for an answer;
    // OwnerFromOutcome returns it only on Found.
    uid_t owner = 0;
    const int fd = OpenSockDiag();
    const DiagOutcome outcome = fd < 0 ? DiagOutcome::Unavailable : AskSocketDiag(fd, 1, peer, server, owner);
    if (fd >= 0) close(fd);
    return OwnerFromOutcome(outcome, owner, peer, server);
}

PeerOwnerQuery::PeerOwnerQuery() : m_fd(OpenSockDiag()) {}

PeerOwnerQuery::~PeerOwnerQuery() {
    if (m_fd >= 0) close(m_fd);
}

std::optional<uid_t> PeerOwnerQuery::Owner(const sockaddr_in& peer, const sockaddr_in& server) {
    // When the constructor got no socket, each call tries a fresh one.
    if (m_fd < 0) return PeerSocketOwner(peer, server);
    uid_t owner = 0;
    // A new number for each question lets a late answer to an earlier one be told apart. The
    // counter and socket are shared without a lock here, so calls on one object must not overlap.
    const DiagOutcome outcome = AskSocketDiag(m_fd, ++m_sequence, peer, server, owner);
    return OwnerFromOutcome(outcome, owner, peer, server);
}

}  // namespace webserver
