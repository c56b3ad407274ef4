/*
 * Lists a RAR archive and reads single entries of it into memory. Open makes a listing pass that
 * fills the entry list and, if it reaches the end, an index of header positions. ExtractShared
 * then answers from the blocks kept in memory or has UnrarEntryToMemory decode, with a reader that
 * stays open after a successful read so that a later entry can go on from there. Reader, index,
 * kept blocks and volume stamps belong to m_statePath and are dropped together. RarCallback
 * supplies the password and records the request, which lets the retry loops tell a password
 * failure from other errors.
 */
#include "archive/RarManager.h"

#include "appcore/Helpers.h"
#include "appcore/ParaBlock.h"
#include "archive/ArchiveQuestion.h"
#include "archive/PasswordList.h"

#include <cstring>

namespace {

bool IsDirectory(const RarHeaderData& header) {
    return (header.flags & kRarFileDictionaryMask) == kRarFileDirectory;
}

// Names compare without regard to (ASCII) case, and either separator will do.
std::string KeyOf(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

// Bad data counts as a password failure only if a password was asked for since the record was last
// cleared; otherwise it is damage and no retry is made. Damage in an encrypted entry looks like a
// wrong password, so it is retried until the streak gives up.
bool IsPasswordFailure(int result, const RarCallbackData& data) {
    return (result == ERAR_BAD_DATA || result == ERAR_MISSING_PASSWORD) && data.passwordAsked;
}

// A fresh record for the next attempt, keeping what the work set for all of them.
void ClearRecord(RarCallbackData& data) { data.passwordAsked = false; }

}  // namespace

int RarCallback(unsigned message, RarCallbackData* data, std::intptr_t first, std::intptr_t second) {
    switch (message) {
        case UCM_CHANGEVOLUME: {
            if (second == RAR_VOL_NOTIFY) return 0;
            const std::string volume = reinterpret_cast<const char*>(first);
            if (!data->noVolumePrompt && AskArchiveQuestion(kQueryMissingVolume, volume) == kAnswerTryAgain) {
                return 0;
            }
            // The read stops for want of a volume, so an earlier password request must not make it
            // look like a password failure.
            data->passwordAsked = false;
            return -1;
        }
        case UCM_NEEDPASSWORD: {
            data->passwordAsked = true;
            std::string password = CurrentPassword();
            auto* buffer = reinterpret_cast<char*>(first);
            const std::size_t room = static_cast<std::size_t>(second);
            if (room == 0) return 0;
            // One byte is kept for the terminator: with room for 8, a 10-byte password is cut to
            // 7.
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

void ClearRarPassword(CRarReader& reader) { reader.SetPassword({}); }

CRarManager::CRarManager() = default;

CRarManager::~CRarManager() = default;

std::uint64_t CRarManager::DecodedEntries() const {
    return m_decodedBefore + (m_reader ? m_reader->DecodedEntries() : 0);
}

void CRarManager::DropReader() {
    if (!m_reader) return;
    // The count is taken over before the reader goes, so that DecodedEntries does not fall back
    // when a reader is replaced.
    m_decodedBefore += m_reader->DecodedEntries();
    m_reader.reset();
    m_readerNext = 0;
}

void CRarManager::DropState() {
    DropReader();
    m_statePath.clear();
    m_volumes.Clear();
    m_indexComplete = false;
    m_indexOf.clear();
    m_kept.clear();
    m_keptBytes = 0;
}

bool CRarManager::RememberStamps(const CRarReader& reader) {
    for (const RarVolumeStamp& stamp : reader.VolumeStamps()) {
        if (!m_volumes.Add(stamp)) return false;
    }
    return true;
}

void CRarManager::Keep(const std::string& key, std::shared_ptr<const std::vector<char>> bytes) {
    // Charged by capacity, the memory really held, both here and on removal, so that m_keptBytes
    // stays true. A block over the limit is not kept and pushes nothing out.
    const std::size_t size = bytes->capacity();
    if (size > m_keptLimit) return;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            m_keptBytes -= it->second->capacity();
            m_kept.erase(it);
            break;
        }
    }
    // The back of the list is the least recently used. With a limit of 100 and blocks of 40
    // (front) and 50 (back), a new 30 drops the 50 and leaves 70 held.
    while (!m_kept.empty() && m_keptBytes + size > m_keptLimit) {
        m_keptBytes -= m_kept.back().second->capacity();
        m_kept.pop_back();
    }
    m_kept.emplace_front(key, std::move(bytes));
    m_keptBytes += size;
}

void CRarManager::Open(const std::string& archivePath) {
    Close();
    DropState();
    if (archivePath.empty()) return;
    // Before anything can ask: the question's answerer may look at it.
    if (m_bRecordsLocation) theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, archivePath, true);
    // One pass both counts and fills: it asks for a missing volume as the counting
    // pass does, and then fills what it counted.
    ListRarArchive(archivePath);
    // Runs also after a listing that failed or found nothing, as the result above is not looked
    // at.
    FinishListing();
}

int CRarManager::ListRarArchive(const std::string& archivePath) {
    RarCallbackData data;
    CPasswordStreak streak;
    CRarReader reader;
    reader.SetCallback([&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });

    int result = reader.Open(archivePath, RAR_OM_LIST);
    if (result == ERAR_RAR5) {
        if (m_bRecordsLocation) AskArchiveQuestion(kQueryRar5);
        return 0;
    }
    if (result != ERAR_SUCCESS) return 0;

    RarHeaderData header;
    result = reader.ReadHeader(header);
    while (IsPasswordFailure(result, data)) {
        if (!streak.OnPasswordFailure()) return 0;
        // A retry lists again: it never decodes (extract mode would, in a solid archive).
        ClearRarPassword(reader);
        reader.Close();
        ClearRecord(data);
        if (reader.Open(archivePath, RAR_OM_LIST) != ERAR_SUCCESS) return 0;
        result = reader.ReadHeader(header);
    }
    if (result == ERAR_END_ARCHIVE || (result == ERAR_SUCCESS && (header.flags & kRarFileSolid))) {
        AskArchiveQuestion(kQueryNoFirstHeader);
        return 0;
    }
    if (result != ERAR_SUCCESS) return 0;

    // Set only once a first header has been read; after a listing that failed earlier,
    // ExtractShared finds another path here and starts from an empty state.
    m_statePath = archivePath;
    std::vector<std::string> index;
    for (;;) {
        // Directories and files that are not documents are indexed too, because m_readerNext
        // counts every header and the two positions must agree.
        index.push_back(KeyOf(header.fileName));
        if (!IsDirectory(header)) {
            ++m_nFileCount;
            if (IsDocumentExtension(header.fileName)) m_pEntries.push_back(ArchiveEntry{header.fileName});
        }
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
        // Of names with the same key the first position stays, which is also the one a scan from
        // the start meets first. A broken-off listing leaves the index empty, and each read that
        // decodes then opens the archive anew.
        for (std::size_t i = 0; i < index.size(); ++i) m_indexOf.try_emplace(index[i], i);
    }
    return static_cast<int>(m_pEntries.size());
}

std::optional<std::vector<char>> CRarManager::Extract(const std::string& entryName) {
    std::shared_ptr<const std::vector<char>> data = ExtractShared(entryName);
    if (!data) return std::nullopt;
    return *data;
}

std::shared_ptr<const std::vector<char>> CRarManager::ExtractShared(const std::string& entryName) {
    if (entryName.empty()) return nullptr;
    std::string name = entryName;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    const std::string archive = theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH);
    if (archive.empty()) return nullptr;
    // The path comes from theParaBlock, so it may differ from the one that was listed, and the
    // volumes may have changed on disk since.
    if (archive != m_statePath || !m_volumes.Unchanged()) {
        DropState();
        m_statePath = archive;
    }
    const std::string key = KeyOf(name);
    // A complete index proves that the name is absent, so the archive need not be opened.
    if (m_indexComplete && !m_indexOf.count(key)) return nullptr;
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->first == key) {
            // Moves the block to the front, out of reach of the next eviction, without copying it.
            // The shared pointer keeps the bytes alive for the caller even after they are evicted.
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().second;
        }
    }
    std::shared_ptr<const std::vector<char>> data = UnrarEntryToMemory(archive, name);
    if (m_reader && !RememberStamps(*m_reader)) {
        // A volume changed since the last look and was opened again by this read: what
        // was kept came from the file before. The bytes read now are of the volumes the
        // reader opened, and belong to them alone.
        const std::vector<RarVolumeStamp> read = m_reader->VolumeStamps();
        // This destroys the reader, which is why its stamps were copied first. The bytes in data
        // live on through their own reference.
        DropState();
        m_statePath = archive;
        for (const RarVolumeStamp& stamp : read) m_volumes.Add(stamp);
    }
    return data;
}

int CRarManager::OpenReader(const std::string& archivePath, RarCallbackData& data) {
    DropReader();
    m_reader = std::make_unique<CRarReader>();
    m_reader->SetCallback([&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });
    const int result = m_reader->Open(archivePath, RAR_OM_EXTRACT);
    if (result != ERAR_SUCCESS) DropReader();
    return result;
}

std::shared_ptr<const std::vector<char>> CRarManager::UnrarEntryToMemory(const std::string& archivePath,
                                                                          const std::string& name) {
    RarCallbackData data;
    data.noVolumePrompt = true;  // a read never asks for a volume
    CPasswordStreak streak;
    const std::string key = KeyOf(name);
    // The kept reader outlives this read's record: it must not call back into it.
    struct Unbind {
        // Refers to the member, not to one reader, since a retry replaces the reader. Declared
        // after data, the guard runs before data is destroyed.
        std::unique_ptr<CRarReader>& reader;
        ~Unbind() {
            if (reader) reader->SetCallback({});
        }
    } unbind{m_reader};

    // A kept reader serves an entry that lies ahead of it; anything else starts over.
    const auto at = m_indexOf.find(key);
    // m_readerNext is the position of the next header to be read. At 5, entry 5 or 7 can be
    // reached by reading on, while entry 2 needs a new reader.
    const bool ahead = m_reader && m_indexComplete && at != m_indexOf.end() && at->second >= m_readerNext;
    if (ahead) {
        m_reader->SetCallback(
            [&data](unsigned m, std::intptr_t a, std::intptr_t b) { return RarCallback(m, &data, a, b); });
        // Asked again, so that a password failure is told from damage.
        ClearRarPassword(*m_reader);
    } else if (OpenReader(archivePath, data) != ERAR_SUCCESS) {
        return nullptr;
    }

    auto retry = [&]() -> bool {
        if (!streak.OnPasswordFailure()) return false;
        ClearRarPassword(*m_reader);
        m_reader->Close();
        // Cleared before the archive is opened again, so that a password request made during
        // opening is still recorded.
        ClearRecord(data);
        return OpenReader(archivePath, data) == ERAR_SUCCESS;
    };
    auto fail = [this]() -> std::shared_ptr<const std::vector<char>> {
        DropReader();
        return nullptr;
    };

    RarHeaderData header;
    for (;;) {
        const int read = m_reader->ReadHeader(header);
        if (IsPasswordFailure(read, data)) {
            if (!retry()) return fail();
            continue;
        }
        if (read != ERAR_SUCCESS) return fail();
        // Counted only for a header that was read; a retry starts again from 0, through
        // DropReader.
        ++m_readerNext;
        const std::string headerKey = KeyOf(header.fileName);
        if (headerKey != key || IsDirectory(header)) {
            // Entries decoded on the way to a later one of a solid archive are kept.
            const bool decodes = m_reader->IsSolid() && header.method != 0x30 && !IsDirectory(header);
            int processed = ERAR_SUCCESS;
            // Such an entry has to be decoded to get past it, so its bytes are caught for a later
            // request. An empty entry, or one too large to keep, is just skipped.
            if (decodes && header.unpSize <= m_keptLimit && header.unpSize > 0) {
                std::vector<char> bytes;
                processed = m_reader->TestInto(bytes);
                if (processed == ERAR_SUCCESS) {
                    Keep(headerKey, std::make_shared<const std::vector<char>>(std::move(bytes)));
                }
            } else {
                processed = m_reader->ProcessFile(RAR_SKIP);
            }
            if (IsPasswordFailure(processed, data)) {
                if (!retry()) return fail();
                // After a retry the new reader stands at the first header, so the search for the
                // name begins again.
                continue;
            }
            if (processed != ERAR_SUCCESS) return fail();
            continue;
        }
        // An empty entry is not served.
        if (header.unpSize == 0 || header.unpSize > CRarReader::kMaxEntrySize) return fail();
        // Decoded straight into the block that is served and kept.
        std::vector<char> block;
        const int tested = m_reader->TestInto(block);
        if (tested == ERAR_SUCCESS) {
            auto shared = std::make_shared<const std::vector<char>>(std::move(block));
            // Keep may turn down a block over its limit; the caller still gets it. The reader
            // stays open, placed after this entry.
            Keep(key, shared);
            return shared;
        }
        if (IsPasswordFailure(tested, data)) {
            if (!retry()) return fail();
            continue;
        }
        // Dropping the reader makes the next read start from a fresh one, not from the middle of a
        // failed entry.
        return fail();
    }
}
