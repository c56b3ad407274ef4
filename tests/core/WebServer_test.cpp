#include "webserver/WebServer.h"

#include "archive/ArchiveSession.h"

#include "support/ArchiveTestSupport.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr std::time_t kSunday = 1339315509;  // Sun, 10 Jun 2012 08:05:09 GMT
const std::string kDate = "Sun, 10 Jun 2012 08:05:09 GMT";

// Entries by request path; remembers what was asked.
class FakeArchive {
public:
    std::map<std::string, std::string> entries;

    CWebServer::EntrySource Source() {
        return [this](const std::string& path) -> std::optional<std::vector<char>> {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(path);
            auto it = entries.find(path);
            if (it == entries.end()) return std::nullopt;
            return std::vector<char>(it->second.begin(), it->second.end());
        };
    }
    std::vector<std::string> Asked() {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }
    void Forget() {
        std::lock_guard lock(m_mutex);
        m_asked.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

// The found reply, line by line as it goes on the wire.
std::string Found(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\n"
           "Date: " + kDate + "\r\n"
           "Server: TomelarkWebServer/0.1b\r\n"
           "Accept-Ranges: bytes\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n"
           "Connection: close\r\n"
           "Content-Type: " + type + "\r\n"
           "Pragma:No-cache\r\n"
           "Cache-Control:no-cache\r\n"
           "Expires:0\r\n"
           "\r\n" + body;
}

const std::string kNotFound =
    "HTTP/1.0 404 Resource not found\r\n"
    "Content-Length: 22\r\n"
    "Content-Type: text/html\r\n"
    "Date: Sun, 10 Jun 2012 08:05:09 GMT\r\n"
    "Server: TomelarkWebServer/0.1b\r\n"
    "\r\n"
    "404 Resource not found";

const std::string kNotImplemented =
    "HTTP/1.0 501 Not Implemented\r\n"
    "Content-Length: 19\r\n"
    "Content-Type: text/html\r\n"
    "Date: Sun, 10 Jun 2012 08:05:09 GMT\r\n"
    "Server: TomelarkWebServer/0.1b\r\n"
    "\r\n"
    "501 Not Implemented";

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        archive.entries = {
            {"index.htm", "<p>home</p>"},
            {"book/index.htm", "<p>book</p>"},
            {"Images/Cover.GIF", "GIF89a\x01\x00"s},
            {"page.htm?x=1", "query kept"},
            {"cover.png", "\x89PNG\r\n\x1a\n\0\0"s},
            {"notes", "plain"},
            {"%41.htm", "still escaped"},
            {"empty.txt", ""},
            {"bin.dat", "a\0b\r\n\r\nc\xff"s},
            {std::string(kMaxEntryNameLength, 'n'), "longest name"},
            {"page.htm?" + std::string(400, 'q'), "long query"},
        };
        server.SetEntrySource(archive.Source());
        server.SetDateSource([] { return kSunday; });
    }

    FakeArchive archive;
    CWebServer server;
};

TEST_F(WebServerTest, RepliesByteForByte) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();  // the default document stays for the direct calls below

    struct Case {
        std::string request;
        bool answered;
        std::string reply;
        std::vector<std::string> asked;
    };
    const std::string longName(kMaxEntryNameLength, 'n');
    const std::string longQuery = "page.htm?" + std::string(400, 'q');
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\n\r\n", true, Found("text/html", "<p>home</p>"), {"index.htm"}},
        {"GET /book/ HTTP/1.1\r\n\r\n", true, Found("text/html", "<p>book</p>"), {"book/index.htm"}},
        {"GET /Images/Cover.GIF HTTP/1.1\r\n\r\n", true, Found("image/gif", "GIF89a\x01\x00"s), {"Images/Cover.GIF"}},
        {"GET /page.htm?x=1 HTTP/1.1\r\n\r\n", true, Found("text/html", "query kept"), {"page.htm?x=1"}},
        {"GET /cover.png HTTP/1.1\r\n\r\n", true, Found("image/png", "\x89PNG\r\n\x1a\n\0\0"s), {"cover.png"}},
        {"GET /notes HTTP/1.0\r\n\r\n", true, Found("text/html", "plain"), {"notes"}},
        {"GET /%41.htm HTTP/1.0\r\n\r\n", true, Found("text/html", "still escaped"), {"%41.htm"}},
        {"GET /empty.txt HTTP/1.0\r\n\r\n", true, Found("text/plain", ""), {"empty.txt"}},
        {"GET /bin.dat HTTP/1.0\r\n\r\n", true, Found("text/html", "a\0b\r\n\r\nc\xff"s), {"bin.dat"}},
        // The first character of the target goes, whatever it is.
        {"GET xindex.htm HTTP/1.0\r\n\r\n", true, Found("text/html", "<p>home</p>"), {"index.htm"}},
        {"GET /" + longName + " HTTP/1.0\r\n\r\n", true, Found("text/html", "longest name"), {longName}},
        {"GET /" + longQuery + " HTTP/1.0\r\n\r\n", true, Found("text/html", "long query"), {longQuery}},
        // Headers other than Host are not read: a range request gets everything.
        {"GET /index.htm HTTP/1.1\r\nRange: bytes=0-1\r\nIf-Modified-Since: " + kDate + "\r\n\r\n", true,
         Found("text/html", "<p>home</p>"), {"index.htm"}},
        {"GET /missing.htm HTTP/1.1\r\n\r\n", true, kNotFound, {"missing.htm"}},
        // Refused before the archive is asked.
        {"GET /index.htm%00.gif HTTP/1.1\r\n\r\n", true, kNotFound, {}},
        {"GET /" + longName + "n HTTP/1.1\r\n\r\n", true, kNotFound, {}},
        {"GET /index.htm HTTP/1.1\r\nHost: attacker.example:0\r\n\r\n", true, kNotFound, {}},
        {"POST /index.htm HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, kNotImplemented, {}},
        {"get /index.htm HTTP/1.1\r\n\r\n", true, kNotImplemented, {}},
        {"HEAD /index.htm HTTP/1.0\r\n\r\n", true, kNotImplemented, {}},
        {"GETS /index.htm HTTP/1.0\r\n\r\n", true, kNotImplemented, {}},
        {"POST /nothing-after-the-target\r\n\r\n", true, kNotImplemented, {}},
        // No second blank, or no blank at all: nothing is sent.
        {"GET /x\r\n\r\n", false, "", {}},
        {"GET\r\n\r\n", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        archive.Forget();
        std::string reply = "left over";
        EXPECT_EQ(server.ParseRequest(c.request, &reply), c.answered);
        if (c.answered) {
            EXPECT_EQ(reply, c.reply);
        }
        EXPECT_EQ(archive.Asked(), c.asked);
    }
}

// The accept loop answers what needs no read, byte for byte as a connection
// thread would, and leaves every read of the archive to a connection thread.
TEST_F(WebServerTest, WhatNeedsNoReadIsAnsweredAtOnceAsAThreadWould) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    std::vector<std::string> inMemoryAsked;
    server.SetReadyEntrySource([&](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
        inMemoryAsked.push_back(path);
        if (path != "index.htm" && path != "bin.dat") return nullptr;
        const std::string& bytes = archive.entries[path];
        return std::make_shared<const std::vector<char>>(bytes.begin(), bytes.end());
    });
    const auto whole = [](const CSocketServer::Reply& reply) {
        std::string bytes = reply.head;
        if (reply.body) bytes.append(reply.body->begin(), reply.body->end());
        return bytes;
    };
    struct Case {
        std::string request;
        bool atOnce;
        std::vector<std::string> inMemoryAsked;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true, {"index.htm"}},
        {"GET /bin.dat HTTP/1.0\r\n\r\n", true, {"bin.dat"}},
        {"GET /index.htm HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n", true, {"index.htm"}},
        // Not in memory: a connection thread reads it, or finds it missing.
        {"GET /book/ HTTP/1.1\r\n\r\n", false, {"book/index.htm"}},
        {"GET /missing.htm HTTP/1.1\r\n\r\n", false, {"missing.htm"}},
        // Refused without a look.
        {"GET /index.htm%00.gif HTTP/1.1\r\n\r\n", true, {}},
        {"GET /index.htm HTTP/1.1\r\nHost: attacker.example:0\r\n\r\n", true, {}},
        {"POST /index.htm HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, {}},
        // Answered with nothing: left to the thread, which reports it.
        {"GET /x\r\n\r\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        archive.Forget();
        inMemoryAsked.clear();
        CSocketServer::Reply atOnce;
        EXPECT_EQ(server.BuildReplyAtOnce(c.request, &atOnce), c.atOnce);
        EXPECT_TRUE(archive.Asked().empty()) << "the archive was read at once";
        EXPECT_EQ(inMemoryAsked, c.inMemoryAsked);
        std::string read;
        const bool answered = server.ParseRequest(c.request, &read);
        if (c.atOnce) {
            EXPECT_TRUE(answered);
            EXPECT_EQ(whole(atOnce), read);
        }
    }
    // Without an entry source, what is in memory is not served either.
    server.SetEntrySource({});
    CSocketServer::Reply reply;
    ASSERT_TRUE(server.BuildReplyAtOnce("GET /index.htm HTTP/1.0\r\n\r\n", &reply));
    EXPECT_EQ(whole(reply), kNotFound);
}

TEST_F(WebServerTest, WithoutAnEntrySourceEverythingIsNotFound) {
    CWebServer bare;
    bare.SetDateSource([] { return kSunday; });
    std::string reply;
    ASSERT_TRUE(bare.ParseRequest("GET /index.htm HTTP/1.0\r\n\r\n", &reply));
    EXPECT_EQ(reply, kNotFound);
}

// Plain text declares no character set, and the engine reads an undeclared one
// in windows-1252: UTF-8 text is said to be UTF-8; GBK text is left to the
// engine's guess (which reads it right), and so is every other type.
TEST_F(WebServerTest, Utf8PlainTextIsDeclaredUtf8) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    const std::string utf8 = "\xe8\xbf\x99\xe6\x98\xaf\xe4\xb8\x80\xe4\xb8\xaa\xe8\xaf\xb4\xe6\x98\x8e\n";  // 这是一个说明
    const std::string gbk = "\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xcb\xb5\xc3\xf7\n";                              // the same in GBK
    struct Case {
        std::string path;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"utf8.txt", utf8, "text/plain; charset=utf-8"},
        {"READ.TXT", "ok: " + utf8, "text/plain; charset=utf-8"},
        {"src/main.cpp", "// " + utf8, "text/plain; charset=utf-8"},
        {"bom.txt", "\xef\xbb\xbf" "ascii after the mark", "text/plain; charset=utf-8"},
        {"gbk.txt", gbk, "text/plain"},
        {"ascii.txt", "plain ASCII\r\n", "text/plain"},
        // A truncated sequence at the end is not UTF-8.
        {"cut.txt", utf8.substr(0, 2), "text/plain"},
        {"page.htm", "<meta charset='utf-8'>" + utf8, "text/html"},
        {"style.css", "/* " + utf8 + " */", "text/css"},
        {"notes", utf8, "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        archive.entries[c.path] = c.body;
        std::string reply;
        ASSERT_TRUE(server.ParseRequest("GET /" + c.path + " HTTP/1.1\r\n\r\n", &reply));
        EXPECT_EQ(reply, Found(c.type, c.body));
    }
}

TEST(WebServerRequest, WholeOnceTheHeaderHasEnded) {
    CWebServer server;
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"\r", false},
        {"\r\n", false},
        {"\r\n\r", false},
        {"\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nHost: 127.0.0.1:50000\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\nbody", true},
        {"GET / HTTP/1.0\n\n", true},
        {"GET / HTTP/1.0\nHost: 127.0.0.1:50000\n\nmore", true},
        {"GET / HTTP/1.0\r\n", false},
        {"GET / HTTP/1.0\r\nHost: x\r\n", false},
        {"GET / HTTP/1.0\r\n\r", false},
        {"GET / HTTP/1.0\r\r\n", false},
    };
    for (const auto& [request, whole] : cases) EXPECT_EQ(server.IsRequestComplete(request), whole) << request;
}

TEST_F(WebServerTest, WhatFollowsTheHeaderIsNotRead) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    const std::pair<std::string, std::string> cases[] = {
        {"GET /index.htm HTTP/1.0\r\n\r\nX", Found("text/html", "<p>home</p>")},
        {"GET /index.htm HTTP/1.0\n\n", Found("text/html", "<p>home</p>")},
        // A second blank in what follows does not become part of the path.
        {"GET /index.htm\r\n\r\nbody text", ""},
        {"GET /index.htm HTTP/1.1\r\n\r\nHost: evil.example\r\n\r\n", Found("text/html", "<p>home</p>")},
        {"POST /index.htm HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", kNotImplemented},
    };
    for (const auto& [request, expected] : cases) {
        std::string reply;
        EXPECT_EQ(server.ParseRequest(request, &reply), !expected.empty()) << request;
        EXPECT_EQ(reply, expected) << request;
    }
}

TEST_F(WebServerTest, ARequestWithMoreAfterItsHeaderIsAnsweredAtOnce) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    const int port = server.GetPort();
    const std::pair<std::string, std::string> cases[] = {
        {"GET / HTTP/1.0\r\n\r\nX", Found("text/html", "<p>home</p>")},
        {"GET / HTTP/1.0\n\n", Found("text/html", "<p>home</p>")},
        {"POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello", kNotImplemented},
    };
    for (const auto& [request, expected] : cases) {
        const auto start = std::chrono::steady_clock::now();
        auto result = loopback::Fetch(port, request, std::chrono::milliseconds(5000));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << request;
        EXPECT_TRUE(result.closed) << request;
        EXPECT_EQ(result.bytes, expected) << request;
    }
    EXPECT_TRUE(server.Shutdown());
}

TEST(WebServerRequest, DateIsEnglishUtc) {
    EXPECT_EQ(webserver::FormatHttpDate(kSunday), kDate);
    EXPECT_EQ(webserver::FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(webserver::FormatHttpDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    EXPECT_EQ(webserver::FormatHttpDate(1735689599), "Tue, 31 Dec 2024 23:59:59 GMT");
}

TEST(WebServerRequest, HostMustNameThisServer) {
    const int port = 50123;
    const std::pair<std::string, bool> cases[] = {
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:50123\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nhost:localhost:50123\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nUser-Agent: x\r\nHOST:  LocalHost:50123 \r\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:50124\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: rebound.example:50123\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: localhost.rebound.example:50123\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:501234\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: \r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:50123\r\nHost: evil.example\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:50123\r\nHost: 127.0.0.1:50123\r\n\r\n", false},
        // Only the header lines count, not a text after the empty line.
        {"GET / HTTP/1.1\r\n\r\nHost: evil.example\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nX-Host: evil.example\r\n\r\n", true},
    };
    for (const auto& [request, allowed] : cases) EXPECT_EQ(webserver::IsHostAllowed(request, port), allowed) << request;
}

TEST(WebServerRequest, PathsThatCannotNameAnEntryAreRefused) {
    std::string escapedLongest;
    for (std::size_t i = 0; i < kMaxEntryNameLength; ++i) escapedLongest += "%41";
    const std::pair<std::string, bool> cases[] = {
        {"index.htm", true},
        {"a%0b.htm", true},
        {"%e4%b8%ad.htm", true},
        {"a%00b.htm", false},
        {"a\0b.htm"s, false},
        {"/a%00", false},
        {"x.htm?%00", true},  // the query is not part of the name
        {escapedLongest, true},
        {escapedLongest + "A", false},
        {escapedLongest + "?more", true},
    };
    for (const auto& [path, servable] : cases) {
        EXPECT_EQ(webserver::IsServableRequestPath(path), servable) << path.substr(0, 40);
    }
}

TEST_F(WebServerTest, OnLoopbackHostAndMethodAreChecked) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    const int port = server.GetPort();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    auto served = loopback::Fetch(port, "GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_TRUE(served.closed);
    EXPECT_EQ(served.bytes, Found("text/html", "<p>home</p>"));

    archive.Forget();
    auto rebound = loopback::Fetch(port, "GET /index.htm HTTP/1.1\r\nHost: attacker.example:" + std::to_string(port) +
                                             "\r\n\r\n");
    EXPECT_EQ(rebound.bytes, kNotFound);
    auto posted = loopback::Fetch(port, "POST /index.htm HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(posted.bytes, kNotImplemented);
    EXPECT_TRUE(archive.Asked().empty());
    EXPECT_TRUE(server.Shutdown());
}

TEST_F(WebServerTest, StartRefusesWhileRunningAndKeepsItsDocument) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    const int port = server.GetPort();
    EXPECT_FALSE(server.Start("other.htm", 0, 10000));
    EXPECT_TRUE(server.IsRunning());
    EXPECT_EQ(server.GetPort(), port);
    EXPECT_EQ(loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n").bytes, Found("text/html", "<p>home</p>"));
    EXPECT_TRUE(server.Shutdown());
    EXPECT_FALSE(server.IsRunning());
    EXPECT_FALSE(server.Shutdown());

    // Started again, the new document is used.
    ASSERT_TRUE(server.Start("book/index.htm", 0, 10000));
    EXPECT_EQ(loopback::Fetch(server.GetPort(), "GET / HTTP/1.0\r\n\r\n").bytes, Found("text/html", "<p>book</p>"));
    server.Shutdown();
}

// Many readers of one archive at once, as the engine's requests for a page's
// parts come: every reply byte for byte, whatever the entry's method.
enum class ArchiveWiring { Reads, CacheAsTheReaderWiresIt };

class WebServerArchive : public ::testing::TestWithParam<ArchiveWiring> {};

INSTANTIATE_TEST_SUITE_P(WebServer, WebServerArchive,
                         ::testing::Values(ArchiveWiring::Reads, ArchiveWiring::CacheAsTheReaderWiresIt),
                         [](const ::testing::TestParamInfo<ArchiveWiring>& info) {
                             return info.param == ArchiveWiring::Reads ? "Reads" : "Cache";
                         });

TEST_P(WebServerArchive, SixtyFourClientsOfOneArchiveGetExactEntries) {
    archive_test::ResetArchiveState();
    TempDir dir;
    std::string deflated, stored, locked;
    for (int i = 0; i < 4000; ++i) deflated += "<p>line " + std::to_string(i * 7919 % 1000) + "</p>\n";
    for (int i = 0; i < 30000; ++i) stored += static_cast<char>((i * 2654435761u) >> 24);
    locked = "<p>locked</p>" + deflated.substr(0, 5000);
    const std::string path = dir.File("book.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("a"), path, "-9", {{"deflated.htm", deflated}}));
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("b"), path, "-0", {{"stored.bin", stored}}));
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("c"), path, "-9 -P secret", {{"locked.htm", locked}}));
    archive_test::SetPasswords({"wrong", "secret"});

    CArchiveSession session;
    session.Open(path);
    CWebServer server;
    if (GetParam() == ArchiveWiring::Reads) {
        server.SetEntrySource([&](const std::string& requestPath) { return session.ExtractByUrlPath(requestPath); });
    } else {
        server.SetSharedEntrySource(
            [&](const std::string& requestPath) { return session.ExtractSharedByUrlPath(requestPath); });
        server.SetReadyEntrySource(
            [&](const std::string& requestPath) { return session.FindSharedByUrlPath(requestPath); });
    }
    ASSERT_TRUE(server.Start("deflated.htm", 0, 10000));
    const int port = server.GetPort();

    const std::pair<std::string, std::string> entries[] = {
        {"deflated.htm", deflated}, {"stored.bin", stored}, {"locked.htm", locked}};
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 64; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < 15; ++r) {
                const auto& [name, content] = entries[(c + r) % 3];
                const auto result = loopback::Fetch(port, "GET /" + name + " HTTP/1.0\r\n\r\n");
                const std::size_t end = result.bytes.find("\r\n\r\n");
                const bool exact = result.closed && end != std::string::npos &&
                                   result.bytes.compare(end + 4, std::string::npos, content) == 0 &&
                                   result.bytes.find("Content-Length: " + std::to_string(content.size()) + "\r\n") <
                                       end;
                if (!exact) ++wrong;
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(server.Shutdown());
}

}  // namespace
