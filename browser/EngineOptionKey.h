// The engine's option-override key: the program writes the reader's colours and
// zoom style sheet there, and the engine adapter reads them back to apply them.
// Also the zoom arithmetic the adapter needs. No window, no Qt.
#pragma once

#include <cstdint>
#include <string>

class CParaBlock;

// The key under which the program keeps the engine's options (colours, style
// sheet), read by the engine adapter instead of the engine's own settings.
inline constexpr char kOptionOverrideKey[] = "Software\\Quorvane\\Tomelark\\IE Options";
inline constexpr char kSettingsSubKey[] = "Settings";
inline constexpr char kMainSubKey[] = "Main";
inline constexpr char kStylesSubKey[] = "Styles";

inline constexpr char kAlwaysUseMyColorsValue[] = "Always Use My Colors";
inline constexpr char kBackgroundColorValue[] = "Background Color";
inline constexpr char kUseDlgBoxColorsValue[] = "Use_DlgBox_Colors";
inline constexpr char kUseMyStylesheetValue[] = "Use My Stylesheet";
inline constexpr char kUserStylesheetValue[] = "User Stylesheet";

// The colour a page background with a top-byte value stands for (the colour
// picker's default, drawn in this colour).
inline constexpr std::uint32_t kDefaultPageBackgroundRef = 0xF1EBE4;  // COLORREF
// PARA_USE_MY_BKCOLOR: "always use my colour".
inline constexpr int kUseMyColourAlways = 1;
inline constexpr int kUseMyColourWeak = 2;

// PARA_MY_BKCOLOR as the COLORREF the engine is given: a value with any of its
// top eight bits set is the default background.
std::uint32_t MyBackgroundColorRef(const CParaBlock& options);

// The "Settings" and "Main" values from the options. Registry failures are not
// looked at: the engine then keeps its previous colours.
void WriteIEColorOptions();

// The style sheet's path: the data folder's ".css".
std::string GetZoomStyleSheetPath();
// RARA_CAN_ZOOM on and PARA_ZOOM_PERSENT not 100.
bool IsZoomed(const CParaBlock& options);
// Zoomed: the style sheet written anew (atomically) and the "Styles" values set;
// not zoomed: the file deleted and the values removed. False only when the
// style sheet was due and could not be written (the "Styles" values are then
// left as they were).
bool UpdateZoomStyleSheet();
// The engine keeps its scroll bars at their size at every zoom, so there is
// nothing for these to change.
void InstallSystemMetricsHook();
void RemoveSystemMetricsHook();

// What the key tells the engine to force on every page: "Always Use My Colors"
// 1 with a well-formed "Background Color" ("r,g,b", each 0..255).
struct ForcedColours {
    bool force = false;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
ForcedColours ReadForcedColours();

// How a zoom percentage reaches the engine: the engine takes factors from 0.25
// to 5 only, so a smaller zoom is the smallest factor with the rest as a body
// zoom (0 when none is needed).
struct EngineZoom {
    double factor = 1.0;
    int bodyZoomPercent = 0;
};
inline constexpr int kSmallestEngineZoomPercent = 25;
inline constexpr int kLargestEngineZoomPercent = 500;
EngineZoom EngineZoomFor(int zoomPercent);
// The zoom the engine is given for the options: 100 when not zoomed.
int EffectiveZoomPercent(const CParaBlock& options);
