// Plain list files: one item per line, kept in the data folder. The archive
// home-page names live in one (".zhp"); the password file (".pwd") holds the
// same lines inside its protected form.
//
// g_homePageNames is filled by start-up on the main thread, before any reader
// thread runs, and replaced only by the home-page-name dialog on the main thread;
// it has no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Tried in this order when the ".zhp" file gives no name.
inline constexpr const char* kDefaultHomePageNames[] = {"start", "index", "default", "content",
                                                         "contents"};

extern std::vector<std::string> g_homePageNames;
extern std::string g_homePageFilePath;

// Splits a list text into its items: each line (CR LF or a bare LF) loses its
// leading and trailing white space, empty lines are skipped, duplicates stay.
// Text that is not valid UTF-8 is taken as GB18030.
std::vector<std::string> SplitListText(std::string_view text);

// The line without the white space list files lose around every item.
std::string_view TrimListBlanks(std::string_view line);

// A list file's text: every non-empty item in order, each followed by CR LF.
std::string JoinListText(const std::vector<std::string>& items);

// Empties `list`, then reads the file's items into it. A file that cannot be
// opened leaves the list empty; a read error part-way keeps what came before it.
void ReadListFile(std::vector<std::string>& list, const std::string& path);

// Fixes g_homePageFilePath and reads it into g_homePageNames; an empty result
// gets the default names.
void LoadHomePageNames();
