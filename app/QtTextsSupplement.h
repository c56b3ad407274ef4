// Qt's own texts in Chinese: its catalogues, and Chinese for the texts of Qt's own
// that its Chinese catalogues lack (the type a file list gives a folder, a link to
// one and a drive).
#pragma once

class QTranslator;

// A translator for those texts alone, owned by the caller; installed after Qt's
// catalogues, it is asked first.
QTranslator* MakeQtTextsSupplement();

// Qt's own texts (standard buttons, the file dialog, the engine's menu) in
// Chinese like the rest of the program, whatever the desktop's language, and the
// Chinese locale as every QLocale's default. Once per process; where Qt's
// translations are not installed they stay English. (Qt's system locale stays
// the desktop's: it is read from the environment before main() runs; the file
// lists format with the default one, see controls/FileListDetails.h.)
void InstallQtTranslations();
