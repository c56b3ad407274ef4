// Chinese for the texts of Qt's own that its Chinese catalogues lack: the type a
// file list gives a folder, a link to one and a drive.
#pragma once

class QTranslator;

// A translator for those texts alone, owned by the caller; installed after Qt's
// catalogues, it is asked first.
QTranslator* MakeQtTextsSupplement();
