// The engine's display options as the view applies them, in this order: the
// colours under the option-override key, the window-colour hook, the zoom style
// sheet; then either the settings notice and a refresh (zoomed) or command 2317.
#pragma once

void WriteIEColorOptions();
void InstallSysColorHook();
void RemoveSysColorHook();
void RemoveSystemMetricsHook();
void UpdateZoomStyleSheet();
void NotifyIESettingsChanged();
