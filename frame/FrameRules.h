// The main frame's decisions that need no window: what a progress report does to
// the progress bar, what the address bar shows, and the stored form of the window
// placement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ProgressStep { Unchanged, Show, Hide };

struct ProgressDecision {
    ProgressStep step = ProgressStep::Unchanged;
    int percent = 0;  // the bar's position when step is Show
    bool operator==(const ProgressDecision&) const = default;
};

// Progress p of maximum m: nothing for p >= 0 and m == 0; shown at p * 100 / m
// while 0 <= p < m; hidden otherwise (also for p < 0 and for p >= m).
ProgressDecision DecideProgress(int progress, int maximum);

// The address bar's new text for a location, or nothing for an empty one; a
// location on the local server loses the server's base address, and escaped
// Chinese (any non-ASCII character) is shown as the characters. What is stored
// and compared stays the escaped form.
std::optional<std::string> AddressTextFor(std::string_view url, std::string_view baseUrl);

// Show commands of a stored placement.
inline constexpr std::uint32_t SW_SHOWNORMAL = 1;
inline constexpr std::uint32_t SW_SHOWMINIMIZED = 2;
inline constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;
inline constexpr std::uint32_t SW_MINIMIZE = 6;
inline constexpr std::uint32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr std::uint32_t SW_RESTORE = 9;
inline constexpr std::uint32_t SW_FORCEMINIMIZE = 11;
inline constexpr std::uint32_t WPF_RESTORETOMAXIMIZED = 2;

// The 44-byte window-placement record as the INI file stores it: eleven
// little-endian 32-bit fields.
struct WindowPlacement {
    static constexpr std::uint32_t kLength = 44;
    std::uint32_t length = kLength;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = SW_SHOWNORMAL;
    std::int32_t minX = -1, minY = -1;
    std::int32_t maxX = -1, maxY = -1;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowPlacement&) const = default;
};

std::vector<std::uint8_t> PlacementToBytes(const WindowPlacement& placement);
// Nothing unless the bytes are exactly one record whose length field is 44.
std::optional<WindowPlacement> PlacementFromBytes(const std::vector<std::uint8_t>& bytes);

// The profile's text form of bytes: each byte as 'A' plus its low nibble, then 'A'
// plus its high nibble.
std::string EncodeProfileBinary(const std::vector<std::uint8_t>& bytes);
// Nothing for a text of odd length or with a letter outside 'A'..'P'.
std::optional<std::vector<std::uint8_t>> DecodeProfileBinary(std::string_view text);

// A stored show command as the window opens: the minimising ones restore instead.
std::uint32_t ShowCommandAtStart(std::uint32_t stored);

// The sizes a window may take: its maximised size and position and its largest
// size while dragged.
struct MinMaxInfo {
    int maxWidth = 0;
    int maxHeight = 0;
    int maxX = 0;
    int maxY = 0;
    int maxTrackWidth = 0;
    int maxTrackHeight = 0;
    bool operator==(const MinMaxInfo&) const = default;
};

// The desktop's work area; right and bottom lie just outside it.
struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

inline constexpr int kWindowWidthLimit = 800;

// The 800-pixel width: with the limit on and a proposed maximised width above
// 800, maximised and dragged widths stop at 800, heights at the work area's, and
// a maximised window sits centred (measured from the screen's left edge, the
// division cut toward zero) with its top at 0. Smaller proposals pass unchanged.
MinMaxInfo ApplyWidthLimit(const MinMaxInfo& proposed, bool limitOn, const WorkArea& workArea);
