#include "webserver/MimeMap.h"

#include "platform/CodePage.h"

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace webserver {

MimeMap BuildMimeMap() {
    MimeMap map;
    const auto add = [&map](const char* type, std::initializer_list<const char*> extensions) {
        for (const char* extension : extensions) map[extension] = type;
    };
    add("application/msword", {"doc"});
    add("application/octet-stream", {"bin", "dll", "exe"});
    add("application/pdf", {"pdf"});
    add("application/pkcs7-mime", {"p7c"});
    add("application/postscript", {"ai", "eps", "ps"});
    add("application/vnd.fdf", {"fdf"});
    add("application/x-gzip", {"gz"});
    add("application/x-java-class", {"class"});
    add("application/x-javascript", {"js"});
    add("application/x-lzh", {"lzh"});
    add("application/x-ms-shortcut", {"lnk"});
    add("application/x-tar", {"tar"});
    add("application/x-winhelp", {"hlp"});
    add("application/x-x509-ca-cert", {"cert"});
    add("application/zip", {"zip"});
    // "arj" and "rtf" are answered as the reader always has, not with the more
    // usual application/x-arj and application/rtf.
    add("application/x-compressed", {"cab", "arj"});
    add("audio/aiff", {"aif", "aifc", "aiff"});
    add("audio/basic", {"au", "snd"});
    add("audio/midi", {"mid", "rmi"});
    add("audio/mpeg", {"mp3"});
    add("audio/voxware", {"vox"});
    add("audio/wav", {"wav"});
    add("audio/x-pn-realaudio", {"ra", "ram"});
    add("image/bmp", {"bmp"});
    add("image/gif", {"gif"});
    add("image/jpeg", {"jpeg", "jpg", "jpe"});
    add("image/tiff", {"tif", "tiff"});
    add("image/xbm", {"xbm"});
    // Served as text/html, these would not display (the engine sniffs no
    // pictures out of an HTML reply) or would be parsed as the wrong language.
    add("image/png", {"png"});
    add("image/svg+xml", {"svg"});
    add("image/webp", {"webp"});
    add("image/x-icon", {"ico"});
    add("text/xml", {"xml"});
    add("application/xhtml+xml", {"xhtml"});
    add("model/vrml", {"wrl"});
    add("text/html", {"htm", "html", "shtml", "asp", "aspx", "jsp"});
    // The system's table has no mhtml: typed from its bytes, a saved page
    // would show as its raw text instead of being opened as a page.
    add("multipart/related", {"mht", "mhtml"});
    add("text/plain", {"c", "cpp", "def", "h", "txt"});
    add("text/richtext", {"rtx", "rtf"});
    add("text/x-java-source", {"java"});
    add("text/css", {"css"});
    add("video/mpeg", {"mpeg", "mpg", "mpe"});
    add("video/msvideo", {"avi"});
    add("video/quicktime", {"mov", "qt"});
    add("wwwserver/isapi", {"asa", "cfm", "dbm", "isa", "plx", "url", "cgi", "php", "wcgi"});
    return map;
}

MimeMap ReadMimeTypesFile(const std::string& path) {
    MimeMap map;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string type;
        std::string extension;
        if (!(words >> type)) continue;
        while (words >> extension) {
            for (char& c : extension) c = platform::AsciiLower(c);
            map.try_emplace(extension, type);
        }
    }
    return map;
}

std::string ExtensionOf(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) c = platform::AsciiLower(c);
    return extension;
}

std::optional<std::string> ContentTypeForName(const MimeMap& builtIn, const MimeMap& system, std::string_view name) {
    const std::string extension = ExtensionOf(name);
    if (extension.empty()) return std::nullopt;
    for (const MimeMap* map : {&builtIn, &system}) {
        const auto it = map->find(extension);
        if (it != map->end()) return it->second;
    }
    return std::nullopt;
}

bool StartsWithByteOrderMark(std::string_view body) {
    return body.substr(0, 3) == "\xEF\xBB\xBF" || body.substr(0, 2) == "\xFE\xFF" || body.substr(0, 2) == "\xFF\xFE";
}

const char* SniffContentType(std::string_view body) {
    // As much of the start as a browser looks at when it types a resource.
    constexpr std::size_t kSniffBytes = 1445;
    body = body.substr(0, kSniffBytes);

    // The tags that mark a page, each followed by a blank or '>'.
    static constexpr std::string_view kPageTags[] = {
        "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table",
        "<a",             "<style", "<title", "<b",    "<body",   "<br", "<p",  "<!--"};
    const std::size_t start = body.find_first_not_of(" \t\n\f\r");
    if (start != std::string_view::npos) {
        const std::string_view rest = body.substr(start);
        for (std::string_view tag : kPageTags) {
            if (rest.size() <= tag.size() || (rest[tag.size()] != ' ' && rest[tag.size()] != '>')) continue;
            if (platform::EqualsIgnoringAsciiCase(rest.substr(0, tag.size()), tag)) return "text/html";
        }
    }

    // A byte-order mark says text; without one, control bytes other than the
    // white space and escape of text files say binary.
    if (StartsWithByteOrderMark(body)) return "text/plain";
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1A) || (byte >= 0x1C && byte <= 0x1F))
            return "application/octet-stream";
    }
    return "text/plain";
}

}  // namespace webserver
