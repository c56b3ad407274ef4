/*
 * Carries the reader's colour and zoom options from theParaBlock to the override key and back out
 * in the engine's terms. WriteIEColorOptions stores the background as text, and ReadForcedColours
 * parses it strictly, setting force only when every check has passed. UpdateZoomStyleSheet keeps a
 * style sheet file and its registry values in step. EngineZoomFor uses neither: it splits a
 * percentage into a factor and a body zoom.
 */
#include "browser/EngineOptionKey.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/RegistryKey.h"
#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

std::string SubKey(const char* name) { return std::string(kOptionOverrideKey) + "\\" + name; }

// One decimal byte value, nothing else.
bool ParseByte(std::string_view text, std::uint32_t& value) {
    // Texts such as " 12", "+5" and "12x" are refused: from_chars skips no spaces and takes no
    // plus sign, and the end check catches trailing characters. Leading zeros, as in "007", pass.
    if (text.empty() || text.size() > 3) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= 255;
}

}  // namespace

std::uint32_t MyBackgroundColorRef(const CParaBlock& options) {
    const auto value = static_cast<std::uint32_t>(options.GetInt(PARA_MY_BKCOLOR));
    return (value & 0xFF000000u) != 0 ? kDefaultPageBackgroundRef : value;
}

void WriteIEColorOptions() {
    const int mode = theParaBlock.GetInt(PARA_USE_MY_BKCOLOR);
    {
        CRegistryKey settings(HKEY_CURRENT_USER);
        settings.Create(HKEY_CURRENT_USER, SubKey(kSettingsSubKey));
        if (mode == kUseMyColourAlways) {
            settings.SetDWORD(kAlwaysUseMyColorsValue, 1);
            const std::uint32_t color = MyBackgroundColorRef(theParaBlock);
            char text[16];
            // A COLORREF has red in its lowest byte, so the default 0xF1EBE4 is written as
            // "228,235,241".
            std::snprintf(text, sizeof text, "%u,%u,%u", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
            settings.SetString(kBackgroundColorValue, text);
        } else if (mode == kUseMyColourWeak) {
            // The background value may stay behind here and in the next case; ReadForcedColours
            // ignores it unless the flag is 1.
            settings.SetDWORD(kAlwaysUseMyColorsValue, 0);
        } else {
            settings.DeleteValue(kAlwaysUseMyColorsValue);
        }
    }
    CRegistryKey main(HKEY_CURRENT_USER);
    main.Create(HKEY_CURRENT_USER, SubKey(kMainSubKey));
    if (mode != 0) {
        main.SetString(kUseDlgBoxColorsValue, "no");
    } else {
        main.DeleteValue(kUseDlgBoxColorsValue);
    }
}

std::string GetZoomStyleSheetPath() { return platform::DataFilePath(".css"); }

bool IsZoomed(const CParaBlock& options) {
    return options.GetInt(RARA_CAN_ZOOM) != 0 && options.GetInt(PARA_ZOOM_PERSENT) != 100;
}

bool UpdateZoomStyleSheet() {
    const std::string path = GetZoomStyleSheetPath();
    const std::string styles = SubKey(kStylesSubKey);
    if (!IsZoomed(theParaBlock)) {
        DeleteFileOrFolder(path, false);
        CRegistryKey key(HKEY_CURRENT_USER);
        if (key.Open(HKEY_CURRENT_USER, styles)) {
            key.DeleteValue(kUseMyStylesheetValue);
            key.DeleteValue(kUserStylesheetValue);
        }
        return true;
    }
    const std::string sheet =
        "\r\nbody {zoom: " + std::to_string(theParaBlock.GetInt(PARA_ZOOM_PERSENT)) + "%;}\r\n";
    // The file comes first, so that the values below are set only once the sheet they name has
    // been written.
    if (!platform::WriteFileAtomically(path, sheet)) return false;
    CRegistryKey key(HKEY_CURRENT_USER);
    key.Create(HKEY_CURRENT_USER, styles);
    key.SetDWORD(kUseMyStylesheetValue, 1);
    key.SetString(kUserStylesheetValue, path);
    key.Close();
    InstallSystemMetricsHook();
    return true;
}

void InstallSystemMetricsHook() {}
void RemoveSystemMetricsHook() {}

ForcedColours ReadForcedColours() {
    ForcedColours colours;
    CRegistryKey key(HKEY_CURRENT_USER);
    if (!key.Open(HKEY_CURRENT_USER, SubKey(kSettingsSubKey))) return colours;
    std::uint32_t always = 0;
    std::string text;
    if (!key.GetDWORD(kAlwaysUseMyColorsValue, always) || key.m_dwType != REG_DWORD || always != 1) return colours;
    if (!key.GetString(kBackgroundColorValue, text) || key.m_dwType != REG_SZ) return colours;
    const std::string_view view(text);
    const std::size_t first = view.find(',');
    const std::size_t second = first == std::string_view::npos ? first : view.find(',', first + 1);
    // Fewer than two commas end here. A third needs no test: in "1,2,3,4" the blue part is "3,4",
    // which ParseByte refuses.
    if (second == std::string_view::npos) return colours;
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    if (!ParseByte(view.substr(0, first), red) || !ParseByte(view.substr(first + 1, second - first - 1), green) ||
        !ParseByte(view.substr(second + 1), blue)) {
        return colours;
    }
    colours.force = true;
    // Red moves to the high byte here, the reverse of a COLORREF: "228,235,241" becomes 0xE4EBF1.
    colours.rgb = (red << 16) | (green << 8) | blue;
    return colours;
}

EngineZoom EngineZoomFor(int zoomPercent) {
    EngineZoom zoom;
    // Zero and negative percentages count as 1, which gives a body zoom of 4. A result of 0 would
    // read as no body zoom at all.
    if (zoomPercent < 1) zoomPercent = 1;
    if (zoomPercent < kSmallestEngineZoomPercent) {
        zoom.factor = kSmallestEngineZoomPercent / 100.0;
        // The body scales what the factor cannot: 20 % is 25 % of 80 %.
        zoom.bodyZoomPercent = zoomPercent * 100 / kSmallestEngineZoomPercent;
    } else if (zoomPercent > kLargestEngineZoomPercent) {
        zoom.factor = kLargestEngineZoomPercent / 100.0;
    } else {
        zoom.factor = zoomPercent / 100.0;
    }
    return zoom;
}

int EffectiveZoomPercent(const CParaBlock& options) {
    return IsZoomed(options) ? options.GetInt(PARA_ZOOM_PERSENT) : 100;
}
