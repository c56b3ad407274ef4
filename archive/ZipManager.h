// Lists a ZIP archive (MAFF files are ZIP archives too) and reads one entry of it
// into memory; nothing is ever unpacked to disk. The base of the RAR manager,
// which overrides Open and Extract and keeps the rest.
//
// Listings of one manager are its owner's alone. Reads of a ZIP archive run in
// parallel: each read opens the file, reads with pread and decodes with state of
// its own; the archive's index and the password list are shared under their own
// short locks. A manager whose format allows one read at a time says so through
// NeedsSerialReads, and CArchiveSession then holds m_readLock around each read.
// Listing state lives in the listing, so managers on different threads never mix.
#pragma once

#include "platform/FileSetWatch.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One listed entry: its path as the archive stores it, in UTF-8 ("/" separates
// folders in ZIP archives, "\" in RAR archives).
struct ArchiveEntry {
    std::string path;
};

class CZipManager {
public:
    // By depth (fewer separators first), then by name.
    static constexpr int kSortByDepth = 1;
    // By name alone.
    static constexpr int kSortByName = 0;

    CZipManager();
    virtual ~CZipManager();
    CZipManager(const CZipManager&) = delete;
    CZipManager& operator=(const CZipManager&) = delete;

    // Lists the entries that have a document extension, sorted, and writes
    // "CurrentPath" := the archive (also when nothing is listed) unless told not to.
    virtual void Open(const std::string& archivePath);
    // The entry's bytes, read from the archive named by "CurrentPath" now; none
    // when it cannot be read. Encrypted entries run the password retry.
    virtual std::optional<std::vector<char>> Extract(const std::string& entryName);
    // The same, read-only, so that a manager may hand out what it keeps without a copy.
    virtual std::shared_ptr<const std::vector<char>> ExtractShared(const std::string& entryName);
    // The files that the reads so far came from, each as it was when it was read;
    // empty from a manager that reads its one archive afresh each time (ZIP), whose
    // caller stamps the archive itself.
    virtual std::vector<platform::PathStamp> SourceStamps() const { return {}; }

    // "CurPathInZip" := empty (unless told not to), then FreeEntries.
    void Close();
    void FreeEntries();
    // "CurPathInZip" := the current entry (the first sorted one); returns it, or
    // none when nothing is listed. `position` receives its place counted from 1.
    std::optional<std::string> SelectCurrentEntry(int* position = nullptr);
    void SortEntries();
    bool HasEntries() const { return m_nListedCount != 0; }

    void SetSortMode(int mode) { m_nSortMode = mode; }
    // Whether Open and Close write "CurrentPath" and "CurPathInZip" (they do by
    // default). The archive-contents pane lists on a thread of its own while the
    // reader shows a page: its listing must leave the reader's location alone.
    // A manager that overrides Open honours it too.
    void SetRecordsLocation(bool records) { m_bRecordsLocation = records; }
    int ListedCount() const { return m_nListedCount; }
    int FileCount() const { return m_nFileCount; }
    const std::vector<ArchiveEntry>& Entries() const { return m_pEntries; }

    // Whether reads of this manager must run one at a time (a decoder state that
    // lives in the manager, as a solid archive's does). ZIP reads need not.
    virtual bool NeedsSerialReads() const { return false; }

    // Held around every read of a manager that needs serial reads.
    std::mutex m_readLock;

protected:
    // The end of a listing once m_pEntries and the counts are filled: an empty
    // listing closes the manager, any other is sorted and its first entry made current.
    void FinishListing();

    int m_nSortMode = kSortByDepth;
    bool m_bRecordsLocation = true;
    // Listed entries (file entries with a document extension).
    int m_nListedCount = 0;
    // Every file entry of the archive, directories not counted.
    int m_nFileCount = 0;
    std::vector<ArchiveEntry> m_pEntries;
    const ArchiveEntry* m_pCurrent = nullptr;
};

// Depth (slash and backslash both count), then the locale's string order.
bool CompareEntriesByDepth(const ArchiveEntry& a, const ArchiveEntry& b);
// The locale's string order of the whole paths.
bool CompareEntriesByName(const ArchiveEntry& a, const ArchiveEntry& b);

// Sorts as std::sort would with CompareEntriesByDepth (sort mode kSortByDepth) or
// CompareEntriesByName (kSortByName), with each path's depth and collation key made
// once.
void SortArchiveEntries(std::vector<ArchiveEntry>& entries, int sortMode);

// Separators in a path; slash and backslash both count.
int CountPathSeparators(const std::string& path);

// One encrypted-or-not entry read with the password retry; none on any failure
// or when the user gives up.
std::optional<std::vector<char>> UnzipEntryToMemory(const std::string& archivePath,
                                                    const std::string& entryName);
