// The tool bar's pictures: every button's command has a freedesktop icon name,
// taken from the desktop's icon theme; where that theme lacks one, from the
// fallback theme, which the program's packages install.
#pragma once

#include <QIcon>

inline constexpr char kFallbackIconTheme[] = "Adwaita";

// Makes the fallback theme the one searched after the desktop's (once per
// process); a desktop without an icon theme of its own uses it throughout.
void UseFallbackIconTheme();
// The command's icon name, or nullptr for a command without a picture.
const char* ToolBarIconName(int id);
// The command's picture from the themes; an empty icon where none has it.
QIcon ToolBarIcon(int id);
