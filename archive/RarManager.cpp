/*
 * Lists a RAR archive's documents and reads single entries into memory, doing as little decoding
 * as it can. A listing walks every header once and, if it reaches the end, leaves an index of
 * header positions. A read first looks among the kept entries, then lets the open reader go on if
 * the wanted entry lies ahead of it, and otherwise opens the archive again. What is kept between
 * reads holds only while the volumes' stamps still match. Wrong passwords are found by failing:
 * the record filled by the callback tells them from damage, and each new attempt starts from the
 * first header.
 */
#include "archive/RarManager.h"

#include "app/Helpers.h"
#include "app/ParaBlock.h"
#include "archive/ArchiveQuestion.h"
#include "archive/PasswordList.h"

#include <cstring>

namespace {

// A directory is one special value of the dictionary-size field, so the whole field is compared
// and not a single bit.
bool IsDirectory(const RarHeaderData& header) {
    return (header.flags & kRarFileDictionaryMask) == kRarFileDirectory;
}

// Names compare without regard to (ASCII) case, and either separator will do.
std::string KeyOf(std::string_view name) {
    // "Docs/Read.TXT" becomes "docs\read.txt". Bytes outside ASCII stay as they are, so accented
    // letters still differ by case.
    std::string key(name);
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Bad data alone may be plain damage. It counts against the password only if one was asked for in
// this attempt, which is why each attempt needs a fresh record and a reader that has forgotten its
// password.
bool IsPasswordFailure(int result, const RarCallbackData& data) {
    return (result == ERAR_BAD_DATA || result == ERAR_MISSING_PASSWORD) && data.passwordAsked;
}

// A fresh record for the next attempt, keeping what the work set for all of them.
void ClearRecord(RarCallbackData& data) {
    // Both values are saved first because the assignment below resets the whole record. The record
    // is reset in place, so a callback bound to it by reference stays valid.
    const bool noVolumePrompt = data.noVolumePrompt;
    std::vector<char>* block = data.block;
    data = RarCallbackData{};
    data.noVolumePrompt = noVolumePrompt;
    data.block = block;
}

}  // namespace

// Returning 0 lets the reader go on, or look for the volume again; -1 gives up.
int RarCallback(unsigned message, RarCallbackData* data, std::intptr_t first, std::intptr_t second) {
    switch (message) {
        case UCM_CHANGEVOLUME: {
            // The volume is already open by now; nothing is left to ask.
            if (second == RAR_VOL_NOTIFY) return 0;
            const std::string volume = reinterpret_cast<const char*>(first);
            if (!data->noVolumePrompt && AskArchiveQuestion(kQueryMissingVolume, volume) == kAnswerTryAgain) {
                return 0;
            }
            // Keeps a refused volume from being taken for a wrong password.
            data->passwordAsked = false;
            return -1;
        }
        case UCM_PROCESSDATA:
            // The reader hands over only an entry that is whole and whose CRC holds.
            if (data->collect && data->block) {
                // `first` is the address of a piece and `second` its length. A long entry comes in
                // several pieces, so each one is appended.
                const char* bytes = reinterpret_cast<const char*>(first);
                data->block->insert(data->block->end(), bytes, bytes + second);
                data->stored += static_cast<std::uint64_t>(second);
            }
            return 0;
        case UCM_NEEDPASSWORD: {
            // Set before the password is looked up, so that an empty one also counts as a password
            // failure and leads to the next attempt.
            data->passwordAsked = true;
            std::string password = CurrentPassword();
            auto* buffer = reinterpret_cast<char*>(first);
            const std::size_t room = static_cast<std::size_t>(second);
            if (room == 0) return 0;
            // One byte is left for the terminator; a longer password is cut to fit.
            const std::size_t n = std::min(password.size(), room - 1);
            std::memcpy(buffer, password.data(), n);
            buffer[n] = '\0';
            std::fill(password.begin(), password.end(), '\0');
            return 0;
        }
        default:
            return 0;
    }
}

// An empty password counts as none set, so the reader asks the callback again when it next needs
// one.
void ClearRarPassword(CRarReader& reader) { reader.SetPassword({}); }

CRarManager::CRarManager() = default;

CRarManager::~CRarManager() = default;

// The sum over dropped readers and the current one, so the figure does not fall when a reader is
// replaced.
std::uint64_t CRarManager::DecodedEntries() const {
    return m_decodedBefore + (m_reader ? m_reader->DecodedEntries() : 0);
}

void CRarManager::DropReader() {
    if (!m_reader) return;
    // The count is taken over before the reader that holds it goes.
    m_decodedBefore += m_reader->DecodedEntries();
    m_reader.reset();
    m_readerNext = 0;
}

void CRarManager::DropState() {
    DropReader();
    m_statePath.clear();
    m_stamps.clear();
    m_indexComplete = false;
    m_indexOf.clear();
    m_kept.clear();
    m_keptBytes = 0;
}

// A volume that can no longer be examined counts as changed. With no stamps recorded the answer is
// true.
bool CRarManager::StateStillValid() {
    for (const auto& [path, stamp] : m_stamps) {
        RarVolumeStamp now;
        if (!StampRarVolume(path, now) || !(now == stamp)) return false;
    }
    return true;
}

void CRarManager::RememberStamps(const CRarReader& reader) {
    for (const RarVolumeStamp& stamp : reader.VolumeStamps()) m_stamps.insert_or_assign(stamp.path, stamp);
}

// Puts an entry at the front of the list and drops the least recently used ones from the back.
// With a limit of 64 MiB, 60 MiB held and 10 MiB coming in, entries go until at most 54 MiB are
// left.
void CRarManager::Keep(const std::string& key, const std::vector<char>& bytes) {
    if (bytes.size() > m_keptLimit) return;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            // An older copy under the same key is taken out first, or its bytes would be counted
            // twice.
            m_keptBytes -= it->second.size();
            m_kept.erase(it);
            break;
        }
    }
    while (!m_kept.empty() && m_keptBytes + bytes.size() > m_keptLimit) {
        m_keptBytes -= m_kept.back().second.size();
        m_kept.pop_back();
    }
    m_kept.emplace_front(key, bytes);
    m_keptBytes += bytes.size();
}

void CRarManager::Open(const std::string& archivePath) {
    Close();
    // Done for an empty path too, so nothing of the previous archive outlives this call.
    DropState();
    if (archivePath.empty()) return;
    // Before anything can ask: the question's answerer may look at it.
    if (m_bRecordsLocation) theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, archivePath, true);
    // One pass both counts and fills: it asks for a missing volume as the counting
    // pass does, and then fills what it counted.
    ListRarArchive(archivePath);
    // Runs after a failed listing as well, with whatever entries were gathered.
    FinishListing();
}

int CRarManager::ListRarArchive(const std::string& archivePath) {
    RarCallbackData data;
    CPasswordStreak streak;
    CRarReader reader;
    reader.SetCallback([&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });

    // List mode passes over entries without decoding them, even in a solid archive.
    int result = reader.Open(archivePath, RAR_OM_LIST);
    if (result == ERAR_RAR5) {
        if (m_bRecordsLocation) AskArchiveQuestion(kQueryRar5);
        return 0;
    }
    if (result != ERAR_SUCCESS) return 0;

    RarHeaderData header;
    result = reader.ReadHeader(header);
    // Only encrypted headers can fail this way here. Each round tries again from the start until
    // the streak gives up.
    while (IsPasswordFailure(result, data)) {
        if (!streak.OnPasswordFailure()) return 0;
        // A retry lists again: it never decodes (extract mode would, in a solid archive).
        ClearRarPassword(reader);
        reader.Close();
        ClearRecord(data);
        if (reader.Open(archivePath, RAR_OM_LIST) != ERAR_SUCCESS) return 0;
        result = reader.ReadHeader(header);
    }
    // A first entry marked solid builds on one before it, so the archive's beginning is not here,
    // as can happen when a later volume is opened.
    if (result == ERAR_END_ARCHIVE || (result == ERAR_SUCCESS && (header.flags & kRarFileSolid))) {
        AskArchiveQuestion(kQueryNoFirstHeader);
        return 0;
    }
    if (result != ERAR_SUCCESS) return 0;

    m_statePath = archivePath;
    std::vector<std::string> index;
    for (;;) {
        // Directories and files that are no documents are indexed too: a position must match the
        // count of headers that a later read keeps in m_readerNext.
        index.push_back(KeyOf(header.fileName));
        if (!IsDirectory(header)) {
            ++m_nFileCount;
            if (IsDocumentExtension(header.fileName)) m_pEntries.push_back(ArchiveEntry{header.fileName});
        }
        // A failure part way keeps the entries found so far but leaves the index incomplete, so it
        // is thrown away below.
        if (reader.ProcessFile(RAR_SKIP) != ERAR_SUCCESS) break;
        result = reader.ReadHeader(header);
        if (result == ERAR_END_ARCHIVE) {
            m_indexComplete = true;
            break;
        }
        if (result != ERAR_SUCCESS) break;
    }
    RememberStamps(reader);
    if (m_indexComplete) {
        // The first of several equal keys wins, as it does for a read from the start: "a", "b",
        // "A" give a=0 and b=1.
        for (std::size_t i = 0; i < index.size(); ++i) m_indexOf.try_emplace(index[i], i);
    }
    return static_cast<int>(m_pEntries.size());
}

// Serves an entry from the kept ones or through UnrarEntryToMemory(), after checking that the kept
// state still belongs to the current archive. Returns nothing for an unknown, empty or unreadable
// entry.
std::optional<std::vector<char>> CRarManager::Extract(const std::string& entryName) {
    if (entryName.empty()) return std::nullopt;
    std::string name = entryName;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    const std::string archive = theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH);
    if (archive.empty()) return std::nullopt;
    // After this the index is empty until the next Open(), so reads start from the first header.
    if (archive != m_statePath || !StateStillValid()) {
        DropState();
        m_statePath = archive;
    }
    const std::string key = KeyOf(name);
    // A complete index proves that the entry is absent without opening the archive.
    if (m_indexComplete && !m_indexOf.count(key)) return std::nullopt;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            // Moves the entry to the front without copying its bytes; the caller then gets a copy.
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().second;
        }
    }
    std::optional<std::vector<char>> data = UnrarEntryToMemory(archive, name);
    // The read may have gone on into volumes not stamped before. After a failure there is no
    // reader left to ask.
    if (m_reader) RememberStamps(*m_reader);
    return data;
}

// The callback refers to `data`, so it must be unbound before that record goes. On failure no
// reader is left behind.
int CRarManager::OpenReader(const std::string& archivePath, RarCallbackData& data) {
    DropReader();
    m_reader = std::make_unique<CRarReader>();
    m_reader->SetCallback([&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });
    const int result = m_reader->Open(archivePath, RAR_OM_EXTRACT);
    if (result != ERAR_SUCCESS) DropReader();
    return result;
}

std::optional<std::vector<char>> CRarManager::UnrarEntryToMemory(const std::string& archivePath,
                                                                  const std::string& name) {
    RarCallbackData data;
    data.noVolumePrompt = true;  // a read never asks for a volume
    CPasswordStreak streak;
    const std::string key = KeyOf(name);
    // The kept reader outlives this read's record: it must not call back into it.
    struct Unbind {
        // A reference to the member and not to one reader, so it unbinds whichever reader is in
        // place at the end, also after a retry has replaced it.
        std::unique_ptr<CRarReader>& reader;
        ~Unbind() {
            if (reader) reader->SetCallback({});
        }
    } unbind{m_reader};

    // A kept reader serves an entry that lies ahead of it; anything else starts over.
    const auto at = m_indexOf.find(key);
    // After headers 0 to 4 m_readerNext is 5: an entry at 5 or later can be reached by going on,
    // one at 3 needs a new start.
    const bool ahead = m_reader && m_indexComplete && at != m_indexOf.end() && at->second >= m_readerNext;
    if (ahead) {
        m_reader->SetCallback(
            [&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });
        // Asked again, so that a password failure is told from damage.
        ClearRarPassword(*m_reader);
    } else if (OpenReader(archivePath, data) != ERAR_SUCCESS) {
        return std::nullopt;
    }

    // Starts over at the first header with a new reader. Entries already kept stay.
    auto retry = [&]() -> bool {
        if (!streak.OnPasswordFailure()) return false;
        ClearRarPassword(*m_reader);
        m_reader->Close();
        ClearRecord(data);
        return OpenReader(archivePath, data) == ERAR_SUCCESS;
    };
    // A reader that failed is not used again, since its position and decoder state may no longer
    // fit the index.
    auto fail = [this]() -> std::optional<std::vector<char>> {
        DropReader();
        return std::nullopt;
    };

    RarHeaderData header;
    for (;;) {
        const int read = m_reader->ReadHeader(header);
        if (IsPasswordFailure(read, data)) {
            if (!retry()) return fail();
            continue;
        }
        if (read != ERAR_SUCCESS) return fail();
        // Counted for each header, wanted or not, in step with the listing's index.
        ++m_readerNext;
        const std::string headerKey = KeyOf(header.fileName);
        if (headerKey != key || IsDirectory(header)) {
            // Entries decoded on the way to a later one of a solid archive are kept.
            const bool decodes = m_reader->IsSolid() && header.method != 0x30 && !IsDirectory(header);
            int processed = ERAR_SUCCESS;
            // The reader has to decode such an entry anyway to reach a later one, so its bytes are
            // collected at little extra cost. One too large to keep goes through RAR_SKIP, which
            // decodes it without handing over the bytes.
            if (decodes && header.unpSize <= m_keptLimit && header.unpSize > 0) {
                std::vector<char> bytes;
                data.block = &bytes;
                data.collect = true;
                processed = m_reader->ProcessFile(RAR_TEST);
                data.collect = false;
                // `bytes` ends with this scope, and ClearRecord() would carry the pointer into the
                // next attempt.
                data.block = nullptr;
                if (processed == ERAR_SUCCESS) Keep(headerKey, bytes);
            } else {
                processed = m_reader->ProcessFile(RAR_SKIP);
            }
            if (IsPasswordFailure(processed, data)) {
                if (!retry()) return fail();
                continue;
            }
            if (processed != ERAR_SUCCESS) return fail();
            continue;
        }
        // An empty entry is not served.
        if (header.unpSize == 0 || header.unpSize > CRarReader::kMaxEntrySize) return fail();
        std::vector<char> block;
        data.block = &block;
        data.collect = true;
        const int tested = m_reader->ProcessFile(RAR_TEST);
        data.collect = false;
        data.block = nullptr;
        if (tested == ERAR_SUCCESS) {
            Keep(key, block);
            return block;
        }
        if (IsPasswordFailure(tested, data)) {
            if (!retry()) return fail();
            continue;
        }
        // Damage, a missing volume or an unsupported method: another password would not help.
        return fail();
    }
}
