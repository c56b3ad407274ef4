#include "browser/EngineOptions.h"

// The engine adapter fills these in with the colour, zoom and style-sheet
// options; until then the engine keeps its own display.
void WriteIEColorOptions() {}
void InstallSysColorHook() {}
void RemoveSysColorHook() {}
void RemoveSystemMetricsHook() {}
void UpdateZoomStyleSheet() {}
void NotifyIESettingsChanged() {}
