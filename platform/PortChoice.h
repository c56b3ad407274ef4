// The port of the local web server: the lowest port from 50000 upward on which
// no TCP socket of the machine listens.
#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr int kFirstServerPort = 50000;
inline constexpr int kServerPortLimit = 60000;  // never chosen

// Ports a start of the server tries, each chosen anew above the one that could
// not be bound, before the server counts as one that cannot start.
inline constexpr int kServerStartAttempts = 20;

// Asks the kernel for its listening TCP sockets (IPv4 and IPv6), or, where
// that cannot be asked, reads /proc/net/tcp and /proc/net/tcp6. The choice
// reserves nothing: the port is taken only when the server starts on it. With
// `lowest`, the lowest such port from there upward (kFirstServerPort when none
// is left): a start that could not bind a port no socket listens on (one bound
// without listening, another server between its bind and its listen) goes on
// above it instead of choosing it again.
int ChooseServerPort(int lowest = kFirstServerPort);

// The local ports of every listening TCP socket of the machine, IPv4 and IPv6,
// from the kernel's socket-diagnostics interface, which walks the listeners
// alone (the tables list every connection too: thousands on a busy machine).
// None when the interface cannot be used.
std::optional<std::vector<int>> ListeningTcpPorts();

// Whether some TCP socket of the machine listens on the port, on any address,
// IPv4 or IPv6: asked as ListeningTcpPorts asks, or from the kernel's tables.
bool IsTcpPortListening(int port);

// The same from the given table files. A listener on any address counts, also
// one on the IPv6 wildcard, which takes the port for 127.0.0.1 too. A table that
// cannot be opened is skipped (a machine without IPv6 has no tcp6); when none
// can be opened the result is `lowest`, when every port from `lowest` on is
// taken kFirstServerPort.
int ChooseServerPortFromTables(const std::vector<std::string>& tablePaths, int lowest = kFirstServerPort);
