// Lists RAR archives (volume sets, solid and encrypted ones included) and reads one
// entry into memory through our RAR reader. Keeps the base's entry array, counts,
// sorting and current entry.
//
// Reads run one at a time (NeedsSerialReads): between reads the manager keeps
// what the last one learnt, guarded by CArchiveSession's m_readLock: the reader
// left open after the entry it read (with a solid archive's decoder state), the
// index of the archive's headers from the listing, and the entries decoded last
// (up to kKeptBytes, shared with the readers they were handed to, never copied).
// All of it is dropped as soon as a volume of the archive is no longer the file it
// was (device, inode, size, times).
#pragma once

#include "archive/RarReader.h"
#include "archive/ZipManager.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// What one listing or read tells the reader's callback, and what it learns from it.
// A read's bytes do not pass through it: the reader decodes them straight into the
// block that is served (CRarReader::TestInto).
struct RarCallbackData {
    bool passwordAsked = false;   // the reader asked for a password in this attempt
    bool noVolumePrompt = false;  // a missing volume ends the work without a question
};

// The reader's callback: the password at the shared index, the volume question.
int RarCallback(unsigned message, RarCallbackData* data, std::intptr_t first, std::intptr_t second);
// Before every close that precedes a retry: the reader forgets the password.
void ClearRarPassword(CRarReader& reader);

class CRarManager : public CZipManager {
public:
    // Decoded entries kept for the next reads.
    static constexpr std::uint64_t kKeptBytes = std::uint64_t{64} << 20;

    CRarManager();
    ~CRarManager() override;

    void Open(const std::string& archivePath) override;
    std::optional<std::vector<char>> Extract(const std::string& entryName) override;
    std::shared_ptr<const std::vector<char>> ExtractShared(const std::string& entryName) override;
    std::vector<platform::PathStamp> SourceStamps() const override { return m_volumes.Files(); }
    // The kept reader and its decoder state serve one read at a time.
    bool NeedsSerialReads() const override { return true; }

    // Entries decoded (read through the reader's decoder or unstored) by this
    // manager's reads so far; a test tells from it how much a read did.
    std::uint64_t DecodedEntries() const;
    // Limits the bytes of decoded entries kept (tests; kKeptBytes by default).
    void SetKeptBytes(std::uint64_t bytes) { m_keptLimit = bytes; }

private:
    int ListRarArchive(const std::string& archivePath);
    std::shared_ptr<const std::vector<char>> UnrarEntryToMemory(const std::string& archivePath,
                                                                const std::string& name);
    int OpenReader(const std::string& archivePath, RarCallbackData& data);
    void DropReader();
    void DropState();
    // False when a volume the reader opened is not as it was kept (it changed meanwhile).
    bool RememberStamps(const CRarReader& reader);
    void Keep(const std::string& key, std::shared_ptr<const std::vector<char>> bytes);

    // The archive the state below belongs to, and its volumes as they were read.
    std::string m_statePath;
    platform::FileSetWatch m_volumes;

    // Every header of the archive in reading order (names as keys), from a listing
    // that reached the end.
    bool m_indexComplete = false;
    std::unordered_map<std::string, std::size_t> m_indexOf;  // first position of a key

    std::unique_ptr<CRarReader> m_reader;  // open after the last entry it read
    std::size_t m_readerNext = 0;          // position of the header it reads next
    std::uint64_t m_decodedBefore = 0;     // by readers already dropped

    std::list<std::pair<std::string, std::shared_ptr<const std::vector<char>>>> m_kept;  // most recent first
    std::uint64_t m_keptBytes = 0;
    std::uint64_t m_keptLimit = kKeptBytes;
};
