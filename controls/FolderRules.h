// What a typed folder path must be, and making a missing one level by level.
//
// A path is absolute, has no empty, "." or ".." component and no trailing '/'
// ("/" itself aside). Characters a Linux folder name may hold are all allowed.
#pragma once

#include <string>

enum FolderCheck {
    kFolderGood = 0,
    kFolderInvalid = 1,
    kFolderNotCreatable = 2,
};

// Checking mode tests the form only; creating mode also makes every missing
// level, stopping at the first where no folder stands afterwards (a file in its
// place, no right to write): the levels before it stay made.
FolderCheck CreateFolderLevels(const std::string& path, bool checking);

bool FolderExists(const std::string& path);
bool PathExists(const std::string& path);
