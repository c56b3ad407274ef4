#include "platform/PortChoice.h"

#include "platform/SockDiag.h"
#include "platform/TcpTable.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

// One dump of the listening sockets of a family; false when it could not be had whole.
bool DumpListeners(int fd, int family, std::uint32_t sequence, std::vector<int>& ports) {
    inet_diag_req_v2 request{};
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.idiag_states = 1u << webserver::kTcpStateListen;
    if (!webserver::SendSockDiag(fd, NLM_F_REQUEST | NLM_F_DUMP, sequence, request)) return false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t length = webserver::ReceiveSockDiag(fd, buffer, sizeof buffer);
        if (length <= 0) return false;
        auto left = static_cast<unsigned>(length);
        for (auto* reply = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(reply, left); reply = NLMSG_NEXT(reply, left)) {
            if (reply->nlmsg_seq != sequence) continue;
            if (reply->nlmsg_type == NLMSG_DONE) return true;
            if (reply->nlmsg_type == NLMSG_ERROR) return false;
            if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY || reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(reply));
            if (found->idiag_state == webserver::kTcpStateListen) ports.push_back(ntohs(found->id.idiag_sport));
        }
    }
}

// Every listening port in range is remembered, however many there are: a
// capped collection could miss a busy port and return it.
int LowestPortNotListening(const std::vector<int>& listeningPorts, int lowest) {
    std::vector<bool> listening(kServerPortLimit - kFirstServerPort, false);
    for (const int port : listeningPorts) {
        if (port >= kFirstServerPort && port < kServerPortLimit)
            listening[static_cast<size_t>(port - kFirstServerPort)] = true;
    }
    for (int port = std::max(lowest, kFirstServerPort); port < kServerPortLimit; ++port) {
        if (!listening[static_cast<size_t>(port - kFirstServerPort)]) return port;
    }
    return kFirstServerPort;
}

}  // namespace

std::optional<std::vector<int>> ListeningTcpPorts() {
    const int fd = webserver::OpenSockDiag();
    if (fd < 0) return std::nullopt;
    std::vector<int> ports;
    const bool whole = DumpListeners(fd, AF_INET, 1, ports) && DumpListeners(fd, AF_INET6, 2, ports);
    close(fd);
    if (!whole) return std::nullopt;
    return ports;
}

bool IsTcpPortListening(int port) {
    if (const std::optional<std::vector<int>> ports = ListeningTcpPorts())
        return std::find(ports->begin(), ports->end(), port) != ports->end();
    bool listening = false;
    for (const char* path : {webserver::kProcNetTcp, webserver::kProcNetTcp6}) {
        webserver::ForEachTcpTableRow(path, [&](const webserver::TcpTableRow& row) {
            listening = row.state == webserver::kTcpStateListen && row.local.port == port;
            return !listening;
        });
        if (listening) break;
    }
    return listening;
}

int ChooseServerPortFromTables(const std::vector<std::string>& tablePaths, int lowest) {
    // A table that cannot be read lists nothing: the lowest port in range is then the choice.
    std::vector<int> ports;
    for (const std::string& path : tablePaths) {
        webserver::ForEachTcpTableRow(path, [&](const webserver::TcpTableRow& row) {
            if (row.state == webserver::kTcpStateListen) ports.push_back(row.local.port);
            return true;
        });
    }
    return LowestPortNotListening(ports, lowest);
}

int ChooseServerPort(int lowest) {
    const std::optional<std::vector<int>> ports = ListeningTcpPorts();
    if (!ports) return ChooseServerPortFromTables({webserver::kProcNetTcp, webserver::kProcNetTcp6}, lowest);
    return LowestPortNotListening(*ports, lowest);
}
