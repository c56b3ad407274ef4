// The content types the local web server gives its replies: by the extension
// of the entry's name, from the built-in table and then the system's, and for
// a name neither knows, by the entry's first bytes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace webserver {

// Extension (lower case, no dot) to content type. Filled once; read without a
// lock by every connection thread.
using MimeMap = std::map<std::string, std::string>;

// The system's table of types by extension (Debian's media-types).
inline constexpr const char* kSystemMimeTypesFile = "/etc/mime.types";

MimeMap BuildMimeMap();

// A table in the mime.types format: per line a type, then its extensions,
// separated by blanks; '#' starts a comment. An extension given twice keeps
// its first type. A file that cannot be read gives an empty table.
MimeMap ReadMimeTypesFile(const std::string& path);

// The extension of an entry name: the text after the last '.' of its last
// component, lower-cased in ASCII; empty when it has none.
std::string ExtensionOf(std::string_view name);

// The type for an entry name by its extension: the built-in table first, then
// the system's. None when neither knows it or the name has no extension.
std::optional<std::string> ContentTypeForName(const MimeMap& builtIn, const MimeMap& system, std::string_view name);

// Whether the bytes begin with a byte-order mark of UTF-8 or UTF-16.
bool StartsWithByteOrderMark(std::string_view body);

// The type the engine gives a local file it cannot type by name: "text/html"
// when the bytes begin (after white space) with one of the tags that mark a
// page, "text/plain" when their start holds no byte that only binary data
// has, "application/octet-stream" otherwise.
const char* SniffContentType(std::string_view body);

}  // namespace webserver
