// Looking a key up in a section read whole, with the INI layer's own matching
// (any case; the first match wins), so a block reads its file once per load.
#pragma once

#include <strings.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline std::optional<std::string> FindIniValue(const std::vector<std::pair<std::string, std::string>>& entries,
                                               std::string_view key) {
    for (const auto& [name, value] : entries) {
        if (name.size() == key.size() && strncasecmp(name.data(), key.data(), key.size()) == 0) return value;
    }
    return std::nullopt;
}
