// Request text to reply: the reply must be one of the layouts with a
// Content-Length that matches its body, a chosen range must lie in the entry,
// and the archive must only ever be asked for paths that passed the checks.
#include "webserver/WebServer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

CWebServer& Server() {
    static CWebServer* server = [] {
        auto* s = new CWebServer;
        s->SetDateSource([] { return std::time_t{1339315509}; });
        s->SetEntrySource([](const std::string& path) -> std::optional<std::vector<char>> {
            if (!webserver::IsServableRequestPath(path)) std::abort();
            if (path.size() % 3 == 0) return std::nullopt;
            return std::vector<char>(path.begin(), path.end());
        });
        return s;
    }();
    return *server;
}

void CheckReply(const std::string& reply) {
    if (reply.compare(0, 9, "HTTP/1.0 ") != 0) std::abort();
    const std::size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) std::abort();
    const std::size_t field = reply.find("Content-Length: ");
    if (field == std::string::npos || field > end) std::abort();
    const unsigned long length = std::strtoul(reply.c_str() + field + 16, nullptr, 10);
    if (length != reply.size() - end - 4) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string request(reinterpret_cast<const char*>(data), size);
    CWebServer& server = Server();
    (void)server.IsRequestComplete(request);
    std::string reply;
    if (server.ParseRequest(request, &reply)) CheckReply(reply);
    (void)webserver::IsHostAllowed(request, 50000);
    (void)webserver::IsServableRequestPath(request);
    (void)webserver::ContentTypeForName(server.GetMimeMap(), server.GetSystemMimeMap(), request);
    (void)webserver::SniffContentType(request);
    (void)webserver::ContentTypeForEntry("text/html", request);
    const webserver::ByteRange range = webserver::ChooseByteRange(request, size);
    if (range.kind == webserver::ByteRange::kPart && (range.first > range.last || range.last >= size)) std::abort();
    return 0;
}
