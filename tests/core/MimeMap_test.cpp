/*
 * Checks the table that gives the web server a content type for a path, chosen by the file
 * extension. Lookups ignore case and fall back to text/html when the extension is not a key; the
 * second test checks the form of the keys themselves.
 */
#include "webserver/MimeMap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

TEST(MimeMap, ContentTypeByExtension) {
    const webserver::MimeMap map = webserver::BuildMimeMap();
    struct Case {
        const char* path;
        const char* type;
    };
    // A query is not cut off before the lookup, so "a.gif?1" is not taken for a picture and gets
    // text/html; a caller has to pass the bare path.
    const Case cases[] = {
        {"index.htm", "text/html"},
        {"Images/Cover.GIF", "image/gif"},
        {"doc/README.RTF", "text/richtext"},
        {"old.arj", "application/x-compressed"},
        {"book.mht", "multipart/related"},
        {"a.txt", "text/plain"},
        {"x.php", "wwwserver/isapi"},
        {"x.url", "wwwserver/isapi"},
        {"s.css", "text/css"},
        {"photo.jpeg", "image/jpeg"},
        // Picture and markup types that a page inside an archive needs to display.
        {"cover.png", "image/png"},
        {"logo.SVG", "image/svg+xml"},
        {"p.jpe", "image/jpeg"},
        {"p.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"data.xml", "text/xml"},
        {"page.xhtml", "application/xhtml+xml"},
        // Not keys: the default type.
        {"page.mhtml", "text/html"},
        {"a.gif?1", "text/html"},
        {"page.htm?x=1", "text/html"},
        {"notes", "text/html"},
        {"dir.d/readme", "text/html"},
        {"trailing.", "text/html"},
        {"", "text/html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(webserver::ContentTypeForPath(map, c.path), c.type) << c.path;
    }
}

TEST(MimeMap, EveryKeyIsLowerCaseWithoutDot) {
    const webserver::MimeMap map = webserver::BuildMimeMap();
    // Adding or removing a type means changing this count as well.
    EXPECT_EQ(map.size(), 79u);  // 72 inherited keys and 7 picture and markup types
    for (const auto& [extension, type] : map) {
        EXPECT_FALSE(extension.empty());
        EXPECT_FALSE(type.empty()) << extension;
        for (char c : extension) {
            // The cast is needed because std::islower and std::isdigit are undefined for negative
            // values, which a plain char may hold.
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                << extension;
        }
    }
}

}  // namespace
