// How a text document looks with the text-display options: the four texts that
// fill the sample page's placeholders "%font%", "%height%", "%color%" and
// "%background%". The text-display dialog's preview and the text-hook library's
// filter both take them from here, so the two always agree.
//
// Everything that comes from the user is escaped for where it lands: a face
// name becomes a CSS string, a picture or pattern a percent-encoded address
// inside an HTML attribute. No window, no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The background (a COLORREF) a colour with any of its top eight bits set
// stands for (the colour picker's "default" value).
inline constexpr std::uint32_t kDefaultTextBackground = 0xF1EBE4;
// The built-in patterns are numbered 1 to this.
inline constexpr int kTextPatternCount = 14;

struct TextDisplayStyleInput {
    bool bold = false;
    bool underline = false;
    int fontSize = 0;          // points; 0 leaves the size alone
    std::string faceName;      // UTF-8; empty for the default face
    int lineHeight = 150;      // per cent
    int textColor = 0;         // COLORREF; a top-byte value counts as black
    int backgroundColor = 0;   // COLORREF; a top-byte value counts as kDefaultTextBackground
    std::string picturePath;   // UTF-8 absolute path; empty for none
    int pattern = 0;           // 1..kTextPatternCount; anything else is none
    std::string executablePath;  // names the built-in patterns' "res:" addresses
};

struct TextDisplayStyle {
    std::string font;        // %font%: declarations, each ending in ';', or empty
    std::string height;      // %height%
    std::string color;       // %color%
    std::string background;  // %background%: attribute text of the BODY tag
};

TextDisplayStyle MakeTextDisplayStyle(const TextDisplayStyleInput& input);

// The template with every placeholder replaced. One pass over the template: a
// replacement that happens to hold a placeholder's name stays as it is.
std::string ApplyTextDisplayStyle(std::string_view templateText, const TextDisplayStyle& style);

// What the background shows: the user's picture wins over a pattern, a pattern
// over the colour.
enum class TextBackgroundKind { Colour, Picture, Pattern };
struct TextBackground {
    TextBackgroundKind kind = TextBackgroundKind::Colour;
    std::string picturePath;      // for Picture
    std::string patternResource;  // for Pattern: the resource's name
    std::uint32_t rgb = 0;  // 0xRRGGBB of the colour, always set
};
TextBackground ChooseTextBackground(const TextDisplayStyleInput& input);

// The resource name of a built-in pattern ("prairie.png", "bkimg01.gif", ...),
// or an empty text for an index outside 1..kTextPatternCount.
std::string TextPatternResourceName(int index);

// "#RRGGBB" of a COLORREF (whose low byte is red); a value with a top-byte bit
// set stands for the COLORREF `fallbackRef`.
std::string CssHexColor(int colorRef, std::uint32_t fallbackRef);
// 0xRRGGBB of a COLORREF, with the same fallback.
std::uint32_t RgbOfColorRef(int colorRef, std::uint32_t fallbackRef);
// A CSS string literal in double quotes: '"' and '\' escaped, '<' as "\3C ", so
// that it can stand in a style element as well as in an attribute.
std::string CssStringLiteral(std::string_view text);
// "file://" + the path, every byte but letters, digits, "-._~/" percent-encoded.
std::string FileUrlOfPath(std::string_view path);
// '&', '<', '>', '"' and '\'' as character references.
std::string HtmlEscape(std::string_view text);
