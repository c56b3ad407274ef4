/*
 * Keeps the integer options in memory and moves them to and from one section of an INI file, with
 * the strings of m_strings travelling alongside. A block starts out with the table's defaults and
 * must be bound with SetIniFile before Load, Save or a write-through can reach a file. Load lays
 * the stored numbers over the current ones, forces them into range and then loads the strings.
 * Save turns the numbers back into text and writes them together with the strings' stored forms.
 */
#include "appcore/ParaBlock.h"

#include "appcore/CallerError.h"
#include "appcore/Helpers.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

// Save and the string block recognise the global block by this object's address, so another block
// filled from it with CopyFrom still saves as an ordinary one.
CParaBlock theParaBlock;

namespace {

// A default set by Reset(false) stays in force through a following Load that finds no text for its
// key, until Load's own rules run.
struct OptionKey {
    const char* key;
    int defaultValue;
};

// Index order is the enumerators' order; the keys are spelled as they are stored.
constexpr OptionKey kOptions[PARA_OPTION_COUNT] = {
    {"PARA_STARTPOINT_X", 0},
    {"PARA_STARTPOINT_Y", 0},
    {"PARA_ESC_KEY", 0},
    {"PARA_SAVE_RST", 1},
    {"PARA_USE_MY_BKCOLOR", 0},
    {"PARA_MY_BKCOLOR", 0xF1EBE4},
    {"PARA_NO_POP_WND", 1},
    {"PARA_ONE_INSTANCE", 1},
    {"PARA_WND_FILTER", 1},
    {"PARA_TXT_WIDTH", 630},
    {"PARA_TXT_BKCOLOR", 0xF1EBE4},
    {"PARA_TXT_FONT_SIZE", 0},
    {"PAEA_TXT_USE_IE_DEFAULT", 0},
    {"PARA_NO_SCRIPT", 0},
    {"PARA_NO_JAVA", 0},
    {"PARA_NO_ACTIVEX", 0},
    {"PARA_NO_IMAGE", 0},
    {"PARA_NO_SOUND", 0},
    {"PARA_NO_VIDEO", 0},
    {"PARA_INTERNET_TXT_FILE", 0},
    {"PARA_WIDTH_800", 0},
    {"PARA_CLOCK_SHOW", 1},
    {"PARA_CLOCK_RADIUS", 60},
    {"PARA_CLOCK_SHOW_SECOND", 0},
    {"PARA_CLOCK_TRANSPARENCY", 40},
    {"PARA_AlARM_SHOW", 0},
    {"PARA_AlARM_TIME", 0},
    {"PARA_TXT_COLOR", 0xFFFFFF},
    {"PARA_TXT_LINE_HEIGHT", 150},
    {"PARA_TXT_BOLD", 0},
    {"PARA_TXT_UNDER_LINE", 0},
    {"PARA_TXT_BK_IMAGE", 1},
    {"PARA_ZOOM_PERSENT", 100},
    {"RARA_CAN_ZOOM", 0},
    {"PARA_WIDTH_LIMIT_IT", 0},
    {"PARA_WIDTH_LIMITED", 700},
    {"PARA_WIDTH_LIMITED_BG_COLOR", 0},
    {"PARA_SCROLL_TYPE", 0},
    {"PARA_SCROLL_SMOOTH_SPEED", 1},
    {"PARA_SCROLL_PERIOD", 60},
    {"PARA_SCROLL_PAGE_SPEED", 5},
    {"PARA_SCROLL_SHOW_TIME", 1},
    {"PARA_SHOW_ADDR", 1},
};

// Both bounds are allowed values. low must not exceed high, or std::clamp has undefined behaviour.
struct Clamp {
    ParaOptionIndex index;
    int low;
    int high;
};

// Applied by Load in this order, after the text-width and font-size rules.
constexpr Clamp kLoadClamps[] = {
    {PARA_CLOCK_RADIUS, 30, 200},       {PARA_CLOCK_TRANSPARENCY, 0, 100},
    {PARA_TXT_LINE_HEIGHT, 100, 500},   {PARA_ZOOM_PERSENT, 20, 300},
    {PARA_WIDTH_LIMITED, 200, 1000},    {PARA_SCROLL_TYPE, 0, 1},
    {PARA_SCROLL_SMOOTH_SPEED, 1, 5},   {PARA_SCROLL_PERIOD, 1, 3600},
    {PARA_SCROLL_PAGE_SPEED, 0, 5},     {PARA_SCROLL_SHOW_TIME, 0, 1},
};

constexpr int kTextWidthMin = 50;    // a narrower text width means "the window's width" (0)
constexpr int kTextWidthMax = 2000;
constexpr int kFontSizeMax = 60;

}  // namespace

const char* ParaOptionKey(int index) {
    return index >= 0 && index < PARA_OPTION_COUNT ? kOptions[index].key : nullptr;
}

// m_nValues has no initialiser, so this reset gives it its first contents. The table is constexpr
// and therefore ready even while theParaBlock is constructed during static initialisation.
CParaBlock::CParaBlock() { Reset(false); }

CParaBlock::~CParaBlock() {
    // Waits for a thread that is still inside this block before it goes away.
    std::lock_guard lock(m_lock);
}

// Guards the array accesses of SetInt and GetInt: 42 passes, while 43 (PARA_OPTION_COUNT) and
// negative numbers are reported and refused.
bool CParaBlock::IsValidIndex(int index) {
    if (index >= 0 && index < PARA_OPTION_COUNT) return true;
    ReportCallerError("option index out of range");
    return false;
}

// The path alone decides; an empty section name still counts as bound. Takes no lock itself, so
// call it with m_lock held.
bool CParaBlock::IsBound() const { return !m_pszIniFile.empty(); }

// The binding survives both modes, so a reset block still loads from and saves to the same
// section.
void CParaBlock::Reset(bool bStateOnly) {
    std::lock_guard lock(m_lock);
    m_strings.Reset(bStateOnly);
    if (bStateOnly) {
        m_nValues[PARA_STARTPOINT_X] = 0;
        m_nValues[PARA_STARTPOINT_Y] = 0;
        return;
    }
    for (int i = 0; i < PARA_OPTION_COUNT; ++i) m_nValues[i] = kOptions[i].defaultValue;
}

bool CParaBlock::Load() {
    std::lock_guard lock(m_lock);
    if (!IsBound()) {
        ReportCallerError("option block loaded while unbound");
        return false;
    }
    // Built in index order, because the loop below takes texts[i] as the answer for option i.
    std::vector<std::string_view> keys;
    for (const OptionKey& option : kOptions) keys.push_back(option.key);
    const auto texts = platform::IniReadStrings(m_pszIniFile, m_szSection, keys);
    for (int i = 0; i < PARA_OPTION_COUNT; ++i) {
        const std::optional<std::string>& text = texts[i];
        // Stored text replaces the value even when it converts to 0; the rules below then correct
        // it, so a stored clock radius of 0 ends up as 30.
        if (text && !text->empty()) m_nValues[i] = AtoiOrZero(text->c_str());
    }

    // Overrides whatever the file held. Unless SetInt changes it afterwards, the next full save
    // stores this 1 as well.
    m_nValues[PARA_ONE_INSTANCE] = 1;
    // Not a plain clamp, which would turn 0 into 50 and lose its special meaning: 49 becomes 0, 50
    // stays, 2500 becomes 2000.
    int& width = m_nValues[PARA_TXT_WIDTH];
    if (width < kTextWidthMin) width = 0;
    else if (width > kTextWidthMax) width = kTextWidthMax;
    m_nValues[PARA_TXT_FONT_SIZE] = std::clamp(m_nValues[PARA_TXT_FONT_SIZE], 0, kFontSizeMax);
    // These ranges are enforced only here. SetInt stores what it is given, so a zoom of 10 set in
    // memory stays 10 until it has been saved and loaded again, when it becomes 20.
    for (const Clamp& clamp : kLoadClamps) {
        m_nValues[clamp.index] = std::clamp(m_nValues[clamp.index], clamp.low, clamp.high);
    }
    m_nValues[PARA_INTERNET_TXT_FILE] = 1;

    return m_strings.Load();
}

// Holds m_lock from gathering the numbers to the end of the write, so a SetInt on another thread
// waits and cannot change them halfway.
bool CParaBlock::Save() {
    std::lock_guard lock(m_lock);
    if (!IsBound()) {
        ReportCallerError("option block saved while unbound");
        return false;
    }
    // PARA_STARTPOINT_Y + 1 is 2, so the two scroll entries must stay first in the enumeration.
    // StoredValues makes the matching choice for the strings: the global block writes 43 + 6 = 49
    // pairs, another block 2 + 3 = 5.
    const int count = this == &theParaBlock ? PARA_OPTION_COUNT : PARA_STARTPOINT_Y + 1;
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < count; ++i) values.emplace_back(kOptions[i].key, std::to_string(m_nValues[i]));
    // One write for the numbers and the strings: a record (a bookmark, the reading
    // state) is never stored half old, half new.
    for (auto& value : m_strings.StoredValues()) values.push_back(std::move(value));
    return platform::IniWriteStrings(m_pszIniFile, m_szSection, values);
}

void CParaBlock::SetInt(int index, int value, bool bWrite) {
    if (!IsValidIndex(index)) return;
    std::string file;
    std::string section;
    {
        std::lock_guard lock(m_lock);
        // Memory changes first, so the new value counts even when the block is unbound or the
        // write fails.
        m_nValues[index] = value;
        if (!bWrite) return;
        file = m_pszIniFile;
        section = m_szSection;
    }
    // The lock is released before the write: single-value writes of different
    // threads are serialised by the INI layer, not by the block.
    if (file.empty()) {
        ReportCallerError("option written through on an unbound option block");
        return;
    }
    // Uses the argument, since reading m_nValues here would need the lock again.
    platform::IniWriteString(file, section, kOptions[index].key, std::to_string(value));
}

// A bad index yields 0, which a caller cannot tell from a stored 0.
int CParaBlock::GetInt(int index) const {
    if (!IsValidIndex(index)) return 0;
    std::lock_guard lock(m_lock);
    return m_nValues[index];
}

// Rebinds numbers and strings under one hold of the integer lock and passes on the shortened
// section name, so both use the same one: of 70 ASCII characters the first 63 remain. Values in
// memory stay as they are until Load.
void CParaBlock::SetIniFile(std::string_view section, const std::string& iniFile) {
    std::lock_guard lock(m_lock);
    m_szSection = std::string(platform::Utf8Prefix(section, kMaxSectionLength));
    m_pszIniFile = iniFile;
    m_strings.SetIniFile(m_szSection, m_pszIniFile);
}

std::string CParaBlock::GetSection() const {
    std::lock_guard lock(m_lock);
    return m_szSection;
}

std::string CParaBlock::GetIniFile() const {
    std::lock_guard lock(m_lock);
    return m_pszIniFile;
}

// The source's integer lock is held to the end, so its numbers cannot change during the copy. A
// later Save writes the copied values to this block's own section.
void CParaBlock::CopyFrom(const CParaBlock& source) {
    if (&source == this) return;
    std::lock_guard lock(m_lock);
    std::lock_guard sourceLock(source.m_lock);
    std::copy(std::begin(source.m_nValues), std::end(source.m_nValues), std::begin(m_nValues));
    m_strings.CopyFrom(source.m_strings);
}

// Each getter releases the source's lock before SetIniFile takes this block's, so the two are
// never held together here.
void CParaBlock::CopyIniFile(const CParaBlock& source) {
    if (&source == this) return;
    // The strings are always bound where their block is, so binding this block
    // binds its strings the same way.
    SetIniFile(source.GetSection(), source.GetIniFile());
}
