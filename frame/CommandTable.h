// The main window's resources: the menu bar, the tool bar's buttons, the
// accelerators and the command strings ("status-bar prompt\ntool tip").
#pragma once

#include <span>

enum class MenuEntryKind { Item, Separator, Popup, EndPopup };

struct MenuEntry {
    MenuEntryKind kind;
    int id;            // Item only
    const char* text;  // Item and Popup; "\t" separates the shortcut text
};

struct CommandString {
    int id;
    const char* text;  // the status-bar prompt, "\n", the tool tip
};

struct Accelerator {
    const char* keys;  // in QKeySequence's portable form
    int id;
};

std::span<const MenuEntry> MainMenu();
// Command ids in button order; 0 is a separator.
std::span<const int> ToolBarButtons();
std::span<const Accelerator> Accelerators();
// The command's string, or nullptr.
const char* CommandStringFor(int id);
