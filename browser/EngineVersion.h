// The engine's version as a whole major number and a fraction (callers use the
// sum: 5 and 0.5 make 5.5), read from a version text.
#pragma once

#include <string_view>

struct EngineVersion {
    int major = 4;
    double fraction = 0.0;
    double Sum() const { return major + fraction; }
};

// The number after the first `marker` in the text, and the fraction read from
// the first '.' after the marker (".5" is 0.5, ".01" is 0.01). Without the marker
// the defaults 4 and 0.0 stay; an empty marker reads from the text's start.
EngineVersion ParseEngineVersion(std::string_view text, std::string_view marker);

// Engine versions at which the program changes what it offers.
inline constexpr double kZoomEngineVersion = 5.5;
inline constexpr double kRecreateBrowserEngineVersion = 5.01;
