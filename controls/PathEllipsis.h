// Shortening a label's text to the label's width: in the middle of a path, so
// that the file name stays in sight. The width of a text comes from the caller,
// so the rule needs no font.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The width a text takes when drawn (in any unit the caller likes).
using TextWidthFunction = std::function<int(std::string_view)>;

// "…", the mark put where text was left out.
inline constexpr char kEllipsisMark[] = "\xE2\x80\xA6";

// The UTF-8 path itself when it fits `width`; else as much of its start as
// fits, the mark, and its last component ("/" and the name). When even the
// mark and the last component do not fit, that text is cut at its end with a
// second mark; at the least the mark alone remains. Never cuts inside a
// character.
std::string PathEllipsis(std::string_view path, int width, const TextWidthFunction& widthOf);

// The longest start of `text` that, followed by the mark, fits `width`
// (the mark alone when nothing does); the text itself when it fits.
std::string EndEllipsis(std::string_view text, int width, const TextWidthFunction& widthOf);
