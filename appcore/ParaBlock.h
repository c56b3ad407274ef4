// The option block: the program's whole configuration and its reading state,
// 43 integer options plus six strings, bound to one section of one INI file.
//
// Locks: m_lock (the integer lock) guards m_nValues and the binding; the strings
// have their own lock inside m_strings. When both are needed the integer lock is
// taken first. A copy takes its own integer lock, the source's integer lock, its
// own string lock, then the source's string lock.
#pragma once

#include "appcore/ParaStringBlock.h"

#include <mutex>
#include <string>
#include <string_view>

// Named after the INI keys, misspellings kept: the key table, the enumerators and
// the value array share one order.
enum ParaOptionIndex : int {
    PARA_STARTPOINT_X = 0,
    PARA_STARTPOINT_Y,
    PARA_ESC_KEY,
    PARA_SAVE_RST,
    PARA_USE_MY_BKCOLOR,
    PARA_MY_BKCOLOR,
    PARA_NO_POP_WND,
    PARA_ONE_INSTANCE,
    PARA_WND_FILTER,
    PARA_TXT_WIDTH,
    PARA_TXT_BKCOLOR,
    PARA_TXT_FONT_SIZE,
    PAEA_TXT_USE_IE_DEFAULT,
    PARA_NO_SCRIPT,
    PARA_NO_JAVA,
    PARA_NO_ACTIVEX,
    PARA_NO_IMAGE,
    PARA_NO_SOUND,
    PARA_NO_VIDEO,
    PARA_INTERNET_TXT_FILE,
    PARA_WIDTH_800,
    PARA_CLOCK_SHOW,
    PARA_CLOCK_RADIUS,
    PARA_CLOCK_SHOW_SECOND,
    PARA_CLOCK_TRANSPARENCY,
    PARA_AlARM_SHOW,
    PARA_AlARM_TIME,
    PARA_TXT_COLOR,
    PARA_TXT_LINE_HEIGHT,
    PARA_TXT_BOLD,
    PARA_TXT_UNDER_LINE,
    PARA_TXT_BK_IMAGE,
    PARA_ZOOM_PERSENT,
    RARA_CAN_ZOOM,
    PARA_WIDTH_LIMIT_IT,
    PARA_WIDTH_LIMITED,
    PARA_WIDTH_LIMITED_BG_COLOR,
    PARA_SCROLL_TYPE,
    PARA_SCROLL_SMOOTH_SPEED,
    PARA_SCROLL_PERIOD,
    PARA_SCROLL_PAGE_SPEED,
    PARA_SCROLL_SHOW_TIME,
    PARA_SHOW_ADDR,
    PARA_OPTION_COUNT
};
static_assert(PARA_SHOW_ADDR == 42);

// The option's INI key, or nullptr for an index outside ParaOptionIndex.
const char* ParaOptionKey(int index);

// The colour flag that selects the desktop's window colour.
inline constexpr int kSystemWindowColor = static_cast<int>(0xFF000000u);

class CParaBlock {
public:
    CParaBlock();
    ~CParaBlock();
    CParaBlock(const CParaBlock&) = delete;
    CParaBlock& operator=(const CParaBlock&) = delete;

    CParaStringBlock m_strings;

    // Full mode: every option to its default and every string emptied. State mode
    // (bStateOnly): only the scroll point and the three location strings.
    void Reset(bool bStateOnly);
    // Reads the section; absent or empty keys keep their values, then the load
    // rules and clamps apply. False (nothing read) for an unbound block.
    bool Load();
    // The global block writes everything; any other block only the scroll point
    // and the three location strings, in one write. False for an unbound block
    // and for a write the INI layer refused or could not make (errno tells why).
    bool Save();

    // bWrite writes the one key through to the file at once.
    void SetInt(int index, int value, bool bWrite);
    int GetInt(int index) const;

    void SetIniFile(std::string_view section, const std::string& iniFile);
    std::string GetSection() const;
    std::string GetIniFile() const;
    // Values and strings; not the binding.
    void CopyFrom(const CParaBlock& source);
    // The binding only.
    void CopyIniFile(const CParaBlock& source);

private:
    static bool IsValidIndex(int index);
    bool IsBound() const;

    int m_nValues[PARA_OPTION_COUNT];
    std::string m_szSection;
    std::string m_pszIniFile;
    mutable std::recursive_mutex m_lock;
};

extern CParaBlock theParaBlock;
