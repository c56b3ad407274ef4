// Text encodings: UTF-8 inside the program, GB18030 (a superset of code page
// 936) for the legacy names found in archives and in older data files.
//
// Every function is safe to call from any thread at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether every byte is below 0x80.
bool IsAscii(std::string_view bytes);

// A byte with ASCII upper case made lower case; every other byte as it is.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the two are the same but for the case of ASCII letters.
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence at the end.
bool IsValidUtf8(std::string_view bytes);

// GB18030 bytes as UTF-8. Each sequence that is not valid GB18030, and a
// truncated sequence at the end, becomes U+FFFD; never throws.
std::string Gb18030ToUtf8(std::string_view bytes);

// UTF-8 text as GB18030; nullopt when the text is not valid UTF-8.
std::optional<std::string> Utf8ToGb18030(std::string_view text);

// The bytes unchanged when they are valid UTF-8, else read as GB18030.
std::string ToUtf8FromLegacy(std::string_view bytes);

// A text file of lines as UTF-8: each line (up to and with its '\n') is taken as
// UTF-8 when it is valid UTF-8, else as GB18030, on its own, so one line left in
// the legacy code page never changes how the others read.
std::string LinesToUtf8FromLegacy(std::string_view text);

// The longest start of the text of at most maxBytes bytes that does not end
// inside a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace platform
