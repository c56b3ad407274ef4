/*
 * Drives a real CWebServer over loopback sockets and checks its replies, time-outs, connection
 * limit, start-up on busy ports and shutdown. TestServer supplies entries from strings and records
 * the length of each reply reported as finished; the fixture counts threads and descriptors
 * beforehand so that a test can prove nothing remains after Shutdown. A request is read by an
 * accept loop, which answers it from memory when it can and otherwise leaves it to a limited pool
 * of connection threads. Entries, sources and limits are set before Start. UserPrompt and Gate
 * block pool threads on purpose, so that tests can fill the pool.
 */
#include "webserver/SocketServer.h"

#include "platform/Mailbox.h"
#include "support/LoopbackClient.h"
#include "webserver/WebServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// With the clock fixed, two replies for the same entry are equal byte for byte, headers included,
// which the many-clients test relies on.
constexpr std::time_t kFixedTime = 1339315509;

// Fills the string from the top byte of a generator with a fixed seed. The bytes are the same on
// each run, yet vary enough that a lost, repeated or shifted piece of a reply shows up in the
// comparison.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A web server whose entries are strings, counting the replies it finished.
class TestServer : public CWebServer {
public:
    TestServer() {
        SetDateSource([] { return kFixedTime; });
        // An empty optional says there is no such entry. The connection threads read the map
        // without a lock, which holds up because it does not change while the server runs.
        SetEntrySource([this](const std::string& path) -> std::optional<std::vector<char>> {
            auto it = entries.find(path);
            if (it == entries.end()) return std::nullopt;
            return std::vector<char>(it->second.begin(), it->second.end());
        });
    }
    // The server's threads call OnDataSent and read the entries, both of which belong to this
    // class. They must end here, before those members are destroyed and the base destructor runs.
    ~TestServer() override { Shutdown(); }

    // From here on the entries are in memory, answered by the accept loops; a
    // name not among them is still read by a connection thread.
    void ServeFromMemory() {
        // A snapshot shared with the source below. Entries changed after this call are not seen by
        // it, and the bytes stay alive for as long as a reply still holds its pointer.
        auto kept = std::make_shared<std::map<std::string, std::shared_ptr<const std::vector<char>>>>();
        for (const auto& [path, bytes] : entries)
            (*kept)[path] = std::make_shared<const std::vector<char>>(bytes.begin(), bytes.end());
        SetReadyEntrySource([kept](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
            auto it = kept->find(path);
            // A null pointer means the name is not in memory, and the request then goes to the
            // ordinary entry source.
            return it == kept->end() ? nullptr : it->second;
        });
    }

    // Called on the server's threads, hence the lock. The length covers the whole reply with its
    // headers, as the tests that compare it with the bytes received show.
    int OnDataSent(std::size_t bytes) override {
        std::lock_guard lock(m_mutex);
        sentLengths.push_back(bytes);
        return 0;
    }
    // Returns a copy made under the lock, so a test can examine it while replies are still
    // finishing.
    std::vector<std::size_t> SentLengths() {
        std::lock_guard lock(m_mutex);
        return sentLengths;
    }

    std::map<std::string, std::string> entries;  // set before Start

private:
    std::mutex m_mutex;
    std::vector<std::size_t> sentLengths;
};

using loopback::Body;

// Waits, bounded, until a condition holds.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    // The condition is tried before the clock is looked at, so one that already holds costs no
    // sleep. One that never holds is given up at the first failed try after the deadline.
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// True for a closed or reset connection as well as for waiting bytes, since poll reports those
// too. Tests use it both to see a reply begin and to notice that the server hung up.
bool Readable(int fd, int waitMs) {
    pollfd event{fd, POLLIN, 0};
    return poll(&event, 1, waitMs) > 0;
}

class SocketServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counted before Start, so that the server's own threads and sockets are not part of the
        // baseline.
        threadsBefore = loopback::ThreadCount();
        descriptorsBefore = loopback::DescriptorCount();
        // The 8 MiB entry is far larger than the small receive buffers the tests ask for, so its
        // reply stays unfinished while the client does not read.
        server.entries = {{"index.htm", "<html>home</html>"}, {"big.bin", Pattern(8 << 20)}};
    }

    void StartServer(unsigned idleMs = 10000) {
        // Port 0 lets the kernel pick a free one, which GetPort then tells. A failed assertion
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(server.Start("index.htm", 0, idleMs));
        port = server.GetPort();
        ASSERT_GT(port, 0);
    }

    void ExpectHomePage() {
        // The path "/" names no entry; the server answers it with the home page given to Start.
        auto result = loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_TRUE(result.closed);
        EXPECT_EQ(Body(result.bytes), "<html>home</html>");
    }

    // `count` connections that each sent `request` and wait for the reply.
    void OpenClients(int count, std::string_view request, std::vector<int>& fds) {
        // Each descriptor is handed to the caller, who closes it. Callers wrap this in
        // ASSERT_NO_FATAL_FAILURE because an assertion here would otherwise not stop them.
        for (int i = 0; i < count; ++i) {
            const int fd = loopback::Connect(port);
            ASSERT_GE(fd, 0);
            ASSERT_TRUE(loopback::SendAll(fd, request));
            fds.push_back(fd);
        }
    }

    // Slow clients that stopped in mid-header finish it and still get the home page.
    void FinishSlowClients(const std::vector<int>& slow) {
        // The clients stopped after "X-Slow: ", so the 1 completes that header and the empty line
        // ends the request.
        for (int fd : slow) ASSERT_TRUE(loopback::SendAll(fd, "1\r\n\r\n"));
        for (int fd : slow) {
            EXPECT_EQ(Body(loopback::ReadUntilClosed(fd).bytes), "<html>home</html>");
            close(fd);
        }
    }

    // After Shutdown nothing of the server may be left in the process. (A thread
    // of an earlier test may still be leaving, so fewer threads are fine.)
    void ExpectNothingLeft() {
        EXPECT_TRUE(Eventually([&] { return loopback::ThreadCount() <= threadsBefore; }))
            << loopback::ThreadCount() << " threads, " << threadsBefore << " before";
        // Descriptors are compared without waiting, so a test must close its own sockets before it
        // calls this.
        EXPECT_EQ(loopback::DescriptorCount(), descriptorsBefore);
    }

    TestServer server;
    int port = 0;
    int threadsBefore = 0;
    int descriptorsBefore = 0;
};

// The replies that go out the same whether a connection thread read the entry
// or the accept loop found it in memory.
enum class EntryPlace { Read, InMemory };

class SocketServerReplyTest : public SocketServerTest, public ::testing::WithParamInterface<EntryPlace> {
protected:
    void SetUp() override {
        SocketServerTest::SetUp();
        // The base SetUp has to run first: ServeFromMemory copies the entries as they are at this
        // moment.
        if (GetParam() == EntryPlace::InMemory) server.ServeFromMemory();
    }
};

INSTANTIATE_TEST_SUITE_P(SocketServer, SocketServerReplyTest,
                         ::testing::Values(EntryPlace::Read, EntryPlace::InMemory),
                         [](const ::testing::TestParamInfo<EntryPlace>& info) {
                             return info.param == EntryPlace::Read ? "Read" : "InMemory";
                         });

TEST_P(SocketServerReplyTest, RequestSentOneByteAtATimeIsAnsweredOnceAtTheEnd) {
    StartServer();
    const std::string request = "GET /index.htm HTTP/1.0\r\nUser-Agent: test\r\n\r\n";
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    // Stops one short of the end, holding back the last line feed, without which the empty line
    // that ends the request is not complete.
    for (std::size_t i = 0; i + 1 < request.size(); ++i) {
        ASSERT_TRUE(loopback::SendAll(fd, request.substr(i, 1)));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(Readable(fd, 100)) << "answered before the request was whole";
    ASSERT_TRUE(loopback::SendAll(fd, request.substr(request.size() - 1)));
    auto result = loopback::ReadUntilClosed(fd);
    close(fd);
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(Body(result.bytes), "<html>home</html>");
    // The client can see the end of the reply before the server's thread has recorded it, so the
    // record is waited for.
    EXPECT_TRUE(Eventually([&] { return server.SentLengths().size() == 1; }));
    EXPECT_EQ(server.SentLengths().front(), result.bytes.size());
}

TEST_P(SocketServerReplyTest, LargeEntryReachesASlowReaderIntact) {
    StartServer();
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    const int small = 16 * 1024;
    // A small receive buffer fills quickly and makes the server send the reply in many steps
    // instead of handing it to the kernel at once.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(loopback::SendAll(fd, "GET /big.bin HTTP/1.0\r\n\r\n"));
    std::string reply;
    char buffer[32 * 1024];
    const auto deadline = Clock::now() + 30s;
    for (int reads = 0; Clock::now() < deadline; ++reads) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(got));
        // A short nap every eighth read keeps the reader behind the sender without making the test
        // slow.
        if (reads % 8 == 0) std::this_thread::sleep_for(1ms);
    }
    close(fd);
    EXPECT_NE(reply.find("Content-Length: 8388608\r\n"), std::string::npos);
    // Compared inside EXPECT_TRUE so that a failure prints the body's size and not megabytes of
    // binary data.
    EXPECT_TRUE(Body(reply) == server.entries["big.bin"]) << "body of " << Body(reply).size() << " bytes differs";
    EXPECT_TRUE(Eventually([&] { return server.SentLengths().size() == 1; }));
    EXPECT_EQ(server.SentLengths().front(), reply.size());
}

TEST_P(SocketServerReplyTest, ReaderThatStopsTakingBytesIsClosedAtTheIdleTimeOut) {
    StartServer(/*idleMs=*/300);
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    const int small = 16 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(loopback::SendAll(fd, "GET /big.bin HTTP/1.0\r\n\r\n"));
    // Makes sure the reply has begun, so that the time-out measured next is that of a stalled send
    // and not of an idle connection.
    ASSERT_TRUE(Readable(fd, 5000));
    // Nothing is read for a while: the server gives up on the reply.
    std::this_thread::sleep_for(1500ms);
    auto result = loopback::ReadUntilClosed(fd, 5000ms);
    close(fd);
    EXPECT_TRUE(result.closed);
    // What had reached the socket buffers can still be read, but the entry is not whole, and an
    // unfinished reply is not reported to OnDataSent.
    EXPECT_LT(result.bytes.size(), server.entries["big.bin"].size());
    EXPECT_TRUE(server.SentLengths().empty());
    ExpectHomePage();
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_P(SocketServerReplyTest, ShutdownEndsRepliesInMidSend) {
    StartServer();
    std::vector<int> readers;
    for (int i = 0; i < 8; ++i) {
        const int fd = loopback::Connect(port);
        ASSERT_GE(fd, 0);
        const int small = 16 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(loopback::SendAll(fd, "GET /big.bin HTTP/1.0\r\n\r\n"));
        readers.push_back(fd);
    }
    // Each of the eight replies must be under way before Shutdown, or the test would not cover
    // stopping in the middle of one.
    for (int fd : readers) ASSERT_TRUE(Readable(fd, 5000));
    const auto start = Clock::now();
    EXPECT_TRUE(server.Shutdown());
    // Far below the 10 second idle time-out, so Shutdown must have cut the sends short and not
    // waited for them to expire.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_TRUE(server.SentLengths().empty());
    for (int fd : readers) close(fd);
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, IdleConnectionIsClosedAtTheTimeOut) {
    StartServer(/*idleMs=*/300);
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    auto result = loopback::ReadUntilClosed(fd, 5000ms);
    const auto waited = Clock::now() - start;
    close(fd);
    EXPECT_TRUE(result.closed);
    EXPECT_TRUE(result.bytes.empty());
    // The lower bound sits a little under the 300 ms time-out because the client's clock starts
    // only after the connection is made.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 3000ms);
}

TEST_F(SocketServerTest, TricklingClientIsClosedAtTheRequestDeadline) {
    CSocketServer::Limits limits;
    limits.requestDeadline = 800ms;
    server.SetLimits(limits);
    StartServer(/*idleMs=*/300);
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    // Every byte restarts the idle time-out, but not the deadline.
    const auto start = Clock::now();
    bool closed = false;
    // The pauses of at most 100 ms stay under the 300 ms idle limit, so only the 800 ms deadline
    // can end this soon. Without it the loop would run for about 10 seconds and miss the upper
    // bound below.
    for (int i = 0; i < 100 && !closed; ++i) {
        if (!loopback::SendAll(fd, "G")) break;
        closed = Readable(fd, 100);
    }
    const auto waited = Clock::now() - start;
    auto result = loopback::ReadUntilClosed(fd, 3000ms);
    close(fd);
    EXPECT_TRUE(result.closed);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_GE(waited, 700ms);
    EXPECT_LT(waited, 4000ms);
}

TEST_P(SocketServerReplyTest, ClientResetInMidReplyEndsOnlyThatConnection) {
    StartServer();
    for (int round = 0; round < 5; ++round) {
        const int fd = loopback::Connect(port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(loopback::SendAll(fd, "GET /big.bin HTTP/1.0\r\n\r\n"));
        char buffer[4096];
        // Waiting for a full 4096 bytes puts the server in the middle of its reply when the
        // connection is broken.
        ASSERT_GT(recv(fd, buffer, sizeof buffer, MSG_WAITALL), 0);
        // Lingering switched on with a time of zero makes close send a reset and drop unsent data,
        // in place of an orderly end.
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close(fd);
    }
    ExpectHomePage();
    EXPECT_TRUE(server.SentLengths().size() <= 1u);  // only the home page went out whole
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, OversizedRequestIsClosedWithoutReply) {
    StartServer();
    const int fd = loopback::Connect(port);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, 'a');
    std::size_t sent = 0;
    // The loop ends at the first piece that cannot be sent whole. Fewer than ten pieces means the
    // server closed the connection before taking everything.
    for (int i = 0; i < 10 && loopback::SendAll(fd, chunk); ++i) sent += chunk.size();
    auto result = loopback::ReadUntilClosed(fd, 5000ms);
    close(fd);
    EXPECT_LT(sent, 10u * chunk.size()) << "the server took all 10 MiB";
    EXPECT_TRUE(result.closed);
    EXPECT_TRUE(result.bytes.empty());
    ExpectHomePage();
}

TEST_F(SocketServerTest, SlowClientsDoNotHoldUpAFreshRequest) {
    StartServer();
    std::vector<int> slow;
    ASSERT_NO_FATAL_FAILURE(OpenClients(40, "GET /index.htm HTTP/1.0\r\nX-Slow: ", slow));
    const auto start = Clock::now();
    ExpectHomePage();
    EXPECT_LT(Clock::now() - start, 2000ms);
    ASSERT_NO_FATAL_FAILURE(FinishSlowClients(slow));
}

// An entry source that asks the user for a password and waits for the answer, as the
// archive does; it counts the requests it asked about and those cancelled by Shutdown.
struct UserPrompt {
    static constexpr unsigned kAnswer = 0x0411;
    // No test posts the awaited message, so the wait ends when Shutdown cancels it or after 60
    // seconds. Only a cancelled wait adds to gaveUp, which is why comparing the two counters
    // proves that Shutdown reached each waiting thread.
    std::optional<std::vector<char>> Ask() {
        ++asking;
        platform::ThreadMessage answer;
        if (platform::WaitThreadMessage(answer, kAnswer, 60s) == platform::WaitResult::Cancelled) ++gaveUp;
        return std::nullopt;
    }
    std::atomic<int> asking{0};
    std::atomic<int> gaveUp{0};
};

// Requests to "hold.htm" wait in the entry source until the test lets one go.
class Gate {
public:
    // Announces the arrival, then waits for a permit and uses it up. Open(1) wakes every waiter,
    // but the first to take the permit leaves m_open at 0 and the others go on waiting. After 20
    // seconds a waiter leaves without a permit, so a failed test does not hang; the check before
    // the decrement keeps the count from going negative then.
    std::optional<std::vector<char>> Pass() {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        m_changed.notify_all();
        m_changed.wait_for(lock, 20s, [&] { return m_open > 0; });
        if (m_open > 0) --m_open;
        --m_inside;
        return std::vector<char>{'h', 'e', 'l', 'd'};
    }
    void Open(int count) {
        std::lock_guard lock(m_mutex);
        // Permits add up and are kept until used, so Open may come before the requests it is meant
        // for.
        m_open += count;
        m_changed.notify_all();
    }
    bool WaitInside(int count) {
        std::unique_lock lock(m_mutex);
        // Waits for exactly this many; Pass signals on entry, which is what wakes it.
        return m_changed.wait_for(lock, 5s, [&] { return m_inside == count; });
    }
    int Inside() {
        std::lock_guard lock(m_mutex);
        return m_inside;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_inside = 0;
    int m_open = 0;
};

TEST_F(SocketServerTest, ConnectionBeyondTheLimitIsAnsweredOnceAThreadFrees) {
    CSocketServer::Limits limits;
    limits.maxConnections = 4;
    server.SetLimits(limits);
    // The source refers to the gate by reference and the server outlives the test body, so the
    // Shutdown at the end has to stop the threads before the gate goes away.
    Gate gate;
    server.SetEntrySource([&](const std::string& path) -> std::optional<std::vector<char>> {
        if (path == "hold.htm") return gate.Pass();
        return std::vector<char>{'h', 'o', 'm', 'e'};
    });
    StartServer();
    std::vector<int> holders;
    ASSERT_NO_FATAL_FAILURE(OpenClients(4, "GET /hold.htm HTTP/1.0\r\n\r\n", holders));
    ASSERT_TRUE(gate.WaitInside(4));

    const int extra = loopback::Connect(port);
    ASSERT_GE(extra, 0);
    ASSERT_TRUE(loopback::SendAll(extra, "GET /index.htm HTTP/1.0\r\n\r\n"));
    // Silence here covers both a reply and a refusal: a connection over the limit is kept waiting,
    // not closed.
    EXPECT_FALSE(Readable(extra, 300)) << "answered or closed while every thread was busy";
    EXPECT_EQ(gate.Inside(), 4);

    // One permit frees one of the four threads, which takes up the extra request. The three
    // permits given later release the remaining holders.
    gate.Open(1);
    auto answered = loopback::ReadUntilClosed(extra, 5000ms);
    close(extra);
    EXPECT_TRUE(answered.closed);
    EXPECT_EQ(Body(answered.bytes), "home");

    gate.Open(3);
    for (int fd : holders) {
        EXPECT_EQ(Body(loopback::ReadUntilClosed(fd).bytes), "held");
        close(fd);
    }
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, SlowClientsHoldNoThreadWhileTheReaderIsServed) {
    CSocketServer::Limits limits;
    limits.maxConnections = 4;
    server.SetLimits(limits);
    StartServer();
    std::vector<int> slow;
    ASSERT_NO_FATAL_FAILURE(OpenClients(200, "GET /index.htm HTTP/1.0\r\nX-Slow: ", slow));
    // The accept loops (one per processor), the helper and at most the pool's
    // limit: nothing like one per client.
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_LE(loopback::ThreadCount(), threadsBefore + processors + 1 + limits.maxConnections);
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) ExpectHomePage();
    EXPECT_LT(Clock::now() - start, 2000ms);
    ASSERT_NO_FATAL_FAILURE(FinishSlowClients(slow));
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, ShutdownEndsAFullPoolWaitingForTheUserAndTheRequestsQueuedBehindIt) {
    CSocketServer::Limits limits;
    limits.maxConnections = 8;
    server.SetLimits(limits);
    UserPrompt prompt;
    server.SetEntrySource([&](const std::string&) { return prompt.Ask(); });
    StartServer();
    std::vector<int> clients;
    ASSERT_NO_FATAL_FAILURE(OpenClients(12, "GET /locked.htm HTTP/1.0\r\n\r\n", clients));
    // Twelve requests meet eight threads, so the count of questions stops at eight while four
    // requests stay queued.
    ASSERT_TRUE(Eventually([&] { return prompt.asking.load() == 8; }));
    std::this_thread::sleep_for(50ms);  // the other four wait for a thread
    EXPECT_EQ(prompt.asking.load(), 8);

    const auto start = Clock::now();
    EXPECT_TRUE(server.Shutdown());
    // The prompt alone would wait 60 seconds, so ending this soon takes a cancellation.
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(prompt.gaveUp.load(), prompt.asking.load());
    // Each connection ends; the ones that waited were never asked about.
    EXPECT_EQ(prompt.asking.load(), 8);
    for (int fd : clients) {
        auto result = loopback::ReadUntilClosed(fd, 3000ms);
        EXPECT_TRUE(result.closed);
        close(fd);
    }
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, EntriesInMemoryGoOutWhileEveryThreadWaitsForTheUser) {
    CSocketServer::Limits limits;
    limits.maxConnections = 2;
    server.SetLimits(limits);
    UserPrompt prompt;
    server.SetEntrySource([&](const std::string& path) -> std::optional<std::vector<char>> {
        if (path == "locked.htm") return prompt.Ask();
        return std::vector<char>{'r', 'e', 'a', 'd'};
    });
    // Only index.htm and big.bin are in the map; locked.htm and other.htm are not, and so need a
    // thread from the pool of two.
    server.ServeFromMemory();
    StartServer();
    std::vector<int> locked;
    ASSERT_NO_FATAL_FAILURE(OpenClients(3, "GET /locked.htm HTTP/1.0\r\n\r\n", locked));
    ASSERT_TRUE(Eventually([&] { return prompt.asking.load() == 2; }));

    // The home page is in memory: answered at once by the loop that read it.
    const auto start = Clock::now();
    for (int i = 0; i < 20; ++i) ExpectHomePage();
    EXPECT_LT(Clock::now() - start, 2000ms);
    // An entry not in memory waits for a thread, as the third question does.
    const int other = loopback::Connect(port);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(loopback::SendAll(other, "GET /other.htm HTTP/1.0\r\n\r\n"));
    EXPECT_FALSE(Readable(other, 300)) << "a read went past the full pool";
    EXPECT_EQ(prompt.asking.load(), 2);

    EXPECT_TRUE(server.Shutdown());
    // The third question was still queued and is dropped without being asked, so two cancelled
    // waits account for all of them.
    EXPECT_EQ(prompt.gaveUp.load(), 2);
    for (int fd : locked) close(fd);
    close(other);
    ExpectNothingLeft();
}

TEST_P(SocketServerReplyTest, ManyClientsGetExactRepliesAndLeaveNothingBehind) {
    StartServer();
    // The first reply, checked once below, serves as the exact model for the others, headers and
    // all.
    const std::string expected = [&] {
        auto first = loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n");
        return first.bytes;
    }();
    ASSERT_EQ(Body(expected), "<html>home</html>");

    constexpr int kClients = 32;
    constexpr int kRequests = 2000;
    std::atomic<int> wrong{0};
    std::atomic<int> done{0};
    const auto deadline = Clock::now() + 100s;  // the sanitizer build is several times slower
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            // Clients stop at the deadline so that a slow server fails the count of 64,000
            // requests instead of running on without end.
            for (int r = 0; r < kRequests && Clock::now() < deadline; ++r) {
                auto result = loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n");
                if (!result.closed || result.bytes != expected) ++wrong;
                ++done;
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(done.load(), kClients * kRequests);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, ThousandStartsAndShutdownsOnOnePort) {
    StartServer();
    ExpectHomePage();  // leaves the port in TIME_WAIT
    ASSERT_TRUE(server.Shutdown());
    int failures = 0;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // The same port is used in each cycle, so a listener left behind by the previous Shutdown,
        // or a closed connection still lingering, would make Start fail here.
        if (!server.Start("index.htm", port, 10000)) {
            ++failures;
            continue;
        }
        // A page is fetched in every hundredth cycle, ten in all, to show that the restarted
        // server really answers.
        if (cycle % 100 == 0) ExpectHomePage();
        if (!server.Shutdown()) ++failures;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(server.IsRunning());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, BusyPortFailsAtOnceAndLeavesNothingRunning) {
    // A socket of anyone's, and one of our own user's that would let the kernel
    // share the port with us (as another copy of the reader on the same port
    // would): either way the port is taken.
    for (const bool sharable : {false, true}) {
        SCOPED_TRACE(sharable ? "a listener that allows sharing its port" : "a plain listener");
        const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Sharing has to be allowed before bind to have an effect on the port.
        if (sharable) setsockopt(taken, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address = loopback::Address(0);
        ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(taken, 1), 0);
        socklen_t length = sizeof address;
        // The socket was bound to port 0; this asks which port the kernel chose, for the server to
        // collide with.
        getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
        const int busy = ntohs(address.sin_port);
        // Taken while the blocking socket is open, so it is part of both counts and must not be
        // closed before they are compared.
        const int threads = loopback::ThreadCount();
        const int descriptors = loopback::DescriptorCount();

        const auto start = Clock::now();
        EXPECT_FALSE(server.Start("index.htm", busy, 10000));
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_FALSE(server.IsRunning());
        // Shutdown returns false when there is nothing running to stop.
        EXPECT_FALSE(server.Shutdown());
        // A joined thread can still be listed for a moment while the kernel finishes it.
        EXPECT_TRUE(Eventually([&] { return loopback::ThreadCount() == threads; }))
            << loopback::ThreadCount() << " threads, " << threads << " before";
        EXPECT_EQ(loopback::DescriptorCount(), descriptors);
        close(taken);

        // The same object starts normally afterwards, on that port too.
        ASSERT_TRUE(server.Start("index.htm", busy, 10000));
        // StartServer is bypassed to force the port, so the fixture's port has to be set by hand
        // for ExpectHomePage.
        port = busy;
        ExpectHomePage();
        ASSERT_TRUE(server.Shutdown());
    }
}

TEST_F(SocketServerTest, ASocketThatJoinsThePortLaterGetsNoneOfItsConnections) {
    StartServer();
    // Our own user may share the port once it is ours; the kernel still hands
    // every connection to the server's listeners.
    const int intruder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(intruder, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address = loopback::Address(port);
    // This bind must succeed for the test to mean anything: it puts a second listener on the
    // server's port.
    ASSERT_EQ(bind(intruder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(intruder, 64), 0);
    for (int i = 0; i < 64; ++i) {
        auto result = loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n", 2000ms);
        EXPECT_EQ(Body(result.bytes), "<html>home</html>") << "request " << i;
    }
    // The socket does not block, so accept fails at once when its queue is empty. A success would
    // mean the kernel had given it one of the 64 connections.
    EXPECT_LT(accept(intruder, nullptr, nullptr), 0) << "a connection went to the other socket";
    close(intruder);
}

// Two readers of one user that chose the same port at once: the second must
// not share the first one's port (the kernel would then hand each of them part
// of the connections, and a page would come from the other reader's book).
TEST_F(SocketServerTest, ASecondServerOfTheSameUserCannotStartOnAPortInUse) {
    StartServer();
    TestServer other;
    other.entries = {{"index.htm", "<html>other book</html>"}};
    EXPECT_FALSE(other.Start("index.htm", port, 10000));
    EXPECT_FALSE(other.IsRunning());
    // If both listeners shared the port, some of these 64 connections would very likely reach the
    // other book, so one fetch would not be enough.
    for (int i = 0; i < 64; ++i) ExpectHomePage();
}

TEST_F(SocketServerTest, ShutdownCancelsAConnectionWaitingForTheUser) {
    // Lock and prompt are used by the server's threads but live only in this body, so Shutdown
    // must finish before it ends.
    std::mutex archiveLock;
    UserPrompt prompt;
    server.SetEntrySource([&](const std::string&) {
        // Like the archive: its lock is held while the user is asked.
        std::lock_guard lock(archiveLock);
        return prompt.Ask();
    });
    StartServer();
    std::vector<int> clients;
    ASSERT_NO_FATAL_FAILURE(OpenClients(3, "GET /locked.htm HTTP/1.0\r\n\r\n", clients));
    ASSERT_TRUE(Eventually([&] { return prompt.asking.load() == 1; }));
    std::this_thread::sleep_for(50ms);  // the other two wait for the lock

    const auto start = Clock::now();
    EXPECT_TRUE(server.Shutdown());
    EXPECT_LT(Clock::now() - start, 2s);
    // Only one request could ask before the shutdown. As its wait is cancelled the lock passes to
    // the next, which asks and is cancelled too, so cancelling must also hold for waits that begin
    // after Shutdown has started.
    EXPECT_EQ(prompt.asking.load(), 3);
    EXPECT_EQ(prompt.gaveUp.load(), 3);
    for (int fd : clients) close(fd);
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, EverySocketIsCloseOnExecAndTheListenerIsLoopbackOnly) {
    StartServer();
    const int held = loopback::Connect(port);
    ASSERT_GE(held, 0);
    ASSERT_TRUE(Eventually([&] { return loopback::ThreadCount() >= threadsBefore + 3; }));
    int sockets = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        struct stat info {};
        // Drops files, pipes and the descriptor that lists this very directory, leaving the
        // sockets.
        if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        ++sockets;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "socket descriptor " << fd;
    }
    EXPECT_GE(sockets, 3);  // the listener, the accepted connection, the client

    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 00000000:0000 0A", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    bool loopbackRow = false;
    while (std::getline(table, line)) {
        char portText[8];
        std::snprintf(portText, sizeof portText, ":%04X ", port);
        // Skips rows of other ports, and the connections on this port, which are not in the
        // listening state.
        if (line.find(portText) == std::string::npos || line.find(" 0A ") == std::string::npos) continue;
        loopbackRow |= line.find(wanted) != std::string::npos;
    }
    EXPECT_TRUE(loopbackRow);
    close(held);
}

TEST_F(SocketServerTest, FailedListenerClearsIsRunningAndCanBeRestarted) {
    StartServer();
    // Find the listener among our descriptors and break it.
    int listener = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        int accepting = 0;
        socklen_t size = sizeof accepting;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        // The first test is false for descriptors that are not listening sockets, and the port
        // comparison rules out listeners that are not the server's. If there are several, the last
        // one found is used.
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ntohs(address.sin_port) == port)
            listener = fd;
    }
    ASSERT_GE(listener, 0);
    // Shutting the socket down makes it fail for the accept loop while its descriptor stays open,
    // so the number cannot be reused by something else before the server closes it.
    shutdown(listener, SHUT_RDWR);
    EXPECT_TRUE(Eventually([&] { return !server.IsRunning(); }));
    // Start is called with no Shutdown in between, so it must cope with what the failed run left
    // and takes a new port from the kernel.
    StartServer();
    ExpectHomePage();
    EXPECT_TRUE(server.Shutdown());
    ExpectNothingLeft();
}

TEST_F(SocketServerTest, RunningOutOfDescriptorsBacksOffAndRecovers) {
    StartServer();
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    // Created while descriptors are still to be had; connecting it later needs no new one.
    const int pending = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(pending, 0);
    // Every descriptor is taken before the connection comes, so the listener
    // turns readable and stays so while nothing is left to accept with.
    std::vector<int> fillers;
    rlimit low = original;
    // Leaves about 16 free descriptors, which the 64 attempts below more than use up. The loop
    // stops at the first open that fails.
    low.rlim_cur = static_cast<rlim_t>(loopback::DescriptorCount() + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int i = 0; i < 64; ++i) {
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        fillers.push_back(fd);
    }
    sockaddr_in address = loopback::Address(port);
    // The kernel completes the connection in the listener's queue, so it succeeds although the
    // server cannot accept it yet. The result is asserted only after the limit is restored and the
    // fillers are closed, so a failure does not starve later tests.
    const bool connected = connect(pending, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    // A loop retrying without pause would use about 500 ms of processor time during this sleep,
    // well over the 200 ms allowed below.
    std::this_thread::sleep_for(500ms);
    getrusage(RUSAGE_SELF, &after);
    // Room at once for the accepted socket and the peer check's look-up.
    setrlimit(RLIMIT_NOFILE, &original);
    for (int fd : fillers) close(fd);
    ASSERT_TRUE(connected);
    // User and system time together, for all threads of the process, since a spinning accept call
    // spends much of its time in the kernel.
    const auto cpu = [](const rusage& u) {
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    EXPECT_LT(cpu(after) - cpu(before), 200ms) << "the accept thread spins";

    ASSERT_TRUE(loopback::SendAll(pending, "GET / HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(Body(loopback::ReadUntilClosed(pending).bytes), "<html>home</html>");
    close(pending);
}

TEST_F(SocketServerTest, DualStackClientOfOurUserIsAnswered) {
    // An IPv6 socket reaching 127.0.0.1 through its v4-mapped form is still ours.
    StartServer();
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    timeval limit{10, 0};
    // Bounds each receive, so a server that leaves the client unanswered fails the test instead of
    // blocking it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr), 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(loopback::SendAll(fd, "GET / HTTP/1.0\r\n\r\n"));
    auto result = loopback::ReadUntilClosed(fd);
    close(fd);
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(Body(result.bytes), "<html>home</html>");
}

TEST_F(SocketServerTest, PeerOfAnotherUserIsNotAnswered) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    StartServer();
    int result[2];
    // The child reports one letter through this pipe, as its own test assertions would not reach
    // the parent's results.
    ASSERT_EQ(pipe2(result, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here: the parent has other threads.
        char got = 'x';
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. If either fails, got stays 'x' and the parent's check fails rather than
        // passing by mistake.
        if (setgid(65534) == 0 && setuid(65534) == 0) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = loopback::Address(port);
            timeval limit{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            static const char request[] = "GET / HTTP/1.0\r\n\r\n";
            // The array's size includes the terminating zero, which is not part of the request and
            // is left out.
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                write(fd, request, sizeof request - 1) == static_cast<ssize_t>(sizeof request - 1)) {
                char buffer[64];
                const ssize_t n = read(fd, buffer, sizeof buffer);
                // A reply, closed, reset, or nothing within the limit.
                got = n > 0 ? 'r' : n == 0 ? 'c' : errno == EAGAIN ? 't' : 'e';
            }
        }
        if (write(result[1], &got, 1) != 1) _exit(2);
        // Ends the child without running exit handlers or destructors copied from the parent, the
        // server's among them.
        _exit(0);
    }
    // With the parent's writing end closed, a child that dies without reporting gives end of file,
    // and the read below returns 0 instead of blocking.
    close(result[1]);
    char got = 0;
    pollfd event{result[0], POLLIN, 0};
    // Twice the child's 5 second receive limit, so its own time-out is reported before the parent
    // gives up.
    ASSERT_GT(poll(&event, 1, 10000), 0);
    ASSERT_EQ(read(result[0], &got, 1), 1);
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The connection must be ended by close or error. A reply, 'r', fails the test, and so does a
    // client left hanging, 't'.
    EXPECT_TRUE(got == 'c' || got == 'e') << "the other user got: " << got;
    ExpectHomePage();
}

}  // namespace
