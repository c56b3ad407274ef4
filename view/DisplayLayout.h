// The arithmetic of the reader view that needs no window: where the browser sits
// under the display-width limit, which download-control flags the options give,
// and how the engine's status text and page title are shown.
#pragma once

#include "browser/DownloadControlFlags.h"

#include <cstdint>
#include <string>
#include <string_view>

class CParaBlock;

struct HorizontalSpan {
    int left = 0;
    int right = 0;
    bool operator==(const HorizontalSpan&) const = default;
};

// The browser's span when the display width is limited to `limit` pixels inside
// the view's span: centred, both divisions toward zero, never clamped to the view
// (a limit wider than the view reaches beyond both sides).
HorizontalSpan LimitedBrowserSpan(HorizontalSpan view, int limit);

// Whether a stored colour selects the desktop's window colour rather than itself
// (any of its top eight bits set).
bool SelectsSystemWindowColor(int colorRef);

// The flags the engine is told, option by option in a fixed order.
std::uint32_t DownloadFlagsFromOptions(const CParaBlock& options);

// The message-pane text for the engine's status text: the idle text for an empty
// one, otherwise the text with the first occurrence of the local server's base
// address cut out, so a link into an archive shows as its entry path.
std::string StatusTextFor(std::string_view engineText, std::string_view baseUrl, std::string_view idleText);

// The document title for a page title: what follows the first occurrence of the
// base address, with or without its scheme, or the whole title.
std::string TitleFor(std::string_view title, std::string_view baseUrl);
