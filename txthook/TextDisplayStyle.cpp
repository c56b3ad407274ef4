/*
 * Turns the text options into four strings of CSS and HTML attribute text, then puts them into a
 * page template. MakeTextDisplayStyle builds the strings and asks ChooseTextBackground which kind
 * of background applies; ApplyTextDisplayStyle then copies the template with those strings in
 * place. The helpers hold no state, so the same input gives the same text. Escaping happens while
 * the strings are built, and the template step inserts them unchanged.
 */
#include "txthook/TextDisplayStyle.h"

#include <cstdio>

namespace {

// Position gives the pattern number less one: pattern 1 is the first name, pattern 14 the last.
// Reordering the names changes what an already chosen number shows. The list must stay as long as
// kTextPatternCount, since a missing name would be a null pointer that TextPatternResourceName
// turns into a string.
constexpr const char* kPatternResources[kTextPatternCount] = {
    "prairie.png", "bkimg01.gif", "bkimg02.gif", "bkimg03.gif", "bkimg04.jpg",
    "bkimg05.gif", "bkimg06.jpg", "bkimg07.jpg", "bkimg08.gif", "bkimg09.png",
    "bkimg10.png", "bkimg11.jpg", "bkimg12.jpg", "bkimg13.jpg",
};

constexpr std::uint32_t kBlack = 0x000000;

bool IsUnreservedPathByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9" and a space "%20". A '%' in the path
// is encoded too, as "%25", so a file name such as "a%20b" keeps its meaning.
std::string PercentEncodePath(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        // Plain char may be signed; without the cast a byte above 0x7F could give a negative index
        // into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreservedPathByte(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string QuotedBackground(const std::string& url) {
    return "bgProperties=fixed background=\"" + HtmlEscape(url) + "\"";
}

}  // namespace

std::uint32_t RgbOfColorRef(int colorRef, std::uint32_t fallbackRef) {
    auto value = static_cast<std::uint32_t>(colorRef);
    // Minus one, for example, becomes 0xFFFFFFFF and selects the fallback. The fallback is not
    // tested again; its top byte is simply dropped by the masks below.
    if ((value & 0xFF000000u) != 0) value = fallbackRef;
    const std::uint32_t red = value & 0xFF;
    const std::uint32_t green = (value >> 8) & 0xFF;
    const std::uint32_t blue = (value >> 16) & 0xFF;
    // Swaps red and blue: kDefaultTextBackground, 0xF1EBE4, has red E4, green EB and blue F1, and
    // comes out as 0xE4EBF1.
    return (red << 16) | (green << 8) | blue;
}

std::string CssHexColor(int colorRef, std::uint32_t fallbackRef) {
    const std::uint32_t rgb = RgbOfColorRef(colorRef, fallbackRef);
    // Exactly '#', six digits and the terminating null.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return text;
}

std::string CssStringLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        // The space ends the CSS escape; without it a following hex digit, as in "<b", would be
        // read as part of the number.
        case '<': out += "\\3C "; break;
        default: out += c; break;
        }
    }
    out += '"';
    return out;
}

std::string FileUrlOfPath(std::string_view path) { return "file://" + PercentEncodePath(path); }

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string TextPatternResourceName(int index) {
    // The empty result doubles as "no pattern" for ChooseTextBackground.
    if (index < 1 || index > kTextPatternCount) return {};
    return kPatternResources[index - 1];
}

TextBackground ChooseTextBackground(const TextDisplayStyleInput& input) {
    TextBackground background;
    // Set before the kind is chosen, so it holds the colour even when a picture or pattern wins.
    background.rgb = RgbOfColorRef(input.backgroundColor, kDefaultTextBackground);
    if (!input.picturePath.empty()) {
        background.kind = TextBackgroundKind::Picture;
        background.picturePath = input.picturePath;
    } else if (std::string name = TextPatternResourceName(input.pattern); !name.empty()) {
        background.kind = TextBackgroundKind::Pattern;
        background.patternResource = std::move(name);
    }
    return background;
}

TextDisplayStyle MakeTextDisplayStyle(const TextDisplayStyleInput& input) {
    TextDisplayStyle style;
    // Each declaration ends in ';' so that any subset can be joined: bold with size 12 gives
    // "font-weight: bold;font-size: 12pt;".
    if (input.bold) style.font += "font-weight: bold;";
    if (input.underline) style.font += "text-decoration:underline;";
    if (input.fontSize != 0) style.font += "font-size: " + std::to_string(input.fontSize) + "pt;";
    if (!input.faceName.empty()) style.font += "font-family: " + CssStringLiteral(input.faceName) + ";";

    style.height = "line-height: " + std::to_string(input.lineHeight) + "%;";
    style.color = "color: " + CssHexColor(input.textColor, kBlack) + ";";

    const TextBackground background = ChooseTextBackground(input);
    switch (background.kind) {
    case TextBackgroundKind::Picture:
        style.background = QuotedBackground(FileUrlOfPath(background.picturePath));
        break;
    case TextBackgroundKind::Pattern:
        style.background =
            QuotedBackground("res://" + PercentEncodePath(input.executablePath) + "/" + background.patternResource);
        break;
    case TextBackgroundKind::Colour:
        // The value needs no quotes or escaping, being only '#' and hex digits.
        style.background = "bgColor=" + CssHexColor(input.backgroundColor, kDefaultTextBackground);
        break;
    }
    return style;
}

std::string ApplyTextDisplayStyle(std::string_view templateText, const TextDisplayStyle& style) {
    const std::pair<std::string_view, const std::string*> placeholders[] = {
        {"%font%", &style.font},
        {"%height%", &style.height},
        {"%color%", &style.color},
        {"%background%", &style.background},
    };
    std::string out;
    out.reserve(templateText.size() + 256);
    std::size_t at = 0;
    while (at < templateText.size()) {
        bool replaced = false;
        if (templateText[at] == '%') {
            for (const auto& [name, text] : placeholders) {
                // Near the end of the template substr returns a shorter piece, which cannot equal
                // the name, so a cut-off "%fon" is copied as it stands.
                if (templateText.substr(at, name.size()) == name) {
                    out += *text;
                    at += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Also takes a '%' that starts no known name, so ordinary percentages such as "100%"
        // survive; advancing here keeps the loop moving.
        if (!replaced) out += templateText[at++];
    }
    return out;
}
