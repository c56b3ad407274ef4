/*
 * Resolves the path first, then reads names and line bytes together, and puts the built-in names
 * into a list left empty.
 */
#include "archive/ListFiles.h"

#include "platform/DataFolder.h"

std::vector<std::string> g_homePageNames;
ListLineBytes g_homePageLineBytes;
std::string g_homePageFilePath;

void LoadHomePageNames() {
    g_homePageFilePath = platform::DataFilePath(".zhp");
    ReadListFile(g_homePageNames, g_homePageFilePath, &g_homePageLineBytes);
    if (g_homePageNames.empty()) {
        for (const char* name : kDefaultHomePageNames) g_homePageNames.emplace_back(name);
    }
}
