#include "browser/EngineVersion.h"

#include "appcore/Helpers.h"

#include <charconv>
#include <string>

EngineVersion ParseEngineVersion(std::string_view text, std::string_view marker) {
    EngineVersion version;
    if (text.empty()) return version;
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return version;
    const std::string rest(text.substr(at + marker.size()));
    version.major = AtoiOrZero(rest.c_str());
    const std::size_t dot = rest.find('.');
    if (dot != std::string::npos) {
        // from_chars, not strtod: the GUI sets the user's locale, whose decimal
        // point may not be '.'. It wants a digit first, so the '.' is put back.
        const std::string number = "0" + rest.substr(dot);
        double fraction = 0.0;
        std::from_chars(number.data(), number.data() + number.size(), fraction);
        version.fraction = fraction;
    }
    return version;
}
