// Percent-escapes ("%41") turned back into bytes, as addresses, the key store's
// values and request paths write them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// 0-15 for a hexadecimal digit of either case, -1 for anything else.
int HexDigitValue(char c);

// Every "%XY" with two hex digits becomes its byte; a '%' not followed by two
// hex digits stands for itself. `decodedAny`, when given, tells whether an
// escape was met.
std::string PercentDecode(std::string_view text, bool* decodedAny = nullptr);

}  // namespace platform
