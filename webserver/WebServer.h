// The HTTP/1.0 server through which the browser engine reads the entries of the
// current archive: one GET request per connection, answered with the entry (or
// the one byte range asked for) and its content type, or with a short error
// page, then closed.
#pragma once

#include "webserver/MimeMap.h"
#include "webserver/SocketServer.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kWebServerName = "TomelarkWebServer/0.1b";

class CWebServer : public CSocketServer {
public:
    // Reads one entry by request path (the request target without its leading
    // "/", still percent-encoded, a query included); none when there is no such
    // entry. Runs on the connection threads and may wait for the user.
    using EntrySource = std::function<std::optional<std::vector<char>>(const std::string& requestPath)>;
    // The same, handing out an entry that others (a cache) may hold too; none
    // when there is no such entry. The reply sends it without a copy.
    using SharedEntrySource = std::function<std::shared_ptr<const std::vector<char>>(const std::string& requestPath)>;
    // The time written into the Date line.
    using DateSource = std::function<std::time_t()>;

    CWebServer();
    // Types the extensions its own table lacks by the given mime.types file.
    explicit CWebServer(const std::string& systemMimeTypesFile);
    ~CWebServer() override;

    // Serves with the given default document, tried first for a path that is
    // empty or ends with "/" (then the folder's home-page names, as they stand
    // now). False, with nothing changed, while the server runs.
    bool Start(const std::string& defaultDocument, int port, unsigned idleTimeoutMs);

    // Without a source every request gets the not-found reply.
    void SetEntrySource(EntrySource source);
    void SetSharedEntrySource(SharedEntrySource source);
    // The entry when it is in memory already (a cache), found without reading
    // the archive, taking a lock a reader may hold for long, or asking anything;
    // none otherwise. Such a request is answered by the accept loop that read
    // it, any other one by a connection thread through the entry source.
    void SetReadyEntrySource(SharedEntrySource source);
    void SetDateSource(DateSource clock);

    int OnClientConnected(const char* peerAddress, int peerPort) override;
    int OnDataSent(std::size_t bytes) override;
    // Whole once its header has ended (an empty line, CR LF or bare LF ends),
    // wherever that is in what has arrived; what follows is not read.
    bool IsRequestComplete(const std::string& request) override;
    bool ParseRequest(const std::string& request, std::string* reply) override;
    bool BuildReply(const std::string& request, Reply* reply) override;
    bool BuildReplyAtOnce(const std::string& request, Reply* reply) override;

    const webserver::MimeMap& GetMimeMap() const { return m_mimeMap; }
    const webserver::MimeMap& GetSystemMimeMap() const { return m_systemMimeMap; }

private:
    struct Sources {
        SharedEntrySource entry;
        SharedEntrySource ready;
        DateSource clock;
    };
    enum class Outcome { Built, Refused, NeedsRead };
    // The reply from the ready source alone (which may leave it NeedsRead), or
    // from the entry source too.
    Outcome Answer(const std::string& request, Reply* reply, bool mayRead);
    template <typename Change>
    void ChangeSources(Change change);

    std::vector<std::string> m_folderPages;  // likewise
    const webserver::MimeMap m_mimeMap;
    const webserver::MimeMap m_systemMimeMap;

    // Replaced whole under m_sourceLock, read without it by each request.
    std::mutex m_sourceLock;
    std::atomic<std::shared_ptr<const Sources>> m_sources;
};

extern CWebServer theWebServer;

namespace webserver {

// Where a request's header ends: the length up to and including its empty line
// (CR LF CR LF, or LF LF), or npos while it has not ended.
std::size_t RequestHeaderEnd(std::string_view request);

// "Sun, 10 Jun 2012 08:05:09 GMT": UTC, English names whatever the locale.
std::string FormatHttpDate(std::time_t time);

// The entry name a request path asks for, decoded as the archive decodes it
// (its query and fragment cut, with a leading "/"); none when it holds a NUL
// byte (which would cut the name short) or exceeds the archive's entry-name limit.
std::optional<std::string> EntryNameOfRequestPath(std::string_view requestPath);
// Whether a request path may be handed to the archive: it has an entry name.
bool IsServableRequestPath(std::string_view requestPath);

// The pages tried, in order, for a path naming a folder: the default document,
// then each home-page name with each page extension, as the archive chooses its
// home page; each once.
std::vector<std::string> FolderPageNames(const std::string& defaultDocument);

// The values of a request's header lines of that name (compared without regard
// to case), blanks around them trimmed, in order; a text after the header's
// empty line is not read.
std::vector<std::string_view> HeaderValues(std::string_view request, std::string_view name);

// Whether the request's Host header, if it has one, names this server:
// "127.0.0.1:port" or "localhost:port". A page of another site that a rebound
// name has pointed at the server sends its own host name and is refused.
bool IsHostAllowed(std::string_view request, int port);

// The content type an entry goes out with. The engine reads an undeclared text
// or page of a web address in windows-1252 (a file of the disk it reads right):
// text whose bytes are UTF-8 (a byte-order mark, or non-ASCII bytes that are all
// well-formed UTF-8) gets "; charset=utf-8", and so does a page that declares no
// character set itself (no byte-order mark, no <meta> naming a charset in its
// first 1024 bytes) and whose non-ASCII bytes are well-formed UTF-8. A style
// sheet follows its page's character set and keeps its type; so does every
// other type. GBK and ASCII texts and pages are left to the engine's guess, which
// reads them right.
std::string ContentTypeForEntry(const std::string& type, std::string_view body);

// What a request's Range header asks of an entry of `size` bytes.
struct ByteRange {
    enum Kind { kWhole, kPart, kUnsatisfiable };
    Kind kind = kWhole;
    std::size_t first = 0;  // of a part: its first and last byte
    std::size_t last = 0;
};
// One range of bytes ("bytes=first-last", "bytes=first-", "bytes=-suffix") is
// served as a part, clipped to the entry; one that begins past the end, or an
// empty suffix, is unsatisfiable. The whole entry goes out for no Range, more than
// one range or Range line, a unit other than bytes, a malformed range and an
// If-Range (this server gives no validator it could match).
ByteRange ChooseByteRange(std::string_view request, std::size_t size);

}  // namespace webserver
