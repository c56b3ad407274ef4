/*
 * Checks how the web server picks a content type for an entry. The extension is looked up in the
 * built-in table first, then in the system's table read from a mime.types file, and when neither
 * knows it the type comes from the first bytes of the body. The tests take these steps one at a
 * time, with small tables and bodies whose expected results stand beside them.
 */
#include "webserver/MimeMap.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace std::string_literals;

namespace {

TEST(MimeMap, ContentTypeByExtension) {
    const webserver::MimeMap map = webserver::BuildMimeMap();
    // The css type differs from the built-in one, so s.css shows which table wins; mjs and py are
    // found in this table alone.
    const webserver::MimeMap system = {{"css", "text/other-css"}, {"mjs", "text/javascript"}, {"py", "text/x-python"}};
    struct Case {
        const char* name;
        const char* type;  // none when neither table knows the name
    };
    // Only the last part of the path counts: dir.css/readme has no extension although its folder
    // has a dot. Upper case makes no difference, so Cover.GIF is found under gif.
    const Case cases[] = {
        {"index.htm", "text/html"},
        {"Images/Cover.GIF", "image/gif"},
        {"doc/README.RTF", "text/richtext"},
        {"old.arj", "application/x-compressed"},
        {"book.mht", "multipart/related"},
        {"saved/page.MHTML", "multipart/related"},
        {"a.txt", "text/plain"},
        {"x.php", "wwwserver/isapi"},
        {"x.url", "wwwserver/isapi"},
        {"photo.jpeg", "image/jpeg"},
        // Picture and markup types that a page inside an archive needs to display.
        {"cover.png", "image/png"},
        {"logo.SVG", "image/svg+xml"},
        {"p.jpe", "image/jpeg"},
        {"p.webp", "image/webp"},
        {"favicon.ico", "image/x-icon"},
        {"data.xml", "text/xml"},
        {"page.xhtml", "application/xhtml+xml"},
        // The built-in table comes first; the system's types what it lacks.
        {"s.css", "text/css"},
        {"app.MJS", "text/javascript"},
        {"tools/run.py", "text/x-python"},
        // Neither: the entry's bytes decide.
        {"page.unknownext", nullptr},
        {"notes", nullptr},
        {"dir.d/readme", nullptr},
        {"dir.css/readme", nullptr},
        {"trailing.", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> type = webserver::ContentTypeForName(map, system, c.name);
        // Comparing a string with a null pointer is undefined, so a case without a type is checked
        // against nullopt instead.
        if (c.type) {
            EXPECT_EQ(type, c.type) << c.name;
        } else {
            EXPECT_EQ(type, std::nullopt) << c.name;
        }
    }
}

TEST(MimeMap, EveryKeyIsLowerCaseWithoutDot) {
    const webserver::MimeMap map = webserver::BuildMimeMap();
    EXPECT_EQ(map.size(), 80u);  // 72 inherited keys, 7 picture and markup types, mhtml
    for (const auto& [extension, type] : map) {
        EXPECT_FALSE(extension.empty());
        EXPECT_FALSE(type.empty()) << extension;
        for (char c : extension) {
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)))
                << extension;
        }
    }
}

TEST(MimeMap, SystemTableIsReadInTheMimeTypesFormat) {
    TempDir dir;
    const std::string file = dir.Write("mime.types",
                                       "# a comment line\n"
                                       "application/json\t\t\t\tjson\n"
                                       "application/x-sh sh\n"
                                       "text/x-sh sh   # the first type of an extension stays\n"
                                       "font/woff2\t\t\t\t\tWOFF2\r\n"
                                       "application/no-extension\n"
                                       "\n"
                                       "   \t\n"
                                       "video/webm webm weba # old\n"
                                       "application/cwl cwl.json");
    // sh keeps application/x-sh from the earlier line, WOFF2 becomes woff2 without its carriage
    // return, and one type can fill several keys, as with webm and weba. A type without an
    // extension adds nothing, and the last line counts without a final break. cwl.json shows that
    // a key from this file may hold a dot.
    const webserver::MimeMap expected = {{"json", "application/json"}, {"sh", "application/x-sh"},
                                         {"woff2", "font/woff2"},      {"webm", "video/webm"},
                                         {"weba", "video/webm"},       {"cwl.json", "application/cwl"}};
    EXPECT_EQ(webserver::ReadMimeTypesFile(file), expected);
    EXPECT_TRUE(webserver::ReadMimeTypesFile(dir.File("missing")).empty());
}

// The system's table (Debian's media-types) types what saved pages and
// generated sites hold beyond the built-in table.
TEST(MimeMap, SystemTableTypesScriptsDataFontsAndMedia) {
    const webserver::MimeMap map = webserver::BuildMimeMap();
    // This reads the table installed on the machine, so the test depends on that file being
    // present and listing these types.
    const webserver::MimeMap system = webserver::ReadMimeTypesFile(webserver::kSystemMimeTypesFile);
    const std::pair<const char*, const char*> cases[] = {
        {"m.mjs", "text/javascript"}, {"d.json", "application/json"}, {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},    {"f.ttf", "font/ttf"},          {"v.webm", "video/webm"},
        {"v.mp4", "video/mp4"},       {"a.ogg", "audio/ogg"},         {"a.mp3", "audio/mpeg"},
        {"w.wasm", "application/wasm"}, {"s.py", "text/x-python"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(webserver::ContentTypeForName(map, system, name), type) << name;
}

TEST(MimeMap, UntypedEntriesAreSniffedAsTheEngineTypesALocalFile) {
    // The s suffix keeps the zero bytes in a body; a plain literal would end at the first one. A
    // UTF-16 byte-order mark makes a body text in spite of its zero bytes. The first 1445 bytes
    // are looked at: a zero at index 1444 still makes the body binary, and one at index 1445 does
    // not.
    const std::pair<std::string, std::string> cases[] = {
        {"<!DOCTYPE html><html>", "text/html"},
        {"\r\n\t <HTML lang=zh>", "text/html"},
        {"<p>para</p>", "text/html"},
        {"<!-- saved -->\n<head>", "text/html"},
        {"<a href=x>", "text/html"},
        {"<br>", "text/html"},
        // A tag must end where the page tags end: "<bold" and "<pre" are no mark.
        {"<bold>", "text/plain"},
        {"<pre>", "text/plain"},
        {"<html", "text/plain"},
        {"Copyright 2023\nLicense: <GPL-3+>\n", "text/plain"},
        {"\xe8\xaf\xb4\xe6\x98\x8e\n", "text/plain"},
        {"", "text/plain"},
        {"esc \x1b[1m and form feed \f", "text/plain"},
        {"\xff\xfe" "a\0b\0"s, "text/plain"},
        {"\x89PNG\r\n\x1a\n\0\0"s, "application/octet-stream"},
        {"a\0b"s, "application/octet-stream"},
        {"vertical tab \v", "application/octet-stream"},
        // Past the part a browser looks at, a binary byte no longer counts.
        {std::string(1445, 'x') + '\0', "text/plain"},
        {std::string(1444, 'x') + '\0', "application/octet-stream"},
    };
    for (const auto& [body, type] : cases) EXPECT_EQ(webserver::SniffContentType(body), type) << body.substr(0, 30);
}

}  // namespace
