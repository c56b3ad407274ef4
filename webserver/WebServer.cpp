#include "webserver/WebServer.h"

#include "archive/ArchiveSession.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cstdio>

CWebServer theWebServer;

namespace {

constexpr const char* kLogFile = "UMServer.log";
constexpr const char* kStatusFound = "200 OK";
constexpr const char* kStatusNotFound = "404 Resource not found";
constexpr const char* kStatusNotImplemented = "501 Not Implemented";
constexpr const char* kNoCacheLines = "Pragma:No-cache\r\nCache-Control:no-cache\r\nExpires:0";
constexpr std::size_t kHeaderBufferBytes = 2048;

// A short page whose body is its own status line.
std::string ErrorReply(const char* status, const std::string& date) {
    char header[kHeaderBufferBytes];
    const std::string_view body = status;
    std::snprintf(header, sizeof header,
                  "HTTP/1.0 %s\r\nContent-Length: %zu\r\nContent-Type: text/html\r\nDate: %s\r\nServer: %s\r\n\r\n",
                  status, body.size(), date.c_str(), kWebServerName);
    std::string reply = header;
    reply += body;
    return reply;
}

// The head of the found reply; the entry's bytes follow it on the wire.
std::string FoundHead(std::size_t size, const std::string& contentType, const std::string& date) {
    char header[kHeaderBufferBytes];
    std::snprintf(header, sizeof header,
                  "HTTP/1.0 %s\r\nDate: %s\r\nServer: %s\r\nAccept-Ranges: bytes\r\nContent-Length: %zu\r\n"
                  "Connection: %s\r\nContent-Type: %s\r\n%s\r\n\r\n",
                  kStatusFound, date.c_str(), kWebServerName, size, "close", contentType.c_str(), kNoCacheLines);
    return header;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

namespace webserver {

std::size_t RequestHeaderEnd(std::string_view request) {
    for (std::size_t lf = request.find('\n'); lf != std::string_view::npos; lf = request.find('\n', lf + 1)) {
        // An empty line: LF right after the line's own LF, or after CR LF.
        if (lf + 1 < request.size() && request[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < request.size() && request[lf + 1] == '\r' && request[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

std::string FormatHttpDate(std::time_t time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc{};
    if (!gmtime_r(&time, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
        std::time_t epoch = 0;
        gmtime_r(&epoch, &utc);
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

bool IsServableRequestPath(std::string_view requestPath) {
    // The same steps as the archive's look-up by request path.
    if (!requestPath.empty() && (requestPath.front() == '/' || requestPath.front() == '\\'))
        requestPath.remove_prefix(1);
    std::string raw = "/";
    raw += requestPath;
    return DecodeUrlPath(raw).has_value();
}

bool IsHostAllowed(std::string_view request, int port) {
    const std::string portSuffix = ":" + std::to_string(port);
    int hostLines = 0;
    bool allowed = true;
    std::size_t lineStart = request.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        const std::size_t lineEnd = request.find('\n', lineStart);
        std::string_view line = request.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                             : lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the headers
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && EqualsIgnoringCase(TrimBlanks(line.substr(0, colon)), "host")) {
            const std::string_view host = TrimBlanks(line.substr(colon + 1));
            // Two Host lines could be read differently by a proxy and by us: refused.
            allowed = ++hostLines == 1 && (EqualsIgnoringCase(host, "127.0.0.1" + portSuffix) ||
                                           EqualsIgnoringCase(host, "localhost" + portSuffix));
        }
        lineStart = lineEnd;
    }
    return allowed;
}

std::string ContentTypeForEntry(const std::string& type, std::string_view body) {
    if (type != "text/plain") return type;
    const bool byteOrderMark = body.substr(0, 3) == "\xEF\xBB\xBF";
    const bool utf8 = byteOrderMark || (std::any_of(body.begin(), body.end(),
                                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
                                        platform::IsValidUtf8(body));
    return utf8 ? type + "; charset=utf-8" : type;
}

}  // namespace webserver

CWebServer::CWebServer() : m_mimeMap(webserver::BuildMimeMap()) {
    auto sources = std::make_shared<Sources>();
    sources->clock = [] { return std::time(nullptr); };
    m_sources.store(std::move(sources));
}

CWebServer::~CWebServer() { Shutdown(); }

bool CWebServer::Start(const std::string& defaultDocument, int port, unsigned idleTimeoutMs) {
    if (IsRunning()) return false;
    // Threads left by a listener that failed may still read the default
    // document; they are ended before it changes.
    Shutdown();
    m_defaultDocument = defaultDocument;
    return Run(port, idleTimeoutMs);
}

template <typename Change>
void CWebServer::ChangeSources(Change change) {
    std::lock_guard lock(m_sourceLock);
    auto sources = std::make_shared<Sources>(*m_sources.load());
    change(*sources);
    m_sources.store(std::move(sources));
}

void CWebServer::SetEntrySource(EntrySource source) {
    SharedEntrySource shared;
    if (source) {
        shared = [source = std::move(source)](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
            std::optional<std::vector<char>> entry = source(path);
            if (!entry) return nullptr;
            return std::make_shared<const std::vector<char>>(std::move(*entry));
        };
    }
    SetSharedEntrySource(std::move(shared));
}

void CWebServer::SetSharedEntrySource(SharedEntrySource source) {
    ChangeSources([&](Sources& sources) { sources.entry = std::move(source); });
}

void CWebServer::SetReadyEntrySource(SharedEntrySource source) {
    ChangeSources([&](Sources& sources) { sources.ready = std::move(source); });
}

void CWebServer::SetDateSource(DateSource clock) {
    ChangeSources([&](Sources& sources) {
        sources.clock = clock ? std::move(clock) : DateSource([] { return std::time(nullptr); });
    });
}

int CWebServer::OnClientConnected(const char*, int) { return 0; }

int CWebServer::OnDataSent(std::size_t) { return 0; }

bool CWebServer::IsRequestComplete(const std::string& request) {
    return webserver::RequestHeaderEnd(request) != std::string_view::npos;
}

bool CWebServer::ParseRequest(const std::string& request, std::string* reply) {
    Reply parts;
    if (!BuildReply(request, &parts)) return false;
    *reply = std::move(parts.head);
    if (parts.body) reply->append(parts.body->data(), parts.body->size());
    return true;
}

bool CWebServer::BuildReply(const std::string& request, Reply* reply) {
    return Answer(request, reply, true) == Outcome::Built;
}

bool CWebServer::BuildReplyAtOnce(const std::string& request, Reply* reply) {
    // A request answered with nothing is left to a connection thread too, which reports it.
    return Answer(request, reply, false) == Outcome::Built;
}

CWebServer::Outcome CWebServer::Answer(const std::string& whole, Reply* reply, bool mayRead) {
    reply->body.reset();
    // Only the header is read; a body or anything else after it is not.
    const std::size_t headerEnd = webserver::RequestHeaderEnd(whole);
    const std::string_view request =
        headerEnd == std::string_view::npos ? std::string_view(whole) : std::string_view(whole).substr(0, headerEnd);
    const std::shared_ptr<const Sources> sources = m_sources.load();

    const std::size_t firstBlank = request.find(' ');
    if (firstBlank == std::string::npos) {
        if (mayRead) LogEvent(kLogFile, "No 'space' found in Request String #2", "ParseRequest", 0);
        return Outcome::Refused;
    }
    const std::string date = webserver::FormatHttpDate(sources->clock());
    // Only GET reads the archive; anything else is refused before it is asked.
    if (request.substr(0, firstBlank) != "GET") {
        reply->head = ErrorReply(kStatusNotImplemented, date);
        return Outcome::Built;
    }
    const std::size_t secondBlank = request.find(' ', firstBlank + 1);
    if (secondBlank == std::string::npos) {
        if (mayRead) LogEvent(kLogFile, "No 'space' found in Request String #1", "ParseRequest", 0);
        return Outcome::Refused;
    }
    // The target without its first character, whatever that is; escapes and a
    // query stay for the archive, which decodes the path itself.
    std::string path(request.substr(firstBlank + 1, secondBlank - firstBlank - 1));
    if (!path.empty()) path.erase(0, 1);
    if (path.empty() || path.back() == '/') path += m_defaultDocument;
    const std::string contentType = webserver::ContentTypeForPath(m_mimeMap, path);

    if (!webserver::IsHostAllowed(request, GetPort()) || !webserver::IsServableRequestPath(path) || !sources->entry) {
        reply->head = ErrorReply(kStatusNotFound, date);
        return Outcome::Built;
    }
    std::shared_ptr<const std::vector<char>> entry = sources->ready ? sources->ready(path) : nullptr;
    if (!entry && !mayRead) return Outcome::NeedsRead;
    if (!entry) entry = sources->entry(path);
    if (!entry) {
        reply->head = ErrorReply(kStatusNotFound, date);
        return Outcome::Built;
    }
    reply->head = FoundHead(entry->size(),
                            webserver::ContentTypeForEntry(contentType, std::string_view(entry->data(), entry->size())),
                            date);
    reply->body = std::move(entry);
    return Outcome::Built;
}
