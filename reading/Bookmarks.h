// Bookmarks: named reading positions in the data folder's ".bmk" file, an INI
// file with one section per bookmark holding PARA_STARTPOINT_X,
// PARA_STARTPOINT_Y, CurrentDir, CurrentPath and CurPathInZip in the option
// file's stored form. Records are ordinary option blocks bound to a section.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CParaBlock;

extern std::string g_bookmarkFile;

// Fixes g_bookmarkFile; start-up calls it before anything else here.
void MakeBookmarkFilePath();

// Every section of the bookmark file, whatever it holds, sorted ignoring case.
std::vector<std::string> ReadBookmarkNames();
// A fresh record bound to the bookmark's section and loaded (an absent section
// gives an empty record).
void LoadBookmark(std::string_view name, CParaBlock& record);
// Whether a bookmark of that name holds a location (a section without one is
// overwritten without asking).
bool BookmarkExists(std::string_view name);
// False when the file could not be written; nothing is then changed.
bool DeleteBookmark(std::string_view name);

// The name the add dialog proposes for the page shown: an archive's file name
// without its extension, else the page title; '[' and ']' become '(' and ')',
// and only the text after the last '/' (else after the last '\') remains.
std::string ProposedBookmarkName(std::string_view currentPath, std::string_view title);
// A typed name as it is stored: without the blanks around it.
std::string TrimBookmarkName(std::string_view name);
