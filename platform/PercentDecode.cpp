#include "platform/PercentDecode.h"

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

}  // namespace platform
