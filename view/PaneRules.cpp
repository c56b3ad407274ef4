/*
 * Carries an archive entry's name to a local-server address and back, and finds the line that
 * shows it. The way back need not restore the name exactly, since a '\' may have been written as
 * '/'; FindEntryLine therefore retries with the separators exchanged. The pane width and the path
 * cuts stand apart from this and keep no state.
 */
#include "view/PaneRules.h"

#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"

#include <strings.h>

#include <algorithm>

// A frame of 900 would give 300 and gets 350; one of 1200 gets 400.
int FileBarWidth(int frameWidth) { return std::max(kMinFileBarWidth, frameWidth / 3); }

std::string FolderOfFile(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // The general cut would give an empty text here, which means "no folder" to the caller.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string NameOfFile(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string EntryAddress(std::string_view baseUrl, std::string_view entry, bool backslashSeparates) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address(baseUrl);
    // Three characters a byte is the worst case, so the loop does not reallocate.
    address.reserve(address.size() + entry.size() * 3);
    for (const char c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            address.push_back(c);
        } else if (c == '\\' && backslashSeparates) {
            address.push_back('/');
        } else {
            // The byte 0xE4 becomes "%E4". The unsigned cast above keeps the table index from
            // going negative for bytes from 0x80 up.
            address.push_back('%');
            address.push_back(kHex[byte >> 4]);
            address.push_back(kHex[byte & 0x0F]);
        }
    }
    return address;
}

std::string CurrentArchiveEntryAddress(std::string_view entry) {
    return EntryAddress(g_serverBaseUrl.Get(), entry, theArchiveSession.SeparatesWithBackslash());
}

std::optional<std::string> EntryOfAddress(std::string_view address, std::string_view baseUrl) {
    // An empty base would count as the prefix of every address.
    if (baseUrl.empty() || address.substr(0, baseUrl.size()) != baseUrl) return std::nullopt;
    // The '/' put in front gives DecodeUrlPath a rooted path; it is taken off again after
    // decoding.
    std::string raw = "/";
    raw += address.substr(baseUrl.size());
    std::optional<std::string> decoded = DecodeUrlPath(raw);
    if (!decoded) return std::nullopt;
    decoded->erase(0, 1);
    return decoded;
}

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Equal sizes are checked first because the compare is bounded by a's length alone.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

int FindLine(const std::vector<std::string>& lines, std::string_view entry, bool ignoreCase) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (ignoreCase ? EqualsIgnoringCase(lines[i], entry) : lines[i] == entry) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

int FindEntryLine(const std::vector<std::string>& lines, std::string_view entry) {
    if (entry.empty()) return -1;
    // The exact pass covers all lines first, so that with both "A.htm" and "a.htm" listed each
    // finds its own line.
    if (const int exact = FindLine(lines, entry, false); exact >= 0) return exact;
    if (const int anyCase = FindLine(lines, entry, true); anyCase >= 0) return anyCase;
    std::string backslashed(entry);
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    if (const int found = FindLine(lines, backslashed, true); found >= 0) return found;
    std::string slashed(entry);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return FindLine(lines, slashed, true);
}
