// The archive home-page names, a plain list file (".zhp") in the data folder;
// the password file (".pwd") holds the same lines inside its protected form.
//
// g_homePageNames is filled by start-up on the main thread, before any reader
// thread runs, and replaced only by the home-page-name dialog on the main thread;
// it has no lock.
#pragma once

#include "platform/ListText.h"

#include <string>
#include <vector>

// Tried in this order when the ".zhp" file gives no name.
inline constexpr const char* kDefaultHomePageNames[] = {"start", "index", "default", "content",
                                                         "contents"};

extern std::vector<std::string> g_homePageNames;
// The bytes of the file's lines that their names do not give back, for the
// dialog that writes the names again; with the same rule as g_homePageNames.
extern ListLineBytes g_homePageLineBytes;
extern std::string g_homePageFilePath;

// Fixes g_homePageFilePath and reads it into g_homePageNames and
// g_homePageLineBytes; an empty result gets the default names.
void LoadHomePageNames();
