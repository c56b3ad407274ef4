// Percent-escapes ("%41") turned back into bytes, as addresses, the key store's
// values and request paths write them, and a path written in that form.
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

// For showing an address, as browsers show one: the escapes that spell non-ASCII
// UTF-8 characters ("%E4%B9%A6") become those characters and "%20" a blank;
// escapes of other ASCII bytes ("%25", "%2F", "%23") and of bytes that form no
// character stay as they are, so the text shown still names the same address.
std::string DecodeCharacterEscapes(std::string_view text);

// The path with every byte written as "%XY" (upper-case digits) but the letters and
// digits of ASCII, "-_.!~*'()" and "/": the URL form of a path (RFC 2396) that the
// desktop's trash keeps in its info files.
std::string PercentEncodePath(std::string_view path);

}  // namespace platform
