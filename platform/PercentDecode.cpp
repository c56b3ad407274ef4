#include "platform/PercentDecode.h"

#include "platform/CodePage.h"

#include <cctype>
#include <vector>

namespace platform {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text, bool* decodedAny) {
    std::string out;
    out.reserve(text.size());
    bool decoded = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // For "%41" this is 4 << 4 | 1 = 65, the letter A. The output is not scanned
                // again, so "%2541" gives "%41".
                out.push_back(static_cast<char>(high << 4 | low));
                i += 2;
                decoded = true;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    if (decodedAny) *decodedAny = decoded;
    return out;
}

namespace {

// The byte of a "%XY" escape at `at`, or -1 when none stands there.
int EscapedByteAt(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size() || text[at] != '%') return -1;
    const int high = HexDigitValue(text[at + 1]);
    const int low = HexDigitValue(text[at + 2]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

// The length of the UTF-8 sequence a lead byte opens, 0 for no lead byte.
std::size_t SequenceLength(unsigned char lead) {
    // 0xC0 and 0xC1 could only open overlong forms, and leads above 0xF4 would pass U+10FFFF, so
    // neither counts.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

std::string DecodeCharacterEscapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const int lead = EscapedByteAt(text, i);
        if (lead == ' ') {
            out.push_back(' ');
            i += 3;
            continue;
        }
        const std::size_t length = lead < 0 ? 0 : SequenceLength(static_cast<unsigned char>(lead));
        if (length != 0) {
            std::string character(1, static_cast<char>(lead));
            for (std::size_t k = 1; k < length; ++k) {
                const int next = EscapedByteAt(text, i + 3 * k);
                if (next < 0) break;
                character.push_back(static_cast<char>(next));
            }
            if (character.size() == length && IsValidUtf8(character)) {
                out += character;
                i += 3 * length;
                continue;
            }
        }
        if (lead >= 0) {
            out.append(text.substr(i, 3));
            i += 3;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

std::string PercentEncodePath(std::string_view path) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    static constexpr std::string_view kKept = "-_.!~*'()/";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test comes first because isalnum depends on the locale and could accept bytes
        // above 0x7F.
        if ((byte < 0x80 && std::isalnum(byte)) || kKept.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 15]);
        }
    }
    return out;
}

}  // namespace platform
