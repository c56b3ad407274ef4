// The six string options of an option block, with the stored form of locations:
// a location served by the local web server is written with "*/" in place of the
// server's base address (its port changes from run to run) and expanded again
// with the current base address when read back.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <string_view>

enum ParaStringIndex : int {
    PARA_STR_CURRENT_DIR = 0,
    PARA_STR_CURRENT_PATH,
    PARA_STR_CUR_PATH_IN_ZIP,
    PARA_STR_HOMEPAGE,
    PARA_STR_BK_IMAGE,
    PARA_STR_TXT_FONT_NAME,
    PARA_STRING_COUNT
};

// The slots' INI keys, in index order.
const char* ParaStringKey(int index);

inline constexpr const char kServerPlaceholder[] = "*/";
// Section names keep at most this many bytes, cut where a character ends.
inline constexpr std::size_t kMaxSectionLength = 63;

class CParaStringBlock {
public:
    CParaStringBlock();
    ~CParaStringBlock();
    CParaStringBlock(const CParaStringBlock&) = delete;
    CParaStringBlock& operator=(const CParaStringBlock&) = delete;

    // Setting the current document also sets the current folder (in memory only)
    // and adds a local path to the recent files, with or without bWrite.
    void SetString(int index, std::string_view text, bool bWrite);
    std::string GetString(int index) const;

    // Empties all slots, or with bStateOnly only the three location slots.
    void Reset(bool bStateOnly);
    // An absent key empties its slot. False for an unbound block.
    bool Load();
    // All six slots for the global block's strings, else the three location slots.
    bool Save();
    // The keys Save writes with their values in the stored form, in order.
    std::vector<std::pair<std::string, std::string>> StoredValues() const;

    void SetIniFile(std::string_view section, const std::string& iniFile);
    void CopyFrom(const CParaStringBlock& source);

    // The text written to the file for a value: the placeholder in place of the
    // current base address, then the fragment cut.
    static std::string StoredForm(std::string_view value);
    // Drops "#..." after a name whose extension has three or four characters.
    static void StripFragment(std::string& text);
    // The current folder of a location: empty for web addresses and names without
    // a folder, "/" for a file in the root.
    static std::string FolderOf(std::string_view path);

private:
    bool IsGlobalBlock() const;
    bool IsBound() const;

    std::string m_strValues[PARA_STRING_COUNT];
    std::string m_szSection;
    std::string m_pszIniFile;
    // The string lock: guards the slots and the binding. Recursive, since the
    // owning block holds it while it calls in, and callers nest.
    mutable std::recursive_mutex m_lock;
};
