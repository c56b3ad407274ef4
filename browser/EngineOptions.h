// The engine adapter's side of the display options. The view applies them in
// this order: the colours under the option-override key (WriteIEColorOptions),
// the window-colour hook, the zoom style sheet (UpdateZoomStyleSheet); then the
// settings notice and a refresh (zoomed) or command 2317. The notice and the
// command both re-read the key and the zoom and apply them at once to every page
// the program made: the shown document gets them now, documents to come as they
// are created, pages made later as they are made.
#pragma once

#include "browser/EngineOptionKey.h"

#include <QColor>

class CCustomControlSite;

// With "always use my colour" and the engine's window there, the engine paints
// the window behind every page (blank pages, text documents, below short pages)
// in PARA_MY_BKCOLOR, until the hook is removed. Installing it again while it is
// in, or removing it when it is not, does nothing.
void InstallSysColorHook();
void RemoveSysColorHook();
bool IsSysColorHookInstalled();
// The window colour the hook answers, read from the options at each call.
QColor HookedWindowColor();

// Re-reads the key, the zoom and the text-display options and applies them to
// every page.
void NotifyIESettingsChanged();
void ApplyEngineOptionsToSites();
// What a page the program makes gets before it shows anything.
void ApplyEngineOptionsToNewSite(CCustomControlSite* site);
