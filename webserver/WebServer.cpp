#include "webserver/WebServer.h"

#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "archive/ListFiles.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <limits>

CWebServer theWebServer;

namespace {

constexpr const char* kLogFile = "UMServer.log";
constexpr const char* kStatusFound = "200 OK";
constexpr const char* kStatusPartial = "206 Partial Content";
constexpr const char* kStatusNotFound = "404 Resource not found";
constexpr const char* kStatusRangeNotSatisfiable = "416 Range Not Satisfiable";
constexpr const char* kStatusNotImplemented = "501 Not Implemented";
// Three header lines without a closing CR LF; FoundHead adds that and the empty line after it.
constexpr const char* kNoCacheLines = "Pragma:No-cache\r\nCache-Control:no-cache\r\nExpires:0";
constexpr std::size_t kHeaderBufferBytes = 2048;

// A short page whose body is its own status line; `extraLines` (each ended by
// CR LF) follow its type.
std::string ErrorReply(const char* status, const std::string& date, const std::string& extraLines = {}) {
    char header[kHeaderBufferBytes];
    const std::string_view body = status;
    std::snprintf(header, sizeof header,
                  "HTTP/1.0 %s\r\nContent-Length: %zu\r\nContent-Type: text/html\r\n%sDate: %s\r\nServer: %s\r\n\r\n",
                  status, body.size(), extraLines.c_str(), date.c_str(), kWebServerName);
    std::string reply = header;
    reply += body;
    return reply;
}

// The head of the found reply; the bytes sent follow it on the wire. A part
// names its place in the entry after its length.
std::string FoundHead(const char* status, std::size_t size, const std::string& contentRange,
                      const std::string& contentType, const std::string& date) {
    char header[kHeaderBufferBytes];
    std::snprintf(header, sizeof header,
                  "HTTP/1.0 %s\r\nDate: %s\r\nServer: %s\r\nAccept-Ranges: bytes\r\nContent-Length: %zu\r\n"
                  "%sConnection: %s\r\nContent-Type: %s\r\n%s\r\n\r\n",
                  status, date.c_str(), kWebServerName, size, contentRange.c_str(), "close", contentType.c_str(),
                  kNoCacheLines);
    return header;
}

std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text that is empty or all blanks gives an empty view; without this test, substr would throw
    // on npos.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// How far into a page a <meta> that names its character set is looked for.
constexpr std::size_t kMetaScanBytes = 1024;

std::size_t FindIgnoringCase(std::string_view text, std::string_view word, std::size_t from = 0) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (platform::EqualsIgnoringAsciiCase(text.substr(at, word.size()), word)) return at;
    }
    return std::string_view::npos;
}

// Whether a <meta> tag of the text (<meta charset=...>, or one whose content
// says "...; charset=...") names a character set.
bool MetaNamesCharset(std::string_view text) {
    for (std::size_t at = FindIgnoringCase(text, "<meta"); at != std::string_view::npos;
         at = FindIgnoringCase(text, "<meta", at + 5)) {
        const std::size_t end = text.find('>', at);
        const std::string_view tag = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (FindIgnoringCase(tag, "charset") != std::string_view::npos) return true;
    }
    return false;
}

// A count of bytes in decimal digits only; one past what a size can hold stands
// for "beyond every entry".
bool ParseByteCount(std::string_view text, std::size_t* count) {
    if (text.empty()) return false;
    std::size_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::size_t>(c - '0');
        value = value > (std::numeric_limits<std::size_t>::max() - digit) / 10 ? std::numeric_limits<std::size_t>::max()
                                                                                 : value * 10 + digit;
    }
    *count = value;
    return true;
}

// The type an entry goes out with, from its name's type (none: from its first
// bytes) and its bytes. A block that was typed lately on this thread is not read
// again: a page of a megabyte was read whole for every request of it. A slot
// holds its block weakly, so a block freed since is never taken for a new one at
// its address.
class EntryTypes {
public:
    std::string TypeOf(const std::shared_ptr<const std::vector<char>>& block, const std::optional<std::string>& byName) {
        Slot& slot = m_slots[(reinterpret_cast<std::uintptr_t>(block.get()) >> 6) % kSlots];
        const bool same = !slot.block.owner_before(block) && !block.owner_before(slot.block);
        if (!same || slot.byName != byName) {
            const std::string_view bytes(block->data(), block->size());
            slot = {block, byName, webserver::ContentTypeForEntry(byName ? *byName : webserver::SniffContentType(bytes),
                                                                 bytes)};
        }
        return slot.type;
    }

private:
    static constexpr std::size_t kSlots = 64;
    struct Slot {
        std::weak_ptr<const std::vector<char>> block;
        std::optional<std::string> byName;
        std::string type;
    };
    std::array<Slot, kSlots> m_slots;
};

}  // namespace

namespace webserver {

// Looks at what follows each LF. For "GET / HTTP/1.0\r\n\r\n" the first LF is at 15, CR and LF
// follow at 16 and 17, and the result is 18, the whole length. The size tests keep a request that
// has arrived only in part from being read past its end.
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
    // gmtime_r fails when the year does not fit its field. The epoch then stands in, giving "Thu,
    // 01 Jan 1970 00:00:00 GMT", and the range tests keep the name tables from being indexed
    // outside their bounds.
    if (!gmtime_r(&time, &utc) || utc.tm_wday < 0 || utc.tm_wday > 6 || utc.tm_mon < 0 || utc.tm_mon > 11) {
        std::time_t epoch = 0;
        gmtime_r(&epoch, &utc);
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::optional<std::string> EntryNameOfRequestPath(std::string_view requestPath) {
    // The same steps as the archive's look-up by request path.
    if (!requestPath.empty() && (requestPath.front() == '/' || requestPath.front() == '\\'))
        requestPath.remove_prefix(1);
    std::string raw = "/";
    raw += requestPath;
    return DecodeUrlPath(raw);
}

bool IsServableRequestPath(std::string_view requestPath) { return EntryNameOfRequestPath(requestPath).has_value(); }

std::vector<std::string> FolderPageNames(const std::string& defaultDocument) {
    std::vector<std::string> pages;
    auto add = [&pages](std::string page) {
        if (!page.empty() && std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(std::move(page));
    };
    add(defaultDocument);
    for (const std::string& name : g_homePageNames) {
        for (const std::string& extension : g_pageExtensions) add(name + "." + extension);
    }
    return pages;
}

std::vector<std::string_view> HeaderValues(std::string_view request, std::string_view name) {
    std::vector<std::string_view> values;
    std::size_t lineStart = request.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        const std::size_t lineEnd = request.find('\n', lineStart);
        std::string_view line = request.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                                             : lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the headers
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && platform::EqualsIgnoringAsciiCase(TrimBlanks(line.substr(0, colon)), name))
            values.push_back(TrimBlanks(line.substr(colon + 1)));
        lineStart = lineEnd;
    }
    return values;
}

bool IsHostAllowed(std::string_view request, int port) {
    const std::vector<std::string_view> hosts = HeaderValues(request, "host");
    if (hosts.empty()) return true;
    // Two Host lines could be read differently by a proxy and by us: refused.
    if (hosts.size() > 1) return false;
    const std::string portSuffix = ":" + std::to_string(port);
    return platform::EqualsIgnoringAsciiCase(hosts.front(), "127.0.0.1" + portSuffix) ||
           platform::EqualsIgnoringAsciiCase(hosts.front(), "localhost" + portSuffix);
}

std::string ContentTypeForEntry(const std::string& type, std::string_view body) {
    const bool page = type == "text/html";
    if (!page && (type.compare(0, 5, "text/") != 0 || type == "text/css")) return type;
    bool utf8 = false;
    if (page) {
        utf8 = !StartsWithByteOrderMark(body) && !MetaNamesCharset(body.substr(0, kMetaScanBytes)) &&
               !platform::IsAscii(body) && platform::IsValidUtf8(body);
    } else {
        utf8 = body.substr(0, 3) == "\xEF\xBB\xBF" || (!platform::IsAscii(body) && platform::IsValidUtf8(body));
    }
    return utf8 ? type + "; charset=utf-8" : type;
}

ByteRange ChooseByteRange(std::string_view request, std::size_t size) {
    const std::vector<std::string_view> ranges = HeaderValues(request, "range");
    if (ranges.size() != 1 || !HeaderValues(request, "if-range").empty()) return {};
    std::string_view spec = ranges.front();
    constexpr std::string_view kUnit = "bytes=";
    if (spec.size() < kUnit.size() || !platform::EqualsIgnoringAsciiCase(spec.substr(0, kUnit.size()), kUnit)) return {};
    spec.remove_prefix(kUnit.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) return {};
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);
    std::size_t first = 0;
    std::size_t last = 0;
    if (firstText.empty()) {
        // The last `suffix` bytes.
        std::size_t suffix = 0;
        if (!ParseByteCount(lastText, &suffix)) return {};
        if (suffix == 0 || size == 0) return {ByteRange::kUnsatisfiable};
        first = size - std::min(suffix, size);
        last = size - 1;
    } else {
        if (!ParseByteCount(firstText, &first)) return {};
        last = std::numeric_limits<std::size_t>::max();
        if (!lastText.empty() && !ParseByteCount(lastText, &last)) return {};
        if (last < first) return {};
        if (first >= size) return {ByteRange::kUnsatisfiable};
        last = std::min(last, size - 1);
    }
    return {ByteRange::kPart, first, last};
}

}  // namespace webserver

CWebServer::CWebServer() : CWebServer(webserver::kSystemMimeTypesFile) {}

CWebServer::CWebServer(const std::string& systemMimeTypesFile)
    : m_mimeMap(webserver::BuildMimeMap()), m_systemMimeMap(webserver::ReadMimeTypesFile(systemMimeTypesFile)) {
    auto sources = std::make_shared<Sources>();
    sources->clock = [] { return std::time(nullptr); };
    m_sources.store(std::move(sources));
}

// Connection threads use this class's members and overrides, so they have to end here, before the
// members are destroyed and the base destructor runs.
CWebServer::~CWebServer() { Shutdown(); }

bool CWebServer::Start(const std::string& defaultDocument, int port, unsigned idleTimeoutMs) {
    if (IsRunning()) return false;
    // Threads left by a listener that failed may still read the default
    // document; they are ended before it changes.
    Shutdown();
    m_folderPages = webserver::FolderPageNames(defaultDocument);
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
    // An empty source must stay empty: wrapped in the lambda it would look set, pass the test in
    // BuildReply and throw when called.
    if (source) {
        shared = [source = std::move(source)](const std::string& path) -> std::shared_ptr<const std::vector<char>> {
            std::optional<std::vector<char>> entry = source(path);
            if (!entry) return nullptr;
            // The vector is moved into shared ownership, so the entry's bytes are not copied.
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
    reply->append(parts.Body());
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
    *reply = Reply();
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
    std::string target(request.substr(firstBlank + 1, secondBlank - firstBlank - 1));
    if (!target.empty()) target.erase(0, 1);
    if (!webserver::IsHostAllowed(request, GetPort()) || !sources->entry) {
        reply->head = ErrorReply(kStatusNotFound, date);
        return Outcome::Built;
    }
    std::shared_ptr<const std::vector<char>> entry;
    std::optional<std::string> name;
    bool needsRead = false;
    // Whether the path ends the search: its entry came, or (at once) it may only
    // be had by a read, so that no later page may stand in for it.
    auto read = [&](const std::string& path) {
        name = webserver::EntryNameOfRequestPath(path);
        if (!name) return false;
        // At once only what is in memory; on a connection thread the entry
        // source, which looks in memory first itself.
        entry = nullptr;
        if (mayRead) {
            entry = sources->entry(path);
        } else if (sources->ready) {
            entry = sources->ready(path);
        }
        needsRead = !entry && !mayRead;
        return entry || needsRead;
    };
    // A folder is answered with the first of its pages that exists.
    const std::size_t pathEnd = std::min(target.find_first_of("?#"), target.size());
    if (pathEnd == 0 || target[pathEnd - 1] == '/') {
        for (const std::string& page : m_folderPages) {
            if (read(target.substr(0, pathEnd) + page + target.substr(pathEnd))) break;
        }
    } else {
        read(target);
    }
    if (needsRead) return Outcome::NeedsRead;
    if (!entry) {
        reply->head = ErrorReply(kStatusNotFound, date);
        return Outcome::Built;
    }

    thread_local EntryTypes types;
    const std::string contentType =
        types.TypeOf(entry, webserver::ContentTypeForName(m_mimeMap, m_systemMimeMap, *name));
    const webserver::ByteRange range = webserver::ChooseByteRange(request, entry->size());
    if (range.kind == webserver::ByteRange::kUnsatisfiable) {
        reply->head = ErrorReply(kStatusRangeNotSatisfiable, date,
                                 "Content-Range: bytes */" + std::to_string(entry->size()) + "\r\n");
        return Outcome::Built;
    }
    if (range.kind == webserver::ByteRange::kWhole) {
        reply->head = FoundHead(kStatusFound, entry->size(), {}, contentType, date);
        reply->body = std::move(entry);
        return Outcome::Built;
    }
    const std::size_t length = range.last - range.first + 1;
    reply->head = FoundHead(kStatusPartial, length,
                            "Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) +
                                "/" + std::to_string(entry->size()) + "\r\n",
                            contentType, date);
    // The part goes out of the entry's own block, not a copy of it.
    reply->body = std::move(entry);
    reply->bodyOffset = range.first;
    reply->bodyLength = length;
    return Outcome::Built;
}
