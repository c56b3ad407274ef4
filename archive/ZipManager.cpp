#include "archive/ZipManager.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "archive/ArchiveQuestion.h"
#include "archive/ZipReader.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <new>

namespace {

bool IsDirectoryEntry(const ZipEntryInfo& info) {
    return info.isDirectory || (!info.name.empty() && info.name.back() == '/');
}

// What one listing gathers; each listing has its own, so listings on several
// threads at once stay apart.
struct ZipListing {
    int fileCount = 0;
    int listedCount = 0;
};

void ZipCountCallback(ZipListing& listing, const ZipEntryInfo& info) {
    if (IsDirectoryEntry(info)) return;
    ++listing.fileCount;
    if (IsDocumentExtension(info.name)) ++listing.listedCount;
}

// Fills at most as many entries as the counting pass counted.
void ZipFillCallback(std::vector<ArchiveEntry>& entries, std::size_t capacity,
                     const ZipEntryInfo& info) {
    if (IsDirectoryEntry(info) || !IsDocumentExtension(info.name)) return;
    if (entries.size() < capacity) entries.push_back(ArchiveEntry{info.name});
}

// Reads of a ZIP archive run side by side: when several find at the same time
// that no stored password fits (a page's encrypted pictures), the user is asked
// once, and every read that came meanwhile takes that answer. Reads run on the
// server's threads only, never on the thread that answers.
int AskOnceForReadsAtOnce() {
    static std::mutex lock;
    static std::condition_variable answered;
    static bool asking = false;
    static std::uint64_t round = 0;
    static int lastAnswer = 0;
    std::unique_lock guard(lock);
    if (asking) {
        const std::uint64_t mine = round;
        while (round == mine) {
            // A server shutting down cancels its threads' waits; this one too.
            if (platform::IsThreadWaitCancelled()) return 0;
            answered.wait_for(guard, std::chrono::milliseconds(200));
        }
        return lastAnswer;
    }
    asking = true;
    guard.unlock();
    const int answer = AskArchiveQuestion(kQueryPasswordsFailed);
    guard.lock();
    asking = false;
    lastAnswer = answer;
    ++round;
    answered.notify_all();
    return answer;
}

void SetLocationString(int index, std::string_view text) {
    theParaBlock.m_strings.SetString(index, text, true);
}

}  // namespace

int CountPathSeparators(const std::string& path) {
    return static_cast<int>(std::count_if(path.begin(), path.end(),
                                          [](char c) { return c == '/' || c == '\\'; }));
}

bool CompareEntriesByName(const ArchiveEntry& a, const ArchiveEntry& b) {
    const int order = std::strcoll(a.path.c_str(), b.path.c_str());
    if (order != 0) return order < 0;
    // Collation may call distinct texts equal; bytes break the tie so the order
    // is the same on every run.
    return a.path < b.path;
}

bool CompareEntriesByDepth(const ArchiveEntry& a, const ArchiveEntry& b) {
    const int depthA = CountPathSeparators(a.path);
    const int depthB = CountPathSeparators(b.path);
    if (depthA != depthB) return depthA < depthB;
    return CompareEntriesByName(a, b);
}

namespace {

// Whether the locale's collation is the order of the bytes, where strcoll is strcmp.
bool CollatesByBytes() {
    const char* collation = std::setlocale(LC_COLLATE, nullptr);
    return !collation || std::strcmp(collation, "C") == 0 || std::strcmp(collation, "POSIX") == 0;
}

// Eight bytes of a key from `from` on as one number in the same order (a short key is
// padded with zeros, which no key holds).
std::uint64_t KeyHead(std::string_view key, std::size_t from) {
    std::uint64_t head = 0;
    for (std::size_t i = from; i < from + 8; ++i)
        head = (head << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    return head;
}

}  // namespace

void SortArchiveEntries(std::vector<ArchiveEntry>& entries, int sortMode) {
    if (entries.size() < 2) return;
    // Comparing the locale's collation keys with strcmp orders as strcoll does. Each
    // path's key and depth are made once rather than at every comparison: a large
    // archive's listing spent most of its time comparing.
    const bool byBytes = CollatesByBytes();
    std::vector<char> keyBytes;
    std::vector<std::size_t> keyEnds;
    if (!byBytes) {
        keyEnds.reserve(entries.size());
        std::vector<char> buffer;
        for (const ArchiveEntry& entry : entries) {
            const char* path = entry.path.c_str();
            std::size_t length = 0;
            for (;;) {
                if (buffer.size() < 16) buffer.resize(entry.path.size() * 4 + 16);
                length = std::strxfrm(buffer.data(), path, buffer.size());
                if (length < buffer.size()) break;
                buffer.resize(length + 1);
            }
            keyBytes.insert(keyBytes.end(), buffer.data(), buffer.data() + length);
            keyEnds.push_back(keyBytes.size());
        }
    }
    // The key's first sixteen bytes decide most comparisons without a look at the key.
    struct Keyed {
        int depth;
        std::uint64_t head;
        std::uint64_t next;
        std::string_view key;
        ArchiveEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ArchiveEntry& entry = entries[i];
        // strcoll and strxfrm end a text at its first NUL byte; so does this key.
        const std::string_view key =
            byBytes ? std::string_view(entry.path.c_str())
                    : std::string_view(keyBytes.data() + (i == 0 ? 0 : keyEnds[i - 1]),
                                       keyEnds[i] - (i == 0 ? 0 : keyEnds[i - 1]));
        const int depth = sortMode == CZipManager::kSortByName ? 0 : CountPathSeparators(entry.path);
        keyed.push_back({depth, KeyHead(key, 0), KeyHead(key, 8), key, &entry});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.depth != b.depth) return a.depth < b.depth;
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        if (const int order = a.key.compare(b.key); order != 0) return order < 0;
        return a.entry->path < b.entry->path;
    });
    std::vector<ArchiveEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& item : keyed) sorted.push_back(std::move(*item.entry));
    entries = std::move(sorted);
}

CZipManager::CZipManager() = default;

CZipManager::~CZipManager() { FreeEntries(); }

void CZipManager::Close() {
    if (m_bRecordsLocation) SetLocationString(PARA_STR_CUR_PATH_IN_ZIP, "");
    FreeEntries();
}

void CZipManager::FreeEntries() {
    m_nListedCount = 0;
    m_nFileCount = 0;
    m_pEntries.clear();
    m_pEntries.shrink_to_fit();
    m_pCurrent = nullptr;
}

void CZipManager::SortEntries() { SortArchiveEntries(m_pEntries, m_nSortMode); }

void CZipManager::FinishListing() {
    m_nListedCount = static_cast<int>(m_pEntries.size());
    if (m_nListedCount == 0) {
        Close();
        return;
    }
    SortEntries();
    m_pCurrent = &m_pEntries.front();
}

void CZipManager::Open(const std::string& archivePath) {
    Close();
    if (archivePath.empty()) return;

    // A file the reader cannot list simply counts nothing. Both passes walk the
    // reader's kept index in place; a large archive's names are not copied twice.
    ZipListing listing;
    if (CZipReader::ForEachEntry(archivePath, [&](const ZipEntryInfo& info) { ZipCountCallback(listing, info); }) !=
        ZipResult::Ok)
        listing = ZipListing{};
    m_nListedCount = listing.listedCount;
    m_nFileCount = listing.fileCount;

    bool haveArray = true;
    try {
        m_pEntries.reserve(static_cast<std::size_t>(m_nListedCount));
    } catch (const std::bad_alloc&) {
        haveArray = false;
    }

    if (m_bRecordsLocation) SetLocationString(PARA_STR_CURRENT_PATH, archivePath);

    if (haveArray && m_nListedCount > 0) {
        const std::size_t capacity = static_cast<std::size_t>(m_nListedCount);
        CZipReader::ForEachEntry(archivePath,
                                 [&](const ZipEntryInfo& info) { ZipFillCallback(m_pEntries, capacity, info); });
    }
    FinishListing();
}

std::optional<std::string> CZipManager::SelectCurrentEntry(int* position) {
    SetLocationString(PARA_STR_CUR_PATH_IN_ZIP, "");
    if (position) *position = m_nListedCount;
    if (!m_pCurrent || m_pEntries.empty() || m_nListedCount == 0) return std::nullopt;
    if (position) *position = static_cast<int>(m_pCurrent - m_pEntries.data()) + 1;
    SetLocationString(PARA_STR_CUR_PATH_IN_ZIP, m_pCurrent->path);
    return m_pCurrent->path;
}

std::shared_ptr<const std::vector<char>> CZipManager::ExtractShared(const std::string& entryName) {
    std::optional<std::vector<char>> data = Extract(entryName);
    if (!data) return nullptr;
    return std::make_shared<const std::vector<char>>(std::move(*data));
}

std::optional<std::vector<char>> CZipManager::Extract(const std::string& entryName) {
    if (entryName.empty()) return std::nullopt;
    const std::string archive = theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH);
    if (archive.empty()) return std::nullopt;
    // Some archivers store names with a leading backslash, and old Windows ones
    // separate folders with backslashes, while a page's address (and every link
    // the browser resolves from it) separates them with slashes. The name as
    // asked comes first: an entry stored with slashes wins.
    auto read = [&archive](const std::string& name) {
        std::optional<std::vector<char>> data = UnzipEntryToMemory(archive, name);
        if (!data) data = UnzipEntryToMemory(archive, "\\" + name);
        return data;
    };
    std::optional<std::vector<char>> data = read(entryName);
    if (!data && entryName.find('/') != std::string::npos) {
        std::string backslashed = entryName;
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        data = read(backslashed);
    }
    return data;
}

std::optional<std::vector<char>> UnzipEntryToMemory(const std::string& archivePath,
                                                    const std::string& entryName) {
    CPasswordStreak streak(AskOnceForReadsAtOnce);
    for (;;) {
        std::vector<char> data;
        // One password per read: a wrong one ends the read with BadPassword, and the
        // streak decides what comes next (the next password, or the question).
        const ZipResult result = CZipReader::Extract(
            archivePath, entryName, data,
            [&streak](int attempt) -> std::optional<std::string> {
                if (attempt > 0) return std::nullopt;
                return streak.Current();
            });
        if (result == ZipResult::Ok) return data;
        if (result != ZipResult::BadPassword) return std::nullopt;
        if (!streak.OnPasswordFailure()) return std::nullopt;
    }
}
