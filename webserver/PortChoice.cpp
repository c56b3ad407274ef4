#include "webserver/PortChoice.h"

#include "webserver/TcpTable.h"

#include <vector>

int ChooseServerPortFromTables(const std::vector<std::string>& tablePaths) {
    // Every listening port in range is remembered, however many there are: a
    // capped collection could miss a busy port and return it.
    std::vector<bool> listening(kServerPortLimit - kFirstServerPort, false);
    bool anyTableRead = false;
    for (const std::string& path : tablePaths) {
        anyTableRead |= webserver::ForEachTcpTableRow(path, [&](const webserver::TcpTableRow& row) {
            const int port = row.local.port;
            if (row.state == webserver::kTcpStateListen && port >= kFirstServerPort && port < kServerPortLimit)
                listening[static_cast<size_t>(port - kFirstServerPort)] = true;
            return true;
        });
    }
    if (!anyTableRead) return kFirstServerPort;
    for (int port = kFirstServerPort; port < kServerPortLimit; ++port) {
        if (!listening[static_cast<size_t>(port - kFirstServerPort)]) return port;
    }
    return kFirstServerPort;
}

int ChooseServerPort() {
    return ChooseServerPortFromTables({webserver::kProcNetTcp, webserver::kProcNetTcp6});
}
