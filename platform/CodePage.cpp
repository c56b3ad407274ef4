#include "platform/CodePage.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace platform {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

// One conversion direction, opened once per thread: an iconv descriptor keeps
// shift state and must never be used by two threads at once.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (IsOpen()) iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    enum class Stop { Done, Invalid, Truncated };

    // Converts as much of `in` as it can, appending to `out`; `in` is left at
    // the first byte that could not be converted.
    Stop Convert(std::string_view& in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
        char buffer[4096];
        while (!in.empty()) {
            char* inPtr = const_cast<char*>(in.data());
            size_t inLeft = in.size();
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            const int error = errno;
            out.append(buffer, outPtr - buffer);
            in.remove_prefix(in.size() - inLeft);
            if (rc != static_cast<size_t>(-1)) break;
            if (error == E2BIG) continue;
            return error == EINVAL ? Stop::Truncated : Stop::Invalid;
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, outPtr - buffer);
        return Stop::Done;
    }

private:
    iconv_t m_cd;
};

}  // namespace

bool IsAscii(std::string_view bytes) {
    // Eight bytes at a time and no early exit, so that the compiler vectorises
    // it: pages as large as a megabyte are checked on every request.
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        seen |= word;
    }
    for (; i < bytes.size(); ++i) seen |= static_cast<unsigned char>(bytes[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int trail;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first trail byte
        if (c >= 0xC2 && c <= 0xDF) {
            trail = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            trail = 2;
            if (c == 0xE0) lo = 0xA0;        // overlong
            else if (c == 0xED) hi = 0x9F;   // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            trail = 3;
            if (c == 0xF0) lo = 0x90;        // overlong
            else if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
        } else {
            return false;
        }
        if (end - p <= trail) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= trail; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += trail + 1;
    }
    return true;
}

std::string Gb18030ToUtf8(std::string_view bytes) {
    if (IsAscii(bytes)) return std::string(bytes);
    thread_local Converter converter("UTF-8", "GB18030");
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    if (!converter.IsOpen()) {
        // Without the converter only the ASCII bytes can be trusted.
        for (unsigned char c : bytes) {
            if (c < 0x80) out.push_back(static_cast<char>(c));
            else out.append(kReplacementUtf8);
        }
        return out;
    }
    std::string_view rest = bytes;
    for (;;) {
        const Converter::Stop stop = converter.Convert(rest, out);
        if (stop == Converter::Stop::Done) break;
        out.append(kReplacementUtf8);
        if (stop == Converter::Stop::Truncated) break;
        // Skip only the lead byte: a trail byte that broke the sequence may be
        // the start of the next character (often an ASCII one).
        rest.remove_prefix(1);
    }
    return out;
}

std::optional<std::string> Utf8ToGb18030(std::string_view text) {
    if (!IsValidUtf8(text)) return std::nullopt;
    if (IsAscii(text)) return std::string(text);
    thread_local Converter converter("GB18030", "UTF-8");
    if (!converter.IsOpen()) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    if (converter.Convert(rest, out) != Converter::Stop::Done) return std::nullopt;
    return out;
}

std::string ToUtf8FromLegacy(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return Gb18030ToUtf8(bytes);
}

std::string LinesToUtf8FromLegacy(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    // No GB18030 character holds the byte '\n', so a line ends where UTF-8 and
    // GB18030 both end it.
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        out += ToUtf8FromLegacy(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    std::size_t cut = maxBytes;
    // A cut before a trail byte (10xxxxxx) would split the character it belongs to.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace platform
