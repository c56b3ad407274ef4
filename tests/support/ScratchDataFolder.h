// A throw-away data folder for a test binary or a benchmark, made before anything
// asks for the data folder and removed at exit: the option block bound to an INI
// file there, the extension lists built, and the password key kept in the key
// file, so that no user settings and no desktop keyring are touched.
#pragma once

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/PasswordList.h"
#include "platform/DataFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// Returns the data folder; `prefix` names the temporary folder that holds it.
inline std::string MakeScratchDataFolder(const char* prefix) {
    std::string base = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(base.data())) std::abort();
    static std::string removeAtExit;
    removeAtExit = base;
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(removeAtExit, error);
    });
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    platform::ResetDataFolderForTesting();
    BuildExtensionLists();
    g_iniPath = platform::DataFilePath(".ini");
    theParaBlock.SetIniFile("ParaBlock", g_iniPath);
    SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    return platform::DataFolder();
}
