// The rules of the pop-up and address filters that need no window: when a new
// window counts as one the page opened by itself, which addresses a caught
// pop-up may open in the reader, and whether an address holds one of the
// user's filter words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Milliseconds of a clock that never goes back (the wall clock may).
std::int64_t TickCount();

inline constexpr std::int64_t kPopupClickGraceMs = 200;
inline constexpr std::int64_t kPopupAfterCompleteMs = 700;

// A new window is the page's own doing, and blocked, when the reader has not
// clicked in the last 200 ms and the page is still loading or completed less
// than 700 ms ago.
bool IsPopupBlocked(std::int64_t now, std::int64_t lastClick, std::int64_t lastComplete, bool documentComplete);

// Whether the reader may open a pop-up's address in its own view: web pages
// (http, https) always, local files only for a page that is a local file
// itself. Everything else (paths, "file:" for a web page, "res:", scripts,
// data, the engine's "about:blank#blocked") is dropped as filtered.
bool MayOpenCaughtAddress(std::string_view address, std::string_view askingPage);

// Whether the address ends in ".txt", in any case.
bool IsTextDocumentAddress(std::string_view address);

// The address as a reader reads it: escapes decoded (as UTF-8, else as
// GB18030) and an internationalised host name in its own letters.
std::string AddressDisplayForm(std::string_view address);

// The characters that split an address into tokens.
inline constexpr std::string_view kFilterSeparators = " :/\\.=?'\"";

// Whether a token of the address (split at every separator, runs of
// separators giving no empty tokens) equals one of the words, without regard
// to case (Unicode case folding).
bool AddressHasFilterWord(std::string_view address, const std::vector<std::string>& words);

// With the filter on (PARA_WND_FILTER), whether the address in its display form
// holds one of g_filterWords.
bool IsUrlFiltered(std::string_view address);
