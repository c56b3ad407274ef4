/*
 * Holds the string slots of an option block and converts them between their form in memory and
 * their form in the INI file. Text leaves through StoredForm, which swaps the local server's
 * current base address for a placeholder and may cut a fragment; Load puts the current base back.
 * Setting the current path also updates the folder slot and can feed the recent files. A file must
 * be bound before anything is read or written, and how many slots are saved depends on whether the
 * block is the global one.
 */
#include "appcore/ParaStringBlock.h"

#include "appcore/CallerError.h"
#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "appcore/RecentFileHook.h"
#include "appcore/StartupGlobals.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

// Follows ParaStringIndex. The three location keys must stay first, because Reset and StoredValues
// pick them by counting from slot 0.
constexpr const char* kStringKeys[PARA_STRING_COUNT] = {
    "CurrentDir", "CurrentPath", "CurPathInZip", "Homepage", "BkImage", "PARA_TXT_FONT_NAME",
};
// Blocks other than the global one store only the reading position's locations.
constexpr int kLocationSlotCount = 3;

bool IsValidStringIndex(int index) { return index >= 0 && index < PARA_STRING_COUNT; }

}  // namespace

const char* ParaStringKey(int index) { return IsValidStringIndex(index) ? kStringKeys[index] : nullptr; }

CParaStringBlock::CParaStringBlock() { Reset(false); }

CParaStringBlock::~CParaStringBlock() {
    // Waits for a thread that is still inside this block before it goes away.
    std::lock_guard lock(m_lock);
}

// Compares addresses: only the string block embedded in theParaBlock qualifies, whatever the
// others contain.
bool CParaStringBlock::IsGlobalBlock() const { return this == &theParaBlock.m_strings; }

bool CParaStringBlock::IsBound() const { return !m_pszIniFile.empty(); }

// Memory keeps the text exactly as given, fragment and base address included; only the file
// receives the stored form.
void CParaStringBlock::SetString(int index, std::string_view text, bool bWrite) {
    if (!IsValidStringIndex(index)) {
        ReportCallerError("string slot index out of range");
        return;
    }
    std::lock_guard lock(m_lock);
    m_strValues[index] = std::string(text);
    if (bWrite) {
        if (IsBound()) {
            // A failed write leaves the value in memory for the rest of the run.
            platform::IniWriteString(m_pszIniFile, m_szSection, kStringKeys[index], StoredForm(m_strValues[index]));
        } else {
            ReportCallerError("string slot written through on an unbound option block");
        }
    }
    if (index == PARA_STR_CURRENT_PATH) {
        const std::string& value = m_strValues[index];
        m_strValues[PARA_STR_CURRENT_DIR] = FolderOf(value);
        // Only a leading '/' counts as a local path, so web addresses and empty text add nothing.
        // The hook runs while this thread still holds m_lock, so it must not wait for another
        // thread that needs this block.
        if (!value.empty() && value.front() == '/') AddToRecentFileList(value);
    }
}

std::string CParaStringBlock::GetString(int index) const {
    if (!IsValidStringIndex(index)) {
        ReportCallerError("string slot index out of range");
        return {};
    }
    std::lock_guard lock(m_lock);
    return m_strValues[index];
}

void CParaStringBlock::Reset(bool bStateOnly) {
    std::lock_guard lock(m_lock);
    const int count = bStateOnly ? kLocationSlotCount : PARA_STRING_COUNT;
    for (int i = 0; i < count; ++i) m_strValues[i].clear();
}

// Fills the slots directly instead of through SetString, so a loaded current path neither
// recalculates the folder slot nor enters the recent files.
bool CParaStringBlock::Load() {
    std::lock_guard lock(m_lock);
    if (!IsBound()) {
        ReportCallerError("string slots loaded on an unbound option block");
        return false;
    }
    const auto values = platform::IniReadStrings(m_pszIniFile, m_szSection,
                                                 std::vector<std::string_view>(std::begin(kStringKeys), std::end(kStringKeys)));
    const std::string base = g_serverBaseUrl.Get();
    for (int i = 0; i < PARA_STRING_COUNT; ++i) {
        std::string value = values[i].value_or(std::string());
        // Values shorter than two characters are fine here: compare shortens its range and finds a
        // difference.
        if (value.compare(0, 2, kServerPlaceholder) == 0) value = base + value.substr(2);
        m_strValues[i] = std::move(value);
    }
    return true;
}

// Writes the strings alone. CParaBlock::Save does not come through here; it merges StoredValues
// into its own single write.
bool CParaStringBlock::Save() {
    std::lock_guard lock(m_lock);
    if (!IsBound()) {
        ReportCallerError("string slots saved on an unbound option block");
        return false;
    }
    return platform::IniWriteStrings(m_pszIniFile, m_szSection, StoredValues());
}

// Locks again although Save already holds the lock, which works because the mutex is recursive;
// CParaBlock::Save calls it without the string lock.
std::vector<std::pair<std::string, std::string>> CParaStringBlock::StoredValues() const {
    std::lock_guard lock(m_lock);
    const int count = IsGlobalBlock() ? PARA_STRING_COUNT : kLocationSlotCount;
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < count; ++i) values.emplace_back(kStringKeys[i], StoredForm(m_strValues[i]));
    return values;
}

void CParaStringBlock::SetIniFile(std::string_view section, const std::string& iniFile) {
    std::lock_guard lock(m_lock);
    m_szSection = std::string(platform::Utf8Prefix(section, kMaxSectionLength));
    m_pszIniFile = iniFile;
}

// Copies the in-memory text as it stands and leaves the binding alone. It bypasses SetString, so
// the recent files are not touched.
void CParaStringBlock::CopyFrom(const CParaStringBlock& source) {
    if (&source == this) return;
    std::lock_guard lock(m_lock);
    std::lock_guard sourceLock(source.m_lock);
    for (int i = 0; i < PARA_STRING_COUNT; ++i) {
        if (m_strValues[i] != source.m_strValues[i]) m_strValues[i] = source.m_strValues[i];
    }
}

std::string CParaStringBlock::StoredForm(std::string_view value) {
    std::string stored;
    const std::string base = g_serverBaseUrl.Get();
    // An empty base would match every value and put the placeholder in front of it, hence the
    // first test.
    if (!base.empty() && value.substr(0, base.size()) == base) {
        stored = kServerPlaceholder + std::string(value.substr(base.size()));
    } else {
        stored = std::string(value);
    }
    StripFragment(stored);
    return stored;
}

// Looks at the last '#' only. In "page.html#s2" it is at 9 and the dot at 4, five places back, so
// "page.html" remains; "ab.js#x" has its dot three places back and stays whole.
void CParaStringBlock::StripFragment(std::string& text) {
    const std::size_t hash = text.rfind('#');
    if (hash == std::string::npos) return;
    // A '.' four or five places before the '#' marks a three- or four-character
    // extension; one at the very first character does not count.
    const auto dotAt = [&](std::size_t back) { return hash > back && text[hash - back] == '.'; };
    if (dotAt(4) || dotAt(5)) text.resize(hash);
}

std::string CParaStringBlock::FolderOf(std::string_view path) {
    if (path.empty()) return {};
    const std::string local = UrlToLocalPath(path);
    // For the local path "/books/a.txt" the last slash is at 6, which gives "/books". For "/a.txt"
    // it is at 0, where the final substr would give an empty string.
    const std::size_t slash = local.rfind('/');
    if (slash == std::string::npos) return {};
    // The root keeps its slash, as a drive root keeps its backslash.
    if (slash == 0) return "/";
    return local.substr(0, slash);
}
