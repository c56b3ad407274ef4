// The saved layout of the frame's control bars under one profile name in the INI
// file: a summary section "<name>-Summary" (the number of bar records and the
// window toolkit's own layout blob) and one section "<name>-Bar<i>" per bar.
//
// A state is applied only when every bar it names exists in the frame at that
// moment: at creation the frame has only its tool bar, rebar and status bar, so a
// state saved while the side panes existed is never applied.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The framework's ids of the frame's fixed bars.
inline constexpr std::uint32_t AFX_IDW_TOOLBAR = 0xE800;
inline constexpr std::uint32_t AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr std::uint32_t AFX_IDW_REBAR = 0xE81F;

struct BarRecord {
    std::uint32_t barId = 0;
    bool visible = true;
    bool floating = false;
    // Bars docked in this one (a dock bar's list); 0 marks a row break.
    std::vector<std::uint32_t> dockedBarIds;
    bool operator==(const BarRecord&) const = default;
};

struct BarState {
    std::vector<BarRecord> bars;
    std::string layout;  // the toolkit's layout, in the profile's binary text form
    bool operator==(const BarState&) const = default;
};

// Nothing when the summary is missing or any record is malformed (a count that is
// not a number, a missing section or bar id).
std::optional<BarState> ReadBarState(const std::string& iniFile, const std::string& profileName);
// Replaces every section of a previous state.
bool WriteBarState(const std::string& iniFile, const std::string& profileName, const BarState& state);

// At least one record, and every non-zero docked id (modulo 65536) and the own id
// of every record that is not floating name a bar for which hasBar answers true.
bool IsBarStateValid(const BarState& state, const std::function<bool(std::uint32_t)>& hasBar);
