/*
 * Checks how a server port is chosen: the lowest port from 50000 up to, but not including, 60000
 * on which nothing listens, or 50000 when none is left. Most tests write tables in the layout of
 * the kernel's /proc/net/tcp to a temporary directory and pass their paths to
 * ChooseServerPortFromTables, so the machine's own sockets have no influence. The row parser is
 * tested on literal lines. The remaining tests open real sockets and compare ChooseServerPort,
 * ListeningTcpPorts and IsTcpPortListening with them.
 */
#include "platform/PortChoice.h"

#include "platform/TcpTable.h"

#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
constexpr const char* kTcp6Header =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";

struct Listener {
    int port;
    int state = webserver::kTcpStateListen;
    bool ipv6 = false;
};

std::string Row(int slot, const Listener& l) {
    char line[256];
    const char* any4 = "00000000";
    const char* loop4 = "0100007F";
    const char* any6 = "00000000000000000000000000000000";
    std::snprintf(line, sizeof line,
                  "%4d: %s:%04X %s:0000 %02X 00000000:00000000 00:00000000 00000000  1000        0 %d 1 "
                  "0000000000000000 100 0 0 10 0\n",
                  slot, l.ipv6 ? any6 : loop4, l.port, l.ipv6 ? any6 : any4, l.state, 40000 + slot);
    return line;
}

class PortChoiceTest : public ::testing::Test {
protected:
    // The stream is closed when the method returns, so the whole table is written before the path
    // is used. Opening truncates: writing the same name again replaces the earlier table.
    std::string WriteTable(const std::string& name, const std::vector<Listener>& rows, bool ipv6 = false) {
        std::string path = dir_.File(name);
        std::ofstream out(path);
        out << (ipv6 ? kTcp6Header : kTcpHeader);
        int slot = 0;
        for (Listener l : rows) {
            l.ipv6 = ipv6;
            out << Row(slot++, l);
        }
        return path;
    }

    TempDir dir_;
};

std::vector<Listener> Range(int first, int lastIncluded) {
    std::vector<Listener> rows;
    for (int p = first; p <= lastIncluded; ++p) rows.push_back({p});
    return rows;
}

TEST_F(PortChoiceTest, LowestFreePortFromTheTable) {
    struct Case {
        const char* what;
        std::vector<Listener> rows;
        int expected;
    };
    // 1101 ports in falling order, then 50500 a second time. A reader that stopped after 1024 rows
    // would have seen 51100 down to 50077 and answered 50000 instead of 51101.
    std::vector<Listener> manyUnsorted = Range(50000, 51100);
    std::reverse(manyUnsorted.begin(), manyUnsorted.end());
    manyUnsorted.push_back({50500});  // a duplicate row
    // Ports outside the range must not move the result, and a full range yields 50000, not an
    // error value. In the last case index 7 is removed from 50000 to 50009, which leaves 50007 as
    // the lowest free port.
    const std::vector<Case> cases = {
        {"no rows", {}, 50000},
        {"listeners outside the range", {{80}, {49999}, {60001}}, 50000},
        {"50000 and 50001 listen", {{50001}, {50000}}, 50002},
        {"only 60000 listens", {{60000}}, 50000},
        {"connected, not listening", {{50000, 0x01}, {50001, 0x06}}, 50000},
        {"every port of the range listens", Range(50000, 59999), 50000},
        {"more than 1024 listeners, newest first", manyUnsorted, 51101},
        {"a gap in the middle", [] { auto r = Range(50000, 50009); r.erase(r.begin() + 7); return r; }(), 50007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string tcp = WriteTable("tcp", c.rows);
        EXPECT_EQ(ChooseServerPortFromTables({tcp}), c.expected);
    }
}

TEST_F(PortChoiceTest, BothTablesCountAndAMissingOneIsSkipped) {
    std::string tcp = WriteTable("tcp", {{50000}});
    std::string tcp6 = WriteTable("tcp6", {{50001}, {50002}}, /*ipv6=*/true);
    std::string missing = dir_.File("absent");
    // The tables are joined before the choice: 50000 comes from one, 50001 and 50002 from the
    // other. With tcp6 alone 50000 is free, and with no readable table at all the first port is
    // the answer.
    EXPECT_EQ(ChooseServerPortFromTables({tcp, tcp6}), 50003);
    EXPECT_EQ(ChooseServerPortFromTables({missing, tcp6}), 50000);
    EXPECT_EQ(ChooseServerPortFromTables({tcp, missing}), 50001);
    EXPECT_EQ(ChooseServerPortFromTables({missing, missing}), 50000);
    EXPECT_EQ(ChooseServerPortFromTables({}), 50000);
}

// A start that could not bind a port goes on above it: the lowest port from
// there on on which nothing listens.
TEST_F(PortChoiceTest, AChoiceFromAGivenPortLooksOnlyAboveIt) {
    const std::string tcp = WriteTable("tcp", {{50000}, {50002}, {59999}});
    const std::string missing = dir_.File("absent");
    struct Case {
        int lowest;
        std::vector<std::string> tables;
        int expected;
    };
    // A start below the range is raised to 50000, which listens here, so 49000 gives 50001. A
    // start of 60000 is past the end and goes back to 50000. That fallback is no promise of a free
    // port: 59999 gives 50000 although 50000 listens.
    const Case cases[] = {
        {50000, {tcp}, 50001},
        {50001, {tcp}, 50001},
        {50002, {tcp}, 50003},
        {49000, {tcp}, 50001},
        {59999, {tcp}, 50000},  // nothing left above: the first port again
        {50005, {missing}, 50005},
        {60000, {missing}, 50000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseServerPortFromTables(c.tables, c.lowest), c.expected) << c.lowest;
    }
}

TEST_F(PortChoiceTest, MalformedLinesAreIgnored) {
    std::string path = dir_.File("tcp");
    std::ofstream out(path);
    out << kTcpHeader << "garbage\n"
        << "   0: 0100007F:C350\n"                                      // cut short
        << "   1: 0100007G:C350 00000000:0000 0A 0:0 0:0 0 1000 0 1\n"  // not hex
        << "   2: 0100007F:C351 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7\n"
        << "\n";
    out.close();
    // 50000 is named only by broken rows; 50001 by a good one.
    EXPECT_EQ(ChooseServerPortFromTables({path}), 50000);
    std::ofstream again(path);
    again << kTcpHeader << "   2: 0100007F:C350 00000000:0000 0A 00000000:00000000 00:00000000 00000000 1000 0 7";
    again.close();  // last row without a line end
    EXPECT_EQ(ChooseServerPortFromTables({path}), 50001);
}

TEST(TcpTable, ParsesTheColumnsThePeerCheckNeeds) {
    webserver::TcpTableRow row;
    ASSERT_TRUE(webserver::ParseTcpTableRow(
        "  12: 0100007F:D431 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1001        0 5 1 0 20 4 30 10 -1",
        row));
    EXPECT_EQ(row.local.wordCount, 1);
    // The word keeps the address in network byte order, ready to compare with s_addr, while the
    // port is already a host-order number: C350 is 50000.
    EXPECT_EQ(row.local.words[0], htonl(INADDR_LOOPBACK));
    EXPECT_EQ(row.local.port, 0xD431);
    EXPECT_EQ(row.remote.port, 50000);
    EXPECT_EQ(row.state, 1);
    EXPECT_EQ(row.uid, 1001u);

    ASSERT_TRUE(webserver::ParseTcpTableRow(
        "   0: 0000000000000000FFFF00000100007F:D431 0000000000000000FFFF00000100007F:C350 01 "
        "00000000:00000000 00:00000000 00000000     0        0 9 1",
        row));
    EXPECT_EQ(row.local.wordCount, 4);
    EXPECT_EQ(row.local.words[2], 0xFFFF0000u);
    EXPECT_EQ(row.uid, 0u);
    // The column titles must fail to parse, since a table begins with them.
    EXPECT_FALSE(webserver::ParseTcpTableRow(kTcpHeader, row));
}

TEST(PortChoice, SkipsAPortThatListensOnThisMachine) {
    const int first = ChooseServerPort();
    ASSERT_GE(first, kFirstServerPort);
    ASSERT_LT(first, kServerPortLimit);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The port may be the local end of a closed loopback connection still in TIME_WAIT.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(first));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Between the choice and the bind another process can take the port, which says nothing about
    // the choice, so the test skips.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        GTEST_SKIP() << "another process took port " << first << " meanwhile";
    }
    EXPECT_NE(ChooseServerPort(), first);
    close(fd);
}

TEST(PortChoice, TheKernelListsOurListenersAndNoConnection) {
    // Two listeners of our own, one of each family, are among the kernel's answer.
    const int v4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int v6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v4, 0);
    sockaddr_in a4{};
    a4.sin_family = AF_INET;
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(v4, reinterpret_cast<sockaddr*>(&a4), sizeof a4), 0);
    ASSERT_EQ(listen(v4, 1), 0);
    socklen_t length = sizeof a4;
    getsockname(v4, reinterpret_cast<sockaddr*>(&a4), &length);
    // Stays -1 on a machine without IPv6, and the checks for that family are then passed over.
    int port6 = -1;
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_loopback;
    if (v6 >= 0 && bind(v6, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0 && listen(v6, 1) == 0) {
        length = sizeof a6;
        getsockname(v6, reinterpret_cast<sockaddr*>(&a6), &length);
        port6 = ntohs(a6.sin6_port);
    }
    const std::optional<std::vector<int>> ports = ListeningTcpPorts();
    if (!ports) {
        close(v4);
        if (v6 >= 0) close(v6);
        GTEST_SKIP() << "no socket-diagnostics interface here";
    }
    const auto has = [&](int port) { return std::find(ports->begin(), ports->end(), port) != ports->end(); };
    EXPECT_TRUE(has(ntohs(a4.sin_port)));
    if (port6 > 0) EXPECT_TRUE(has(port6));
    // A connected socket is no listener.
    const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connecting succeeds without an accept, because the kernel completes the handshake for the
    // listener's backlog.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&a4), sizeof a4), 0);
    sockaddr_in own{};
    length = sizeof own;
    getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
    EXPECT_FALSE(has(ntohs(own.sin_port)));
    EXPECT_TRUE(IsTcpPortListening(ntohs(a4.sin_port)));
    if (port6 > 0) EXPECT_TRUE(IsTcpPortListening(port6));
    EXPECT_FALSE(IsTcpPortListening(ntohs(own.sin_port)));
    close(client);
    close(v4);
    if (v6 >= 0) close(v6);
}

TEST(PortChoice, ABoundSocketListensOnlyOnceItListens) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address = loopback::Address(0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    // A bound port that does not listen yet must not count, so the answer has to come from the
    // socket's state; trying to bind the port would fail here just as it does after listen.
    EXPECT_FALSE(IsTcpPortListening(port));
    ASSERT_EQ(listen(fd, 1), 0);
    EXPECT_TRUE(IsTcpPortListening(port));
    close(fd);
    EXPECT_FALSE(IsTcpPortListening(port));
}

}  // namespace
