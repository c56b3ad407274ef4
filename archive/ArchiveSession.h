// The current archive: the one place through which the program reaches an
// archive. It recognises the archive type, lists the archive through its manager,
// reports the count of readable entries, chooses the home page into
// "CurPathInZip", and keeps the manager to read single entries by name.
//
// Locks: m_lock guards m_strArchivePath, m_pManager, m_nArchiveType and m_nOpenCount, and is
// held only for the moment of a look-up or a swap, never across a listing or a
// read. The manager is shared: a read keeps the manager it started with alive
// (and, for a manager that needs serial reads, holds its m_readLock), so an Open
// meanwhile neither waits for the read nor frees what it uses.
#pragma once

#include "archive/ZipManager.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The longest entry name a request may decode to (the ZIP format's limit).
inline constexpr std::size_t kMaxEntryNameLength = 65535;

class CArchiveSession {
public:
    static constexpr int kTypeZip = 1;  // also MAFF
    static constexpr int kTypeRar = 2;
    static constexpr int kTypeNone = 3;
    // What the cache of read entries may hold (their blocks, names and records); an
    // entry over a quarter of it is never kept.
    static constexpr std::size_t kEntryCacheBudgetBytes = std::size_t{32} << 20;
    // What keeping an entry costs the cache's budget: its block as allocated, its
    // name twice (the list and the look-up each hold it) and the records around them.
    static std::size_t EntryCacheCharge(const std::string& entry, const std::vector<char>& data);

    CArchiveSession();
    virtual ~CArchiveSession();
    CArchiveSession(const CArchiveSession&) = delete;
    CArchiveSession& operator=(const CArchiveSession&) = delete;

    void Close();
    // Opens the path as the current archive. The outcome is in the option block:
    // "CurrentPath" the archive, "CurPathInZip" its home page or empty.
    void Open(const std::string& path);
    // The entry named by a request path (the request target without its leading
    // slash, escapes not yet decoded); none when it cannot be read.
    std::optional<std::vector<char>> ExtractByUrlPath(const std::string& requestPath);
    // The entry by the name the manager understands; none without a manager.
    // Both reads may wait for the user's answer to the password question (a
    // serial manager's read holding its read lock meanwhile): never call them on
    // the thread that answers (the GUI thread), which could then wait for that
    // lock while the read waits for its answer.
    std::optional<std::vector<char>> Extract(const std::string& entry);
    // The same two reads through a small cache of decoded entries, kept while the
    // archive stays open and every file its entries were read from (each volume of
    // a RAR archive) unchanged; the entry may be shared with the cache, so it is
    // handed out read-only.
    std::shared_ptr<const std::vector<char>> ExtractSharedByUrlPath(const std::string& requestPath);
    std::shared_ptr<const std::vector<char>> ExtractShared(const std::string& entry);
    // The same entries when the cache holds them now, and none otherwise: these
    // never read the archive, wait for a reader or ask the user, so that any
    // thread may call them.
    std::shared_ptr<const std::vector<char>> FindSharedByUrlPath(const std::string& requestPath);
    std::shared_ptr<const std::vector<char>> FindShared(const std::string& entry);
    // Every listed entry of an archive in name order, for the archive-contents pane.
    // Meant for a short-lived instance of the pane's own; the instance's archive
    // path is not changed, and neither are "CurrentPath" and "CurPathInZip".
    void ListEntries(const std::string& archivePath, std::vector<std::string>& listBox);
    std::string GetArchivePath() const;
    // Whether a '\\' in the current archive's names separates folders, so that an
    // entry's address is written with '/': always in a RAR archive; in a ZIP
    // archive too, whose format has only '/', where a '\\' was written by an old
    // Windows tool as its separator (the ZIP manager finds such a name from the
    // '/' form).
    bool SeparatesWithBackslash() const;

    static int DetectArchiveType(const std::string& path);
    // Whether the entry ends with name + "." + a page extension (any case).
    static bool EndsWithPageName(std::string_view entry, std::string_view name);

protected:
    // The manager for an archive type, or none.
    virtual std::shared_ptr<CZipManager> CreateManager(int type);

private:
    std::shared_ptr<CZipManager> CurrentManager() const;
    std::optional<std::string> DecodeRequestPath(const std::string& requestPath) const;

    // Recently read entries of the open archive, least recently used dropped
    // first, within the budget as EntryCacheCharge counts it. Tied to one manager,
    // one archive and the files its entries were read from, each as it was then
    // (device, inode, size, times): a change to any of them empties it. Whether they
    // changed is watched (platform::FileSetWatch), so that an answer from memory
    // costs no look at the files while nothing happens to them.
    class EntryCache {
    public:
        static constexpr std::size_t kBudgetBytes = kEntryCacheBudgetBytes;
        struct Item {
            std::string name;
            std::shared_ptr<const std::vector<char>> data;
            std::size_t charge = 0;
        };
        using Items = std::list<Item>;

        std::shared_ptr<const std::vector<char>> Find(const CZipManager* manager, const std::string& archive,
                                                      const std::string& entry);
        // `files`: what the entry was read from, as it was before or while it was read.
        void Store(const CZipManager* manager, const std::string& archive,
                   const std::vector<platform::PathStamp>& files, const std::string& entry,
                   std::shared_ptr<const std::vector<char>> data);
        void Clear();

    private:
        void ClearLocked();
        bool AddFiles(const std::vector<platform::PathStamp>& files);

        std::mutex m_lock;  // guards everything below
        const CZipManager* m_manager = nullptr;
        std::string m_archive;
        platform::FileSetWatch m_files;
        Items m_items;  // most recently used first
        std::unordered_map<std::string, Items::iterator> m_byName;
        std::size_t m_bytes = 0;
    };
    EntryCache m_cache;

    mutable std::mutex m_lock;
    std::string m_strArchivePath;
    std::shared_ptr<CZipManager> m_pManager;
    int m_nArchiveType = kTypeNone;  // of m_pManager's archive
    // Counts the Opens begun; an Open that finds a later one begun when its
    // listing returns (a nested Open while it waited for the user) leaves the
    // result to the later one.
    std::uint64_t m_nOpenCount = 0;
};

extern CArchiveSession theArchiveSession;

// The status text after an archive was opened ("12/40"). Called on the thread
// that opens, with no lock of ours held.
void SetArchiveStatusHandler(std::function<void(const std::string&)> handler);

// The decoded form of a request path's path part (which begins with "/"); the
// result begins with "/" too. Percent-escapes become bytes, taken as a UTF-8
// name; a path without escapes is taken as it stands, read as GB18030 when it is
// not UTF-8. The path ends at a raw "?" or "#". None for a path that decodes to a
// NUL byte or to more than kMaxEntryNameLength bytes.
std::optional<std::string> DecodeUrlPath(std::string_view rawPath);

// The entry that opens an archive: the listed entries in their sorted order, the
// opened file's path. -1 when no rule picks one (the first entry is then used).
int ChooseHomePageEntry(const std::vector<ArchiveEntry>& entries, std::string_view archivePath);
