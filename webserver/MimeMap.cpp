/*
 * Builds the table from file extension to content type and answers look-ups in it. The source list
 * goes from a type to its extensions and is turned round on filling, so that the extension becomes
 * the key. A look-up cuts the extension from the path, lowers its letters and searches the map the
 * caller passes in; neither function keeps state of its own.
 */
#include "webserver/MimeMap.h"

#include <initializer_list>
#include <utility>

namespace webserver {

MimeMap BuildMimeMap() {
    MimeMap map;
    // Assigns by key, so an extension listed twice would keep the type of the later call.
    // Extensions must be written in lower case: the look-up lowers the path's letters, and a key
    // such as "GIF" would never be found.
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
    add("multipart/related", {"mht"});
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

std::string ContentTypeForPath(const MimeMap& map, std::string_view path) {
    // The whole path is searched, not just its last segment: "/a.b/readme" looks up "b/readme",
    // which is no key and gives the default.
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return kDefaultContentType;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) {
        // Compared by range rather than with tolower, so the result does not depend on the locale
        // and bytes outside ASCII pass through unchanged.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    auto it = map.find(extension);
    return it == map.end() ? kDefaultContentType : it->second;
}

}  // namespace webserver
