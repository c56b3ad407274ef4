// Rows of the kernel's TCP socket tables (/proc/net/tcp and /proc/net/tcp6).
//
// Port choice needs the listening rows, the peer check needs the owner of one
// connected socket; both read the same text format, so it is parsed here once.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace webserver {

inline constexpr const char* kProcNetTcp = "/proc/net/tcp";
inline constexpr const char* kProcNetTcp6 = "/proc/net/tcp6";

// The state code of a listening socket in the "st" column.
inline constexpr int kTcpStateListen = 0x0A;

// One address as the table prints it: the raw 32-bit words of the address in
// the order the kernel stores them (one word for IPv4, four for IPv6). Compared
// against a socket address's raw words, this needs no byte-order conversion.
struct TcpTableAddress {
    std::array<std::uint32_t, 4> words{};
    int wordCount = 0;  // 1 (tcp) or 4 (tcp6)
    std::uint16_t port = 0;  // host byte order
};

struct TcpTableRow {
    TcpTableAddress local;
    TcpTableAddress remote;
    int state = 0;
    uid_t uid = 0;
};

// Parses one data row; false for the header line and for anything malformed.
bool ParseTcpTableRow(std::string_view line, TcpTableRow& row);

// Calls `visit` for every well-formed row of the table file in file order until
// it returns false. False when the file cannot be opened.
bool ForEachTcpTableRow(const std::string& path, const std::function<bool(const TcpTableRow&)>& visit);

}  // namespace webserver
