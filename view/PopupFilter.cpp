/*
 * Judges pop-up windows by time, by scheme and by the words in their address. For the word filter,
 * IsUrlFiltered checks the setting, AddressDisplayForm turns the address into readable UTF-8, and
 * AddressHasFilterWord cuts that into tokens and compares them with the words after folding case
 * on both sides. The time rule is separate and works on millisecond values that must all come from
 * one clock, such as TickCount.
 */
#include "view/PopupFilter.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "platform/CodePage.h"
#include "platform/PercentDecode.h"

#include <locale.h>
#include <strings.h>
#include <wctype.h>

#include <chrono>

namespace {

// The colon must follow the scheme directly, so "http" does not match "https:". The size test
// keeps that index in range.
bool HasSchemeNoCase(std::string_view address, std::string_view scheme) {
    return address.size() > scheme.size() && address[scheme.size()] == ':' &&
           strncasecmp(address.data(), scheme.data(), scheme.size()) == 0;
}

// U+4E2D takes the three-byte branch and becomes E4 B8 AD.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of valid UTF-8 text (the callers only pass valid text); a
// stray byte stands for itself.
std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text is read as a single byte, so the loop below
        // never reads past the end.
        if (i + length > text.size()) length = 1;
        // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += c;
        i += length;
    }
    return out;
}

// RFC 3492 decoding of the part of a label after "xn--"; false for anything
// that is not a well-formed encoding.
bool DecodePunycode(std::string_view input, std::u32string& output) {
    constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    constexpr std::uint32_t kMax = 0x10FFFF;
    // Sets the bias for the next number from the size of the last one; the first is damped much
    // harder, as it includes the whole jump from 128 to the script in use.
    auto adapt = [](std::uint32_t delta, std::uint32_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        std::uint32_t k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
    };
    auto digit = [](char c) -> std::uint32_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
        if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
        // Not a digit; the caller refuses any value from kBase up.
        return kBase;
    };

    output.clear();
    // The last '-' parts the literal ASCII characters from the encoded numbers; without one,
    // everything is encoded.
    const std::size_t dash = input.rfind('-');
    std::size_t in = 0;
    if (dash != std::string_view::npos) {
        for (std::size_t k = 0; k < dash; ++k) {
            if (static_cast<unsigned char>(input[k]) >= 0x80) return false;
            output += static_cast<char32_t>(input[k]);
        }
        in = dash + 1;
    }
    std::uint32_t n = 128, i = 0, bias = 72;
    // Each round reads one number and inserts one character. For "fiqs8s" the digits 5, 8, 16 give
    // 5 + 8*35 + 16*1225 = 19885, so n is 128 + 19885 = 0x4E2D at position 0. The bias becomes 21,
    // and 18, 34, 18 bring i from 1 to 4513; with two positions that adds 2256 to n, giving 0x56FD
    // at position 1.
    while (in < input.size()) {
        const std::uint32_t oldI = i;
        std::uint32_t w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return false;
            const std::uint32_t d = digit(input[in++]);
            // Dividing the room left, instead of multiplying first, keeps the overflow test itself
            // from wrapping round.
            if (d >= kBase || d > (UINT32_MAX - i) / w) return false;
            i += d * w;
            const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (d < t) break;
            if (w > UINT32_MAX / (kBase - t)) return false;
            w *= kBase - t;
        }
        const auto points = static_cast<std::uint32_t>(output.size() + 1);
        bias = adapt(i - oldI, points, oldI == 0);
        if (i / points > kMax - n) return false;
        // i counts positions and code points together: the quotient moves the code point on, the
        // remainder is the place to insert.
        n += i / points;
        i %= points;
        // Surrogates are refused because AppendUtf8 would write them as invalid UTF-8.
        if (n > kMax || (n >= 0xD800 && n <= 0xDFFF)) return false;
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return true;
}

std::string DisplayHost(std::string_view host) {
    std::string out;
    std::size_t start = 0;
    while (start <= host.size()) {
        std::size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(start, end - start);
        std::u32string decoded;
        // A label that fails to decode is copied as it stands, even when its neighbours are
        // decoded.
        if (label.size() > 4 && strncasecmp(label.data(), "xn--", 4) == 0 && DecodePunycode(label.substr(4), decoded)) {
            for (const char32_t c : decoded) AppendUtf8(out, c);
        } else {
            out += label;
        }
        if (end == host.size()) break;
        out += '.';
        start = end + 1;
    }
    return out;
}

locale_t FoldingLocale() {
    // Made once and kept for the life of the process. The fixed locale makes folding independent
    // of the user's language; if it cannot be made, FoldCase handles ASCII letters only.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

std::u32string FoldCase(std::u32string text) {
    const locale_t locale = FoldingLocale();
    for (char32_t& c : text) {
        if (locale) {
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
        } else if (c >= 'A' && c <= 'Z') {
            c = c - 'A' + 'a';
        }
    }
    return text;
}

// The range test must come before the narrowing cast: U+012F would otherwise be cut to 0x2F, a
// '/'.
bool IsSeparator(char32_t c) { return c < 0x80 && kFilterSeparators.find(static_cast<char>(c)) != std::string_view::npos; }

}  // namespace

std::int64_t TickCount() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set; its values serve only for
    // differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Both conditions must hold to block: a recent click lets the window through even while the page
// loads, and a page that completed long enough ago may open one without a click.
bool IsPopupBlocked(std::int64_t now, std::int64_t lastClick, std::int64_t lastComplete, bool documentComplete) {
    const bool noRecentClick = now - lastClick > kPopupClickGraceMs;
    const bool justLoaded = now - lastComplete < kPopupAfterCompleteMs || !documentComplete;
    return noRecentClick && justLoaded;
}

bool MayOpenCaughtAddress(std::string_view address, std::string_view askingPage) {
    if (HasSchemeNoCase(address, "http") || HasSchemeNoCase(address, "https")) return true;
    // A local file opens only on behalf of a page that is itself a local file; other schemes, such
    // as "javascript", are refused.
    return HasSchemeNoCase(address, "file") && HasSchemeNoCase(askingPage, "file");
}

bool IsTextDocumentAddress(std::string_view address) {
    return address.size() >= 4 && strncasecmp(address.data() + address.size() - 4, ".txt", 4) == 0;
}

std::string AddressDisplayForm(std::string_view address) {
    std::string text(address);
    const std::size_t colon = text.find(':');
    // Addresses without "//" after the first colon have no host to rewrite and are only
    // percent-decoded.
    if (colon != std::string::npos && text.compare(colon + 1, 2, "//") == 0) {
        const std::size_t authorityStart = colon + 3;
        std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
        if (authorityEnd == std::string::npos) authorityEnd = text.size();
        // The search runs backwards from the end of the authority, so an '@' in the path is not
        // taken for the end of the user name.
        std::size_t hostStart = text.rfind('@', authorityEnd);
        hostStart = hostStart == std::string::npos || hostStart < authorityStart ? authorityStart : hostStart + 1;
        std::size_t hostEnd = authorityEnd;
        // A bracketed IPv6 host has colons of its own, so it is not searched for a port.
        if (hostStart < authorityEnd && text[hostStart] != '[') {
            const std::size_t port = text.find(':', hostStart);
            if (port != std::string::npos && port < authorityEnd) hostEnd = port;
        }
        const std::string host = DisplayHost(std::string_view(text).substr(hostStart, hostEnd - hostStart));
        text = text.substr(0, hostStart) + host + text.substr(hostEnd);
    }
    // Decoding comes last, since an escaped '/' or '@' turned plain earlier would shift the host's
    // bounds.
    return platform::ToUtf8FromLegacy(platform::PercentDecode(text));
}

// Words match whole tokens: "ad" does not match "loads". A word that contains a separator, or is
// empty, matches nothing.
bool AddressHasFilterWord(std::string_view address, const std::vector<std::string>& words) {
    if (words.empty()) return false;
    std::vector<std::u32string> folded;
    folded.reserve(words.size());
    for (const std::string& word : words) folded.push_back(FoldCase(DecodeUtf8(word)));

    const std::u32string text = FoldCase(DecodeUtf8(address));
    std::size_t start = 0;
    while (start < text.size()) {
        while (start < text.size() && IsSeparator(text[start])) ++start;
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) ++end;
        if (end > start) {
            const std::u32string_view token(text.data() + start, end - start);
            for (const std::u32string& word : folded) {
                if (token == word) return true;
            }
        }
        start = end;
    }
    return false;
}

bool IsUrlFiltered(std::string_view address) {
    // With the setting at 0 the address is not even decoded.
    if (theParaBlock.GetInt(PARA_WND_FILTER) == 0) return false;
    return AddressHasFilterWord(AddressDisplayForm(address), g_filterWords);
}
