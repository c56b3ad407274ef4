/*
 * Checks the book web server's replies byte for byte, both built directly from a request string
 * and fetched over a loopback connection. A request passes the method, host and path checks, is
 * turned into an entry name, and is looked up through a source function that the test supplies;
 * the bytes found then decide the type, the character set and the range sent. Most fixture tests
 * start the server and shut it down again at once, because the default document is set by Start
 * and stays for direct calls to ParseRequest. The clock is fixed and the home-page names are
 * global, so SetUp sets both before any request.
 */
#include "webserver/WebServer.h"

#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "archive/ListFiles.h"

#include "support/ArchiveTestSupport.h"
#include "support/LoopbackClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The fixed clock and its text form are one instant and must change together; the expected replies
// contain the text, while the server formats the number.
constexpr std::time_t kSunday = 1339315509;  // Sun, 10 Jun 2012 08:05:09 GMT
const std::string kDate = "Sun, 10 Jun 2012 08:05:09 GMT";

// Entries by request path; remembers what was asked.
class FakeArchive {
public:
    // Changed without the lock, so a test fills it only while no request is being answered.
    std::map<std::string, std::string> entries;

    // The function returned holds a pointer to this object, so the archive must outlive the server
    // using it. Connection threads may call it at the same time, hence the lock. The path is noted
    // before the lookup, so a path that finds nothing is recorded too; nullopt is what becomes a
    // 404 reply.
    CWebServer::EntrySource Source() {
        return [this](const std::string& path) -> std::optional<std::vector<char>> {
            std::lock_guard lock(m_mutex);
            m_asked.push_back(path);
            auto it = entries.find(path);
            if (it == entries.end()) return std::nullopt;
            return std::vector<char>(it->second.begin(), it->second.end());
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while a connection thread
    // adds further paths.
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
    // The comparison is exact, so the order of the headers and the absent blank after the colon in
    // the last three count. The status line says HTTP/1.0 even when the request said HTTP/1.1.
    // Content-Length counts bytes, including NULs within the body.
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

// A part of an entry of `size` bytes, from `first` on.
std::string Partial(const std::string& type, const std::string& part, std::size_t first, std::size_t size) {
    // Content-Range names the last byte, not the one after it: 100 bytes from 100 on give "bytes
    // 100-199". The part must not be empty, because with first 0 the subtraction would wrap
    // around. Content-Length is the size of the part, while the number after the slash is that of
    // the whole entry.
    return "HTTP/1.0 206 Partial Content\r\n"
           "Date: " + kDate + "\r\n"
           "Server: TomelarkWebServer/0.1b\r\n"
           "Accept-Ranges: bytes\r\n"
           "Content-Length: " + std::to_string(part.size()) + "\r\n"
           "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(first + part.size() - 1) + "/" +
           std::to_string(size) + "\r\n"
           "Connection: close\r\n"
           "Content-Type: " + type + "\r\n"
           "Pragma:No-cache\r\n"
           "Cache-Control:no-cache\r\n"
           "Expires:0\r\n"
           "\r\n" + part;
}

// Error replies have their own header order and carry neither Accept-Ranges nor the cache headers.
// The body repeats the status line's code and text, which makes 25 bytes; the star stands where a
// served range would be, followed by the entry's real size.
std::string RangeNotSatisfiable(std::size_t size) {
    return "HTTP/1.0 416 Range Not Satisfiable\r\n"
           "Content-Length: 25\r\n"
           "Content-Type: text/html\r\n"
           "Content-Range: bytes */" + std::to_string(size) + "\r\n"
           "Date: Sun, 10 Jun 2012 08:05:09 GMT\r\n"
           "Server: TomelarkWebServer/0.1b\r\n"
           "\r\n"
           "416 Range Not Satisfiable";
}

// Refused requests and entries not found share this one reply, so a test tells them apart by
// whether the archive was asked. The body is 22 bytes long.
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
        // Keys are the paths as the server asks for them: no leading slash, escapes left as they
        // are and the query included. Bodies with a NUL need the s suffix, since a string built
        // from a plain literal ends at the first NUL, and "a\0b" would shrink to "a".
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
        // A folder request tries home-page names combined with page extensions, so both lists must
        // be filled before the first request. The names are copied from the defaults because a
        // test may replace them.
        BuildExtensionLists();
        g_homePageNames.assign(std::begin(kDefaultHomePageNames), std::end(kDefaultHomePageNames));
    }
    // The list is global to the test program, so names left here would reach tests that do not use
    // this fixture.
    void TearDown() override { g_homePageNames.clear(); }

    // The request for a path, answered without a connection.
    std::string Answer(const std::string& request) {
        // EXPECT is used because ASSERT needs a function returning void. If no answer is given,
        // the failure is noted and the reply is returned as it stands.
        std::string reply;
        EXPECT_TRUE(server.ParseRequest(request, &reply)) << request;
        return reply;
    }

    // Members are destroyed in reverse order, so the server goes before the archive that its
    // source points to.
    FakeArchive archive;
    // Has to be declared before the server, whose initializer writes the type table into this
    // directory.
    TempDir dir;
    // A system table of its own, so that what the machine's says does not matter.
    CWebServer server{dir.Write("mime.types", "text/javascript js mjs\nfont/woff2 woff2\ntext/x-python py\n")};
};

TEST_F(WebServerTest, RepliesByteForByte) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();  // the default document stays for the direct calls below

    // answered is the result expected from ParseRequest, and asked lists the paths that must reach
    // the archive, in order. An empty list means that the request was settled without a lookup.
    struct Case {
        std::string request;
        bool answered;
        std::string reply;
        std::vector<std::string> asked;
    };
    // A name of exactly kMaxEntryNameLength characters is still served; the case that adds one
    // more "n" is refused before the archive is asked.
    const std::string longName(kMaxEntryNameLength, 'n');
    // The 400 characters stand after the question mark, so only the eight of "page.htm" count
    // towards the name's length, yet the archive is asked for the whole string.
    const std::string longQuery = "page.htm?" + std::string(400, 'q');
    const std::vector<Case> cases = {
        {"GET / HTTP/1.1\r\n\r\n", true, Found("text/html", "<p>home</p>"), {"index.htm"}},
        {"GET /book/ HTTP/1.1\r\n\r\n", true, Found("text/html", "<p>book</p>"), {"book/index.htm"}},
        {"GET /Images/Cover.GIF HTTP/1.1\r\n\r\n", true, Found("image/gif", "GIF89a\x01\x00"s), {"Images/Cover.GIF"}},
        {"GET /page.htm?x=1 HTTP/1.1\r\n\r\n", true, Found("text/html", "query kept"), {"page.htm?x=1"}},
        {"GET /cover.png HTTP/1.1\r\n\r\n", true, Found("image/png", "\x89PNG\r\n\x1a\n\0\0"s), {"cover.png"}},
        {"GET /notes HTTP/1.0\r\n\r\n", true, Found("text/plain", "plain"), {"notes"}},
        {"GET /%41.htm HTTP/1.0\r\n\r\n", true, Found("text/html", "still escaped"), {"%41.htm"}},
        {"GET /empty.txt HTTP/1.0\r\n\r\n", true, Found("text/plain", ""), {"empty.txt"}},
        {"GET /bin.dat HTTP/1.0\r\n\r\n", true, Found("application/octet-stream", "a\0b\r\n\r\nc\xff"s), {"bin.dat"}},
        // The first character of the target goes, whatever it is.
        {"GET xindex.htm HTTP/1.0\r\n\r\n", true, Found("text/html", "<p>home</p>"), {"index.htm"}},
        {"GET /" + longName + " HTTP/1.0\r\n\r\n", true, Found("text/plain", "longest name"), {longName}},
        {"GET /" + longQuery + " HTTP/1.0\r\n\r\n", true, Found("text/html", "long query"), {longQuery}},
        // A conditional request gets everything.
        {"GET /index.htm HTTP/1.1\r\nIf-Modified-Since: " + kDate + "\r\n\r\n", true,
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
        // Text already in the string must be replaced, not added to; otherwise the comparison
        // below would find "left over" in front of the status line.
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
    // The folder has two possible pages: index.htm, tried first, is only in the archive, and
    // start.htm is only in memory. Serving the one in memory would depend on what happened to be
    // cached and not on the order of the names.
    archive.entries["cached/index.htm"] = "read from the archive";
    archive.entries["cached/start.htm"] = "in memory";
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    std::vector<std::string> inMemoryAsked;
    // Null means "not in memory", which does not mean that the entry does not exist, so the server
    // may not answer 404 from it. It hands the request to a connection thread instead.
    server.SetReadyEntrySource([&](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
        inMemoryAsked.push_back(path);
        if (path != "index.htm" && path != "bin.dat" && path != "cached/start.htm") return nullptr;
        const std::string& bytes = archive.entries[path];
        return std::make_shared<const std::vector<char>>(bytes.begin(), bytes.end());
    });
    // A reply made at once keeps its head and its body apart, so the two are joined before being
    // compared with the single string from ParseRequest.
    const auto whole = [](const CSocketServer::Reply& reply) {
        std::string bytes = reply.head;
        bytes += reply.Body();
        return bytes;
    };
    // atOnce is the result expected from BuildReplyAtOnce. For a folder, inMemoryAsked holds just
    // the first page name: one miss ends the look in memory.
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
        // A later page of a folder in memory does not stand in for an earlier one
        // that may be in the archive.
        {"GET /cached/ HTTP/1.1\r\n\r\n", false, {"cached/index.htm"}},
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
        // The checks on both records must come before ParseRequest below, which is allowed to read
        // the archive and would add its own path to the record.
        EXPECT_EQ(server.BuildReplyAtOnce(c.request, &atOnce), c.atOnce);
        EXPECT_TRUE(archive.Asked().empty()) << "the archive was read at once";
        EXPECT_EQ(inMemoryAsked, c.inMemoryAsked);
        std::string read;
        // The reply of the ordinary route serves as the measure: whatever is answered at once has
        // to equal it byte for byte.
        const bool answered = server.ParseRequest(c.request, &read);
        if (c.atOnce) {
            EXPECT_TRUE(answered);
            EXPECT_EQ(whole(atOnce), read);
        }
    }
    EXPECT_EQ(Answer("GET /cached/ HTTP/1.1\r\n\r\n"), Found("text/html", "read from the archive"));
    // Without an entry source, what is in memory is not served either.
    server.SetEntrySource({});
    CSocketServer::Reply reply;
    // The answer still comes at once, but as a 404, although the in-memory source does hold
    // index.htm.
    ASSERT_TRUE(server.BuildReplyAtOnce("GET /index.htm HTTP/1.0\r\n\r\n", &reply));
    EXPECT_EQ(whole(reply), kNotFound);
}

TEST_F(WebServerTest, WithoutAnEntrySourceEverythingIsNotFound) {
    // A server without the fixture's setup, with just a date source so that the Date header
    // matches the expected text. A server lacking a source still answers; it does not leave the
    // request without a reply.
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
    // The name chooses the type and the body decides on the character set. ASCII alone gets none,
    // while the three-byte mark is enough even before ASCII text. "cut.txt" holds two bytes of a
    // three-byte character. CSS is left undeclared, and run.py is typed by the table the fixture
    // wrote. The mark's literal is split because "a" is a hex digit and would otherwise be read
    // into the last escape.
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
        {"notes", utf8, "text/plain; charset=utf-8"},
        {"run.py", "# " + utf8, "text/x-python; charset=utf-8"},
        {"gbk.py", "# " + gbk, "text/x-python"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        archive.entries[c.path] = c.body;
        std::string reply;
        ASSERT_TRUE(server.ParseRequest("GET /" + c.path + " HTTP/1.1\r\n\r\n", &reply));
        EXPECT_EQ(reply, Found(c.type, c.body));
    }
}

// The type is that of the bytes served now: an entry read anew (another book
// opened, the file replaced) whose block takes the place of the one typed before
// is typed by its own bytes; the same block is typed once.
TEST_F(WebServerTest, TheTypeIsThatOfTheBytesServedNow) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    const std::string utf8 = "\xe8\xbf\x99\xe6\x98\xaf\n";  // 这是
    const std::string ascii = "plain.\n";                       // as many bytes
    // Both texts take seven bytes. Equal sizes make it likely that a new block gets the address of
    // the one just freed, so a type remembered by address and size alone would show up as a wrong
    // reply.
    ASSERT_EQ(utf8.size(), ascii.size());
    std::string current;
    std::shared_ptr<const std::vector<char>> kept;
    bool keep = false;
    // While keep is false, the caller holds the only reference and the block is freed once it lets
    // go. With keep set, the first call stores a block and the later ones return that same block.
    server.SetSharedEntrySource([&](const std::string&) -> std::shared_ptr<const std::vector<char>> {
        if (keep && kept) return kept;
        // A fresh block each time, freed after its reply: the allocator hands
        // its place to the next one.
        kept = keep ? std::make_shared<const std::vector<char>>(current.begin(), current.end()) : nullptr;
        return kept ? kept : std::make_shared<const std::vector<char>>(current.begin(), current.end());
    });
    // Even requests serve the UTF-8 text and odd ones the ASCII text, so a type carried over from
    // the request before would be wrong at every step.
    for (int i = 0; i < 20; ++i) {
        const bool isUtf8 = i % 2 == 0;
        current = isUtf8 ? utf8 : ascii;
        std::string reply;
        ASSERT_TRUE(server.ParseRequest("GET /notes.txt HTTP/1.1\r\n\r\n", &reply));
        EXPECT_EQ(reply, Found(isUtf8 ? "text/plain; charset=utf-8" : "text/plain", current)) << "request " << i;
    }
    // One block kept (as the cache keeps it) keeps its type under another name's type too.
    keep = true;
    current = utf8;
    // The order matters: the block is first typed as UTF-8 text, then asked for under a CSS name,
    // which must not take over the character set, and then as text again, which must not have lost
    // it.
    for (const auto& [path, type] : {std::pair<std::string, std::string>{"notes.txt", "text/plain; charset=utf-8"},
                                     {"notes.css", "text/css"},
                                     {"notes.txt", "text/plain; charset=utf-8"}}) {
        std::string reply;
        ASSERT_TRUE(server.ParseRequest("GET /" + path + " HTTP/1.1\r\n\r\n", &reply));
        EXPECT_EQ(reply, Found(type, utf8)) << path;
    }
}

// The type comes from the entry's name as the archive looks it up: a version
// query or a fragment is no part of the extension, and escapes are decoded.
// A name that no table types is typed by its first bytes.
TEST_F(WebServerTest, TypeComesFromTheEntryNameAndElseFromItsBytes) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    struct Case {
        std::string target;
        std::string body;
        std::string type;
    };
    // The query in "logo.htm?q=logo.png" would suggest an image, but the name before it ends in
    // .htm. "x%2Ec" decodes to "x.c" for typing, while the archive is still asked for the escaped
    // form. Among the untyped names, an address in angle brackets does not turn README into a
    // page, whereas a doctype after a leading newline does so for "saved", and control bytes give
    // the binary type.
    const Case cases[] = {
        {"_static/pydoctheme.css?2022.1", "body{}", "text/css"},
        {"style.css?v=3", "p{}", "text/css"},
        {"search.html?q=Python.h", "<p>s</p>", "text/html"},
        {"logo.htm?q=logo.png", "<p>l</p>", "text/html"},
        {"pic.svg?v=2", "<svg/>", "image/svg+xml"},
        {"a.gif#frame", "GIF89a", "image/gif"},
        {"%E5%9B%BE.GIF?x.css", "GIF89a", "image/gif"},
        {"x%2Ec", "int x;", "text/plain"},
        // The system's table after the built-in one.
        {"app.mjs?v=1", "export {}", "text/javascript"},
        {"font.woff2", "wOF2\0\1"s, "font/woff2"},
        // Untyped: as the engine types a local file.
        {"README", "See <http://example.org> for more.\n", "text/plain"},
        {"debian/copyright?x.gif", "Files: *\nCopyright: 2023\n", "text/plain"},
        {"saved", "\n<!DOCTYPE html>\n<title>t</title>", "text/html"},
        {"blob.unknownext", "\x01\x02\x03"s, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The map is replaced as a whole, so a reply can only come from the target being tested.
        archive.entries = {{c.target, c.body}};
        EXPECT_EQ(Answer("GET /" + c.target + " HTTP/1.1\r\n\r\n"), Found(c.type, c.body));
    }
}

// A page declares its character set or is read in windows-1252 from a server:
// an undeclared page in UTF-8 is said to be UTF-8, every other page is left as it
// stands (a GBK page the engine guesses right).
TEST_F(WebServerTest, UndeclaredUtf8PagesAreDeclaredUtf8) {
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    const std::string title = "\xe4\xb9\xa6\xe9\xa6\x96\xe9\xa1\xb5";  // 书首页
    const std::string gbkTitle = "\xca\xe9\xca\xd7\xd2\xb3";             // the same in GBK
    const std::string body = "<title>" + title + "</title><p>" + title + "</p>";
    // Puts the declaration in "late.htm" at byte 1106, six for "<html>" and 1100 blanks, which is
    // beyond the stretch searched for one. The page therefore counts as undeclared, even though it
    // names gbk further on.
    const std::string padding(1100, ' ');
    struct Case {
        std::string path;
        std::string body;
        std::string type;
    };
    // A meta tag without a character set, as in "viewport.htm", is no declaration. A declaration
    // in any letter case or a leading mark keeps the type bare, unlike plain text, where the mark
    // adds the character set. "cut.htm" is valid up to its last two bytes, so the check for UTF-8
    // has to reach the end of the page.
    const Case cases[] = {
        {"index.html", "<html><head>" + body, "text/html; charset=utf-8"},
        {"viewport.htm", "<meta name='viewport' content='width=device-width'>" + body, "text/html; charset=utf-8"},
        {"late.htm", "<html>" + padding + "<meta charset='gbk'>" + body, "text/html; charset=utf-8"},
        {"saved", "<html><head>" + body, "text/html; charset=utf-8"},
        {"meta.htm", "<META CharSet=\"utf-8\">" + body, "text/html"},
        {"equiv.htm", "<meta http-equiv='Content-Type' content='text/html; charset=gb2312'>" + body, "text/html"},
        {"bom.htm", "\xef\xbb\xbf" + body, "text/html"},
        {"gbk.htm", "<title>" + gbkTitle + "</title>", "text/html"},
        {"ascii.htm", "<title>Book</title>", "text/html"},
        {"cut.htm", body + title.substr(0, 2), "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        archive.entries = {{c.path, c.body}};
        EXPECT_EQ(Answer("GET /" + c.path + " HTTP/1.1\r\n\r\n"), Found(c.type, c.body));
    }
}

// A folder is answered with its default document, else with the first of its
// home-page names with a page extension, in the order the book's home page is
// chosen by; a query stays with the page asked for.
TEST_F(WebServerTest, AFolderIsAnsweredWithItsPage) {
    // "both" holds the default document next to another home page, and the default document wins.
    // In "named" the order of the names decides, with default before contents. The page in
    // "search" exists only with its query, so it is found only if the query is added to the page
    // names tried.
    archive.entries = {
        {"index.htm", "root"},
        {"sub/index.html", "sub"},
        {"html/library/index.html", "library"},
        {"both/start.html", "start"},
        {"both/index.htm", "default document"},
        {"named/contents.shtml", "contents"},
        {"named/default.htm", "default"},
        {"search/index.html?q=1", "queried"},
        {"empty/other.htm", "not a home page"},
    };
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    server.Shutdown();
    const std::pair<std::string, std::string> cases[] = {
        {"/", "root"},
        {"/sub/", "sub"},
        {"/html/library/", "library"},
        {"/both/", "default document"},
        {"/named/", "default"},
        {"/search/?q=1", "queried"},
    };
    for (const auto& [target, body] : cases) {
        EXPECT_EQ(Answer("GET " + target + " HTTP/1.1\r\n\r\n"), Found("text/html", body)) << target;
    }

    // Drops the paths noted for the folders above, so that the list below holds the tries for the
    // empty folder alone.
    archive.Forget();
    EXPECT_EQ(Answer("GET /empty/ HTTP/1.1\r\n\r\n"), kNotFound);
    const std::vector<std::string> asked = archive.Asked();
    ASSERT_FALSE(asked.empty());
    // The default document is tried first; after it the first home-page name goes through its
    // extensions before the next name has its turn.
    EXPECT_EQ(asked.front(), "empty/index.htm");
    EXPECT_EQ(asked[1], "empty/start.htm");
    EXPECT_EQ(asked[2], "empty/start.html");
    EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).size(), asked.size()) << "a page asked twice";
    // One try for the default document plus one for each pair of name and extension, less one
    // because index.htm is itself such a pair and is not asked for again. Two names with seven
    // extensions would give 1 + 14 - 1 = 14.
    EXPECT_EQ(asked.size(), 1 + std::size(kDefaultHomePageNames) * g_pageExtensions.size() - 1);
    // A folder's name is no folder page.
    EXPECT_EQ(Answer("GET /sub HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST(WebServerRequest, FolderPagesFollowTheHomePageNames) {
    // There is no fixture here, so the test fills the extension list and sets the names itself,
    // and clears the names again before comparing.
    BuildExtensionLists();
    g_homePageNames = {"cover", "index"};
    const std::vector<std::string> pages = webserver::FolderPageNames("index.htm");
    g_homePageNames.clear();
    // The default document leads and is then left out of the "index" group, which goes on with
    // index.html. Seven extensions for two names make 14 entries without a repeat.
    const std::vector<std::string> expected = {
        "index.htm",   "cover.htm",  "cover.html", "cover.shtml", "cover.mht", "cover.asp",  "cover.aspx",
        "cover.jsp",   "index.html", "index.shtml", "index.mht",  "index.asp", "index.aspx", "index.jsp"};
    EXPECT_EQ(pages, expected);
}

TEST(WebServerRequest, OneByteRangeIsChosen) {
    using R = webserver::ByteRange;
    struct Case {
        std::string headers;
        std::size_t size;
        R::Kind kind;
        std::size_t first;
        std::size_t last;
    };
    // Positions count from 0 and include the last byte. Of 10 bytes, "-3" means the last three, 7
    // to 9, and "-30" is cut down to the whole entry as a part. A number too large for the type is
    // cut to 9 as an end, but as a start it lies past the entry and cannot be satisfied. An empty
    // entry has no satisfiable range. Malformed, reversed, repeated or multiple ranges are
    // ignored, and so is a range that comes with If-Range.
    const Case cases[] = {
        {"Range: bytes=0-1", 10, R::kPart, 0, 1},
        {"range:BYTES=2-", 10, R::kPart, 2, 9},
        {"Range: bytes=-3", 10, R::kPart, 7, 9},
        {"Range: bytes=-30", 10, R::kPart, 0, 9},
        {"Range: bytes=4-400", 10, R::kPart, 4, 9},
        {"Range: bytes=9-9", 10, R::kPart, 9, 9},
        {"Range: bytes=0-99999999999999999999999", 10, R::kPart, 0, 9},
        {"Range: bytes=10-", 10, R::kUnsatisfiable, 0, 0},
        {"Range: bytes=99999999999999999999999-", 10, R::kUnsatisfiable, 0, 0},
        {"Range: bytes=-0", 10, R::kUnsatisfiable, 0, 0},
        {"Range: bytes=0-", 0, R::kUnsatisfiable, 0, 0},
        {"Range: bytes=-5", 0, R::kUnsatisfiable, 0, 0},
        // Everything else gets the whole entry.
        {"", 10, R::kWhole, 0, 0},
        {"Range: bytes=0-1,4-5", 10, R::kWhole, 0, 0},
        {"Range: bytes=0-1\r\nRange: bytes=2-3", 10, R::kWhole, 0, 0},
        {"Range: items=0-1", 10, R::kWhole, 0, 0},
        {"Range: bytes=3-2", 10, R::kWhole, 0, 0},
        {"Range: bytes=-", 10, R::kWhole, 0, 0},
        {"Range: bytes=a-b", 10, R::kWhole, 0, 0},
        {"Range: bytes=+1-2", 10, R::kWhole, 0, 0},
        {"Range: bytes = 1-2", 10, R::kWhole, 0, 0},
        {"Range: bytes=1 - 2", 10, R::kWhole, 0, 0},
        {"Range: bytes=0-1\r\nIf-Range: Sun, 10 Jun 2012 08:05:09 GMT", 10, R::kWhole, 0, 0},
        {"X-Range: bytes=0-1", 10, R::kWhole, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers + " of " + std::to_string(c.size));
        const std::string request = "GET /v.webm HTTP/1.1\r\n" + (c.headers.empty() ? "" : c.headers + "\r\n") + "\r\n";
        const R range = webserver::ChooseByteRange(request, c.size);
        EXPECT_EQ(range.kind, c.kind);
        // The positions carry meaning for a part only; the zeros in the other rows are fillers and
        // are not compared.
        if (c.kind == R::kPart) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        }
    }
    // Only the header counts.
    EXPECT_EQ(webserver::ChooseByteRange("GET / HTTP/1.1\r\n\r\nRange: bytes=0-1\r\n\r\n", 10).kind, R::kWhole);
}

// A media element seeks by asking for ranges: each is answered with its bytes
// and its place, on the connection as in the reply built.
TEST_F(WebServerTest, RangesAreServedAsPartsOfTheEntry) {
    std::string video;
    // Multiplying in unsigned arithmetic wraps in a defined way, and the top eight bits give bytes
    // that vary without a simple pattern. A part taken from the wrong offset then differs from the
    // expected one. The first byte is a NUL, so code that treats the entry as a C string fails as
    // well.
    for (int i = 0; i < 5000; ++i) video += static_cast<char>((i * 2654435761u) >> 24);
    archive.entries = {{"v.webm", video}, {"empty.txt", ""}};
    ASSERT_TRUE(server.Start("index.htm", 0, 10000));
    const int port = server.GetPort();
    const auto ask = [](const std::string& path, const std::string& range) {
        return "GET /" + path + " HTTP/1.1\r\nRange: " + range + "\r\n\r\n";
    };
    // "4990-9999" is cut to the last ten bytes, and "-1" gives byte 4999 alone. Position 5000 is
    // one past the end, hence 416 with the real size. Two ranges in one header get the whole entry
    // with status 200, and an entry that is not found stays a 404 whatever range was asked for.
    const std::pair<std::string, std::string> cases[] = {
        {ask("v.webm", "bytes=0-"), Partial("application/octet-stream", video, 0, video.size())},
        {ask("v.webm", "bytes=100-199"), Partial("application/octet-stream", video.substr(100, 100), 100, video.size())},
        {ask("v.webm", "bytes=4990-9999"), Partial("application/octet-stream", video.substr(4990), 4990, video.size())},
        {ask("v.webm", "bytes=-1"), Partial("application/octet-stream", video.substr(4999), 4999, video.size())},
        {ask("v.webm", "bytes=5000-"), RangeNotSatisfiable(5000)},
        {ask("empty.txt", "bytes=0-"), RangeNotSatisfiable(0)},
        {ask("v.webm", "bytes=0-1,5-6"), Found("application/octet-stream", video)},
        {ask("missing.webm", "bytes=0-"), kNotFound},
    };
    for (const auto& [request, expected] : cases) {
        SCOPED_TRACE(request);
        // Building the reply directly and fetching it over the connection must agree, which covers
        // the sending of head and body as well as their making.
        EXPECT_EQ(Answer(request), expected);
        const auto fetched = loopback::Fetch(port, request);
        EXPECT_TRUE(fetched.closed);
        EXPECT_EQ(fetched.bytes, expected);
    }
    // The same parts of entries in memory, which the accept loop sends out of their blocks.
    const auto kept = std::make_shared<const std::vector<char>>(video.begin(), video.end());
    // Set while the server is running, but after the fetches above have returned. Only v.webm is
    // in memory; the other paths get null here and take the way through the archive source as
    // before.
    server.SetReadyEntrySource([&](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
        return path == "v.webm" ? kept : nullptr;
    });
    for (const auto& [request, expected] : cases) {
        SCOPED_TRACE("in memory: " + request);
        const auto fetched = loopback::Fetch(port, request);
        EXPECT_TRUE(fetched.closed);
        EXPECT_EQ(fetched.bytes, expected);
    }
    EXPECT_TRUE(server.Shutdown());
}

TEST(WebServerRequest, WholeOnceTheHeaderHasEnded) {
    CWebServer server;
    // The header ends at an empty line, with either CR LF or a bare LF as the line break. A stray
    // "\r\r\n" is no empty line, and neither is a single break after the request line. Bytes
    // beyond the end do not make the request incomplete.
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
    // An empty expected reply stands for a request that is not answered. In the third row the only
    // second blank is in "body text", after the header, so the request line still lacks its end.
    // The Host line in the fourth row also comes too late to be checked.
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

// The server has to reply as soon as the header is whole. The surplus bytes must not make it wait
// for more, and leaving them unread must not cost the client any part of the reply.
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
        // The limit of 3000 ms lies below the 5000 ms given to Fetch, so a connection that is
        // closed only when that time runs out fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << request;
        EXPECT_TRUE(result.closed) << request;
        EXPECT_EQ(result.bytes, expected) << request;
    }
    EXPECT_TRUE(server.Shutdown());
}

TEST(WebServerRequest, DateIsEnglishUtc) {
    // The later values are the start of the epoch, the leap day of 2000, a century year that has
    // one, and the last second of 2024, where an offset from UTC would change the year.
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
    // Each "%41" is three characters that decode to a single "A". The limit applies to the decoded
    // name, so this path is accepted at three times the limit in raw length, and one more "A" is
    // too much.
    for (std::size_t i = 0; i < kMaxEntryNameLength; ++i) escapedLongest += "%41";
    // A NUL is refused both raw and as %00, while %0b is an ordinary escape. After the question
    // mark even %00 passes, since the name has ended there.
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
    // The port is known only after Start, because 0 lets the system choose a free one, so the
    // accepted Host line is put together here.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

    auto served = loopback::Fetch(port, "GET / HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_TRUE(served.closed);
    EXPECT_EQ(served.bytes, Found("text/html", "<p>home</p>"));

    // Forgets the page just served, so that the empty list checked below speaks for the two
    // refused requests alone.
    archive.Forget();
    // The port is right and only the name is foreign, so this refusal rests on the name.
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
    // The refused Start must leave the running server as it was: the same port, and "/" still
    // answered with index.htm instead of other.htm.
    EXPECT_FALSE(server.Start("other.htm", 0, 10000));
    EXPECT_TRUE(server.IsRunning());
    EXPECT_EQ(server.GetPort(), port);
    EXPECT_EQ(loopback::Fetch(port, "GET / HTTP/1.0\r\n\r\n").bytes, Found("text/html", "<p>home</p>"));
    EXPECT_TRUE(server.Shutdown());
    EXPECT_FALSE(server.IsRunning());
    // Shutdown reports whether it stopped anything, so a second call returns false.
    EXPECT_FALSE(server.Shutdown());

    // Started again, the new document is used.
    ASSERT_TRUE(server.Start("book/index.htm", 0, 10000));
    EXPECT_EQ(loopback::Fetch(server.GetPort(), "GET / HTTP/1.0\r\n\r\n").bytes, Found("text/html", "<p>book</p>"));
    server.Shutdown();
}

// Many readers of one archive at once, as the engine's requests for a page's
// parts come: every reply byte for byte, whatever the entry's method.
enum class ArchiveWiring { Reads, CacheAsTheReaderWiresIt };

// Runs the test once for each wiring, so reading entries anew and sharing them through the cache
// must give the same bytes.
class WebServerArchive : public ::testing::TestWithParam<ArchiveWiring> {};

INSTANTIATE_TEST_SUITE_P(WebServer, WebServerArchive,
                         ::testing::Values(ArchiveWiring::Reads, ArchiveWiring::CacheAsTheReaderWiresIt),
                         [](const ::testing::TestParamInfo<ArchiveWiring>& info) {
                             // The name becomes part of the test's name, where googletest allows
                             // only letters, digits and underscores.
                             return info.param == ArchiveWiring::Reads ? "Reads" : "Cache";
                         });

TEST_P(WebServerArchive, SixtyFourClientsOfOneArchiveGetExactEntries) {
    // The archive code keeps state outside the session, such as the passwords set below, so what
    // earlier tests left is cleared first.
    archive_test::ResetArchiveState();
    TempDir dir;
    std::string deflated, stored, locked;
    // Lines that repeat their markup compress well, while the changing numbers let a misplaced
    // block show. The stored entry below is made of scattered byte values instead.
    for (int i = 0; i < 4000; ++i) deflated += "<p>line " + std::to_string(i * 7919 % 1000) + "</p>\n";
    for (int i = 0; i < 30000; ++i) stored += static_cast<char>((i * 2654435761u) >> 24);
    locked = "<p>locked</p>" + deflated.substr(0, 5000);
    const std::string path = dir.File("book.zip");
    // Three calls on the same path build one archive with a compressed, a stored and an encrypted
    // entry, so that the clients use the three ways of reading side by side.
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("a"), path, "-9", {{"deflated.htm", deflated}}));
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("b"), path, "-0", {{"stored.bin", stored}}));
    ASSERT_TRUE(archive_test::MakeZipWithTool(dir.File("c"), path, "-9 -P secret", {{"locked.htm", locked}}));
    // The right password comes second, so the locked entry opens only if a refused one leads on to
    // the next.
    archive_test::SetPasswords({"wrong", "secret"});

    // Declared before the server, whose sources refer to it, and therefore destroyed after it.
    CArchiveSession session;
    session.Open(path);
    CWebServer server;
    if (GetParam() == ArchiveWiring::Reads) {
        // In this wiring a request extracts its entry into a buffer of its own. The other branch
        // returns shared blocks and also sets the in-memory source, so that entries already held
        // can be answered without a connection thread.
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
    // 64 clients with 15 requests each make 960 fetches. The index (c + r) % 3 lets neighbouring
    // clients ask for different entries in the same round: client 0 starts with deflated.htm,
    // client 1 with stored.bin and client 2 with locked.htm.
    for (int c = 0; c < 64; ++c) {
        clients.emplace_back([&, c] {
            for (int r = 0; r < 15; ++r) {
                const auto& [name, content] = entries[(c + r) % 3];
                const auto result = loopback::Fetch(port, "GET /" + name + " HTTP/1.0\r\n\r\n");
                // The first empty line ends the head, so the content starts four bytes later. If
                // it is not found, the test on npos comes first and keeps compare from being given
                // a position past the end. The length header must lie before that line; a match
                // within the content, or none at all, does not count.
                const std::size_t end = result.bytes.find("\r\n\r\n");
                const bool exact = result.closed && end != std::string::npos &&
                                   result.bytes.compare(end + 4, std::string::npos, content) == 0 &&
                                   result.bytes.find("Content-Length: " + std::to_string(content.size()) + "\r\n") <
                                       end;
                // The threads only count their failures in an atomic, and the one check is made on
                // the main thread.
                if (!exact) ++wrong;
            }
        });
    }
    // Joining comes before the counter is read and before the shutdown, so that no client is still
    // fetching when the server stops.
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_TRUE(server.Shutdown());
}

}  // namespace
