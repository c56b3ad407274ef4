/*
 * Each function works from its arguments alone and keeps no state. A window placement is saved by
 * turning its fields into bytes and the bytes into letters, and loaded by the reverse steps, which
 * give nothing for malformed input so that the caller can fall back to its defaults. The other
 * functions settle progress, address text, the first show command and the size limit.
 */
#include "frame/FrameRules.h"

#include "platform/PercentDecode.h"

ProgressDecision DecideProgress(int progress, int maximum) {
    if (progress >= 0 && maximum == 0) return {};
    if (progress >= 0 && progress < maximum) {
        // Widened before multiplying: 30,000,000 of 60,000,000 makes 3,000,000,000 on the way, too
        // much for a 32-bit int, and ends as 50.
        return {ProgressStep::Show, static_cast<int>(static_cast<long long>(progress) * 100 / maximum)};
    }
    return {ProgressStep::Hide, 0};
}

std::optional<std::string> AddressTextFor(std::string_view url, std::string_view baseUrl) {
    if (url.empty()) return std::nullopt;
    // With the base "abc", "abc/x.htm" leaves "/x.htm". A location equal to the base gives an
    // empty text, which is not the same as nothing.
    if (!baseUrl.empty() && url.substr(0, baseUrl.size()) == baseUrl) url.remove_prefix(baseUrl.size());
    return platform::DecodeCharacterEscapes(url);
}

namespace {

void PutField(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t GetField(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    std::uint32_t value = 0;
    // The index counts fields, not bytes: field 2 lies in bytes 8 to 11. The caller must have
    // checked the size.
    for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[index * 4 + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

std::vector<std::uint8_t> PlacementToBytes(const WindowPlacement& p) {
    std::vector<std::uint8_t> out;
    out.reserve(WindowPlacement::kLength);
    // This order is the stored format, and PlacementFromBytes reads by the same positions. The
    // casts keep the bits, so -1 becomes four bytes of FF.
    for (std::uint32_t field : {p.length, p.flags, p.showCmd, static_cast<std::uint32_t>(p.minX),
                                static_cast<std::uint32_t>(p.minY), static_cast<std::uint32_t>(p.maxX),
                                static_cast<std::uint32_t>(p.maxY), static_cast<std::uint32_t>(p.left),
                                static_cast<std::uint32_t>(p.top), static_cast<std::uint32_t>(p.right),
                                static_cast<std::uint32_t>(p.bottom)}) {
        PutField(out, field);
    }
    return out;
}

std::optional<WindowPlacement> PlacementFromBytes(const std::vector<std::uint8_t>& bytes) {
    // The size is tested first, so that GetField does not read past the end of a short record.
    if (bytes.size() != WindowPlacement::kLength || GetField(bytes, 0) != WindowPlacement::kLength) {
        return std::nullopt;
    }
    WindowPlacement p;
    p.flags = GetField(bytes, 1);
    p.showCmd = GetField(bytes, 2);
    p.minX = static_cast<std::int32_t>(GetField(bytes, 3));
    p.minY = static_cast<std::int32_t>(GetField(bytes, 4));
    p.maxX = static_cast<std::int32_t>(GetField(bytes, 5));
    p.maxY = static_cast<std::int32_t>(GetField(bytes, 6));
    p.left = static_cast<std::int32_t>(GetField(bytes, 7));
    p.top = static_cast<std::int32_t>(GetField(bytes, 8));
    p.right = static_cast<std::int32_t>(GetField(bytes, 9));
    p.bottom = static_cast<std::int32_t>(GetField(bytes, 10));
    return p;
}

std::string EncodeProfileBinary(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // Byte 0x2C has the low nibble 12 and the high nibble 2 and becomes "MC".
        text.push_back(static_cast<char>('A' + (byte & 0x0F)));
        text.push_back(static_cast<char>('A' + (byte >> 4)));
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> DecodeProfileBinary(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const char low = text[i];
        const char high = text[i + 1];
        // Lower-case letters are refused too. An empty text passes and gives an empty list.
        if (low < 'A' || low > 'P' || high < 'A' || high > 'P') return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>((low - 'A') | ((high - 'A') << 4)));
    }
    return bytes;
}

std::uint32_t ShowCommandAtStart(std::uint32_t stored) {
    switch (stored) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return SW_RESTORE;
    default:
        return stored;
    }
}

MinMaxInfo ApplyWidthLimit(const MinMaxInfo& proposed, bool limitOn, const WorkArea& workArea) {
    if (!limitOn || proposed.maxWidth <= kWindowWidthLimit) return proposed;
    MinMaxInfo limited = proposed;
    limited.maxWidth = kWindowWidthLimit;
    limited.maxTrackWidth = kWindowWidthLimit;
    limited.maxHeight = workArea.bottom - workArea.top;
    limited.maxTrackHeight = limited.maxHeight;
    // A work area 1920 wide gives (1920 - 800) / 2 = 560.
    limited.maxX = (workArea.right - workArea.left - kWindowWidthLimit) / 2;
    limited.maxY = 0;
    return limited;
}
