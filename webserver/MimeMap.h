// The content types the local web server gives its replies, by the extension
// of the requested path.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace webserver {

// Extension (lower case, no dot) to content type. Filled once; read without a
// lock by every connection thread.
using MimeMap = std::map<std::string, std::string>;

inline constexpr const char* kDefaultContentType = "text/html";

MimeMap BuildMimeMap();

// The type for a request path: the text after its last "." (a query string
// included, so "a.gif?1" looks up "gif?1"), lower-cased in ASCII only. A path
// without a ".", or an extension that is no key, gives kDefaultContentType.
std::string ContentTypeForPath(const MimeMap& map, std::string_view path);

}  // namespace webserver
