#include "archive/ArchiveSession.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ListFiles.h"
#include "archive/RarManager.h"
#include "platform/CodePage.h"
#include "platform/PercentDecode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CArchiveSession theArchiveSession;

namespace {

std::mutex g_statusLock;  // guards g_statusHandler
std::function<void(const std::string&)> g_statusHandler;

void ReportArchiveStatus(const std::string& text) {
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard lock(g_statusLock);
        // Copied under the lock and called after it is released, so a handler may itself call
        // SetArchiveStatusHandler without a deadlock.
        handler = g_statusHandler;
    }
    if (handler) handler(text);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           platform::EqualsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// A page extension as the lists keep it, without a leading dot.
std::string_view BareExtension(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return extension;
}

bool IsPageExtension(std::string_view extension) {
    for (const std::string& page : g_pageExtensions) {
        if (platform::EqualsIgnoringAsciiCase(extension, BareExtension(page))) return true;
    }
    return false;
}

// The last slash or backslash (find_last_of looks for every byte in a set of its own,
// which a large archive's home-page choice felt).
std::size_t LastSeparator(std::string_view path) {
    // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0 and
    // an empty path skips the loop.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\') return i;
    }
    return std::string_view::npos;
}

std::string_view FileNameOf(std::string_view path) {
    const std::size_t slash = LastSeparator(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view WithoutExtension(std::string_view fileName) {
    // Cuts at the last dot: "a.tar.gz" gives "a.tar", and a name such as ".css" gives an empty
    // string, which ChooseHomePageEntry has to guard against.
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

// The first `count` bytes of a file; false when it does not open. Others may go
// on reading it; the open never waits (a FIFO named like an archive).
bool ReadSignature(const std::string& path, char* bytes, std::size_t count, std::size_t& got) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until count, end of file or
    // an error. The last two still return true; callers must check got.
    while (got < count) {
        const ssize_t n = ::read(fd, bytes + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

void SetArchiveStatusHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(g_statusLock);
    g_statusHandler = std::move(handler);
}

CArchiveSession::CArchiveSession() { Close(); }

CArchiveSession::~CArchiveSession() { Close(); }

void CArchiveSession::Close() {
    std::shared_ptr<CZipManager> old;
    {
        std::lock_guard lock(m_lock);
        // Swapped into a local declared outside the lock's scope: if this is the last reference,
        // the manager is destroyed after m_lock has been released.
        old.swap(m_pManager);
        m_strArchivePath.clear();
        m_nArchiveType = kTypeNone;
    }
    m_cache.Clear();
    // A read still running keeps its own reference; the last one out frees it.
}

std::shared_ptr<CZipManager> CArchiveSession::CurrentManager() const {
    std::lock_guard lock(m_lock);
    return m_pManager;
}

std::string CArchiveSession::GetArchivePath() const {
    std::lock_guard lock(m_lock);
    return m_strArchivePath;
}

bool CArchiveSession::SeparatesWithBackslash() const {
    std::lock_guard lock(m_lock);
    return m_pManager && (m_nArchiveType == kTypeRar || m_nArchiveType == kTypeZip);
}

std::shared_ptr<CZipManager> CArchiveSession::CreateManager(int type) {
    if (type == kTypeZip) return std::make_shared<CZipManager>();
    if (type == kTypeRar) return std::make_shared<CRarManager>();
    return nullptr;
}

int CArchiveSession::DetectArchiveType(const std::string& path) {
    const std::string_view name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return kTypeNone;
    const std::string_view extension = name.substr(dot);

    char bytes[4];
    std::size_t got = 0;
    if (platform::EqualsIgnoringAsciiCase(extension, ".zip") || platform::EqualsIgnoringAsciiCase(extension, ".maff")) {
        if (ReadSignature(path, bytes, 4, got) && got == 4 && std::memcmp(bytes, "Rar!", 4) == 0) {
            return kTypeRar;
        }
        return kTypeZip;
    }
    if (platform::EqualsIgnoringAsciiCase(extension, ".rar")) {
        if (ReadSignature(path, bytes, 2, got) && got == 2 && std::memcmp(bytes, "PK", 2) == 0) {
            return kTypeZip;
        }
        return kTypeRar;
    }
    return kTypeNone;
}

// Compares the tail only, so with "htm" among the extensions and the name "index", both
// "docs/index.htm" and "docs/myindex.htm" match.
bool CArchiveSession::EndsWithPageName(std::string_view entry, std::string_view name) {
    for (const std::string& page : g_pageExtensions) {
        std::string suffix(name);
        suffix += '.';
        suffix += BareExtension(page);
        if (EndsWithIgnoringCase(entry, suffix)) return true;
    }
    return false;
}

int ChooseHomePageEntry(const std::vector<ArchiveEntry>& entries, std::string_view archivePath) {
    if (entries.empty()) return -1;

    // By name: an earlier name wins over a shallower entry. An entry ends with
    // name + "." + a page extension exactly when its own extension is a page
    // extension and what precedes that dot ends with the name (extensions hold no
    // dot), so one pass finds each entry's first name: the first entry of the
    // earliest name found wins.
    const std::size_t nameCount = g_homePageNames.size();
    std::size_t bestName = nameCount;
    int best = -1;
    for (std::size_t j = 0; j < entries.size() && bestName > 0; ++j) {
        const std::string_view path = entries[j].path;
        const std::size_t dot = path.rfind('.');
        if (dot == std::string_view::npos || !IsPageExtension(path.substr(dot + 1))) continue;
        const std::string_view stem = path.substr(0, dot);
        for (std::size_t k = 0; k < bestName; ++k) {
            if (EndsWithIgnoringCase(stem, g_homePageNames[k])) {
                bestName = k;
                best = static_cast<int>(j);
                break;
            }
        }
    }
    if (best >= 0) return best;

    // By scanning the shallowest entries: the first page, unless a page is named
    // after its folder (the last such wins) or, at the root, after the archive.
    const std::string_view archiveBase = WithoutExtension(FileNameOf(archivePath));
    const int depth0 = CountPathSeparators(entries.front().path);
    int candidate = -1;
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const std::string& path = entries[j].path;
        if (candidate < 0) {
            const std::size_t dot = path.rfind('.');
            if (dot != std::string::npos && IsPageExtension(std::string_view(path).substr(dot + 1))) {
                candidate = static_cast<int>(j);
            }
            if (candidate < 0) continue;
        }
        if (CountPathSeparators(path) > depth0) break;

        const std::size_t lastSeparator = LastSeparator(path);
        const std::string_view base = WithoutExtension(FileNameOf(path));
        if (lastSeparator != std::string::npos) {
            const std::string_view folder = std::string_view(path).substr(0, lastSeparator);
            std::size_t cut = folder.rfind('/');
            if (cut == std::string_view::npos) cut = folder.rfind('\\');
            const std::string_view component =
                cut == std::string_view::npos ? folder : folder.substr(cut + 1);
            if (platform::EqualsIgnoringAsciiCase(component, base)) candidate = static_cast<int>(j);
            continue;
        }
        if (!base.empty() && platform::EqualsIgnoringAsciiCase(base, archiveBase)) {
            candidate = static_cast<int>(j);
            break;
        }
    }
    return candidate;
}

void CArchiveSession::Open(const std::string& path) {
    Close();
    // Emptied before any early return, so an empty path, an unknown type or an archive without
    // entries leaves no home page of the previous archive behind.
    theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, "", true);

    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_lock);
        // Taken before the check for an empty path, so Open("") also supersedes an Open that is
        // still listing.
        ticket = ++m_nOpenCount;
    }
    if (path.empty()) return;

    const int type = DetectArchiveType(path);
    std::shared_ptr<CZipManager> manager = CreateManager(type);
    if (!manager) return;

    // No lock held: a RAR listing may wait for the user, and the main thread may
    // run a nested Open meanwhile.
    manager->Open(path);
    auto superseded = [this, ticket] {
        std::lock_guard lock(m_lock);
        return m_nOpenCount != ticket;
    };
    // Checked before the status and the home page are published: both are shared, and an outdated
    // Open would overwrite what the later one has set.
    if (superseded()) return;

    if (manager->HasEntries()) {
        char status[32];
        std::snprintf(status, sizeof status, "%d/%d", manager->ListedCount(), manager->FileCount());
        ReportArchiveStatus(status);

        const int home = ChooseHomePageEntry(manager->Entries(), path);
        if (home >= 0) {
            theParaBlock.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP,
                                             manager->Entries()[static_cast<std::size_t>(home)].path,
                                             true);
        } else {
            manager->SelectCurrentEntry();
        }
    }
    manager->FreeEntries();

    {
        std::lock_guard lock(m_lock);
        // Tested again under the same lock as the assignment, so no later Open can take its ticket
        // between the check and the installation.
        if (m_nOpenCount != ticket) return;
        m_pManager = std::move(manager);
        m_strArchivePath = path;
        m_nArchiveType = type;
    }
    // Close has emptied the cache already, but a read that had passed its manager check just
    // before may have stored an entry since.
    m_cache.Clear();
}

void CArchiveSession::ListEntries(const std::string& archivePath, std::vector<std::string>& listBox) {
    Close();
    listBox.clear();
    if (archivePath.empty()) return;
    std::shared_ptr<CZipManager> manager = CreateManager(DetectArchiveType(archivePath));
    if (!manager) return;

    manager->SetSortMode(CZipManager::kSortByName);
    manager->SetRecordsLocation(false);
    manager->Open(archivePath);
    if (manager->HasEntries()) {
        listBox.reserve(manager->Entries().size());
        for (const ArchiveEntry& entry : manager->Entries()) listBox.push_back(entry.path);
    }
    manager->FreeEntries();

    // Only the manager is installed, so that listed entries can be extracted; path and type stay
    // as Close left them. No ticket is taken, so this does not supersede a running Open.
    std::lock_guard lock(m_lock);
    m_pManager = std::move(manager);
}

std::optional<std::vector<char>> CArchiveSession::Extract(const std::string& entry) {
    std::shared_ptr<CZipManager> manager = CurrentManager();
    if (!manager) return std::nullopt;
    if (!manager->NeedsSerialReads()) return manager->Extract(entry);
    // Declared after manager, so it is destroyed first: the mutex is unlocked before this read's
    // reference, perhaps the last, is dropped.
    std::lock_guard readLock(manager->m_readLock);
    return manager->Extract(entry);
}

std::optional<std::string> CArchiveSession::DecodeRequestPath(const std::string& requestPath) const {
    std::string_view path = requestPath;
    const bool hadLeadingSeparator = !path.empty() && (path.front() == '/' || path.front() == '\\');
    if (hadLeadingSeparator) path.remove_prefix(1);

    // DecodeUrlPath works on paths that begin with a slash, so one is put in front and taken off
    // again if the request had none: "a%20b.htm" becomes "/a%20b.htm", "/a b.htm" and then "a
    // b.htm". A leading backslash comes out as a slash.
    std::string raw = "/";
    raw += path;
    std::optional<std::string> decoded = DecodeUrlPath(raw);
    if (!decoded) return std::nullopt;
    // A request path that began with a separator reaches the manager with a slash.
    if (!hadLeadingSeparator) decoded->erase(0, 1);
    return decoded;
}

std::optional<std::vector<char>> CArchiveSession::ExtractByUrlPath(const std::string& requestPath) {
    const std::optional<std::string> entry = DecodeRequestPath(requestPath);
    if (!entry) return std::nullopt;
    return Extract(*entry);
}

std::shared_ptr<const std::vector<char>> CArchiveSession::ExtractSharedByUrlPath(const std::string& requestPath) {
    const std::optional<std::string> entry = DecodeRequestPath(requestPath);
    if (!entry) return nullptr;
    return ExtractShared(*entry);
}

std::shared_ptr<const std::vector<char>> CArchiveSession::FindSharedByUrlPath(const std::string& requestPath) {
    const std::optional<std::string> entry = DecodeRequestPath(requestPath);
    if (!entry) return nullptr;
    return FindShared(*entry);
}

std::shared_ptr<const std::vector<char>> CArchiveSession::FindShared(const std::string& entry) {
    const std::shared_ptr<CZipManager> manager = CurrentManager();
    if (!manager) return nullptr;
    return m_cache.Find(manager.get(), theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH), entry);
}

std::shared_ptr<const std::vector<char>> CArchiveSession::ExtractShared(const std::string& entry) {
    const std::shared_ptr<CZipManager> manager = CurrentManager();
    if (!manager) return nullptr;
    // The file the manager reads from now.
    const std::string archive = theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH);
    if (auto hit = m_cache.Find(manager.get(), archive, entry)) return hit;
    // The archive as it is before the read: should another file take its place
    // meanwhile, the read's bytes are kept under the stamp of the one before, which
    // the next look finds changed.
    platform::PathStamp before;
    const bool known = !archive.empty() && platform::StampPath(archive, before);
    std::shared_ptr<const std::vector<char>> data;
    std::vector<platform::PathStamp> files;
    {
        std::unique_lock readLock(manager->m_readLock, std::defer_lock);
        if (manager->NeedsSerialReads()) readLock.lock();
        data = manager->ExtractShared(entry);
        files = manager->SourceStamps();
    }
    if (!data) return nullptr;
    files.insert(files.begin(), before);
    // Kept only while the manager is still the current one: an Open meanwhile
    // has already emptied the cache for its own archive.
    if (known && CurrentManager() == manager) m_cache.Store(manager.get(), archive, files, entry, data);
    return data;
}

std::size_t CArchiveSession::EntryCacheCharge(const std::string& entry, const std::vector<char>& data) {
    // What an allocation costs beyond what it holds (the allocator's own record).
    constexpr std::size_t kAllocation = 2 * sizeof(void*);
    // A name kept inside its string costs nothing more.
    const auto heap = [](const std::string& text) -> std::size_t {
        const auto* at = reinterpret_cast<const char*>(&text);
        const bool inside = text.data() >= at && text.data() < at + sizeof text;
        return inside ? 0 : text.capacity() + 1 + kAllocation;
    };
    constexpr std::size_t kListNode = sizeof(EntryCache::Item) + 2 * sizeof(void*) + kAllocation;
    // The look-up's node (its name, the place in the list, the next node, the hash)
    // and its bucket.
    constexpr std::size_t kLookUpNode =
        sizeof(std::string) + sizeof(EntryCache::Items::iterator) + 2 * sizeof(void*) + kAllocation + sizeof(void*);
    // The block's owner: the vector and its counts in one allocation.
    constexpr std::size_t kOwner = sizeof(std::vector<char>) + 2 * sizeof(long) + sizeof(void*) + kAllocation;
    return data.capacity() + kAllocation + kListNode + kLookUpNode + kOwner + 2 * heap(entry);
}

std::shared_ptr<const std::vector<char>> CArchiveSession::EntryCache::Find(const CZipManager* manager,
                                                                           const std::string& archive,
                                                                           const std::string& entry) {
    std::lock_guard lock(m_lock);
    if (manager != m_manager || archive != m_archive || m_items.empty()) return nullptr;
    if (!m_files.Unchanged()) {
        ClearLocked();
        return nullptr;
    }
    const auto found = m_byName.find(entry);
    if (found == m_byName.end()) return nullptr;
    m_items.splice(m_items.begin(), m_items, found->second);
    return found->second->data;
}

bool CArchiveSession::EntryCache::AddFiles(const std::vector<platform::PathStamp>& files) {
    for (const platform::PathStamp& file : files) {
        if (!m_files.Add(file)) return false;
    }
    return true;
}

void CArchiveSession::EntryCache::Store(const CZipManager* manager, const std::string& archive,
                                        const std::vector<platform::PathStamp>& files, const std::string& entry,
                                        std::shared_ptr<const std::vector<char>> data) {
    const std::size_t charge = EntryCacheCharge(entry, *data);
    if (charge > kBudgetBytes / 4) return;
    std::lock_guard lock(m_lock);
    if (manager != m_manager || archive != m_archive) {
        ClearLocked();
        m_manager = manager;
        m_archive = archive;
    }
    // Read from another state of a file than what is kept: what is kept goes. A read
    // that saw two states of one file itself is not kept either.
    if (!AddFiles(files)) {
        ClearLocked();
        if (!AddFiles(files)) {
            ClearLocked();
            return;
        }
    }
    if (m_byName.count(entry) != 0) return;  // another read of the same entry came first
    m_bytes += charge;
    m_items.push_front(Item{entry, std::move(data), charge});
    m_byName.emplace(entry, m_items.begin());
    while (m_bytes > kBudgetBytes && !m_items.empty()) {
        m_bytes -= m_items.back().charge;
        m_byName.erase(m_items.back().name);
        m_items.pop_back();
    }
}

void CArchiveSession::EntryCache::Clear() {
    std::lock_guard lock(m_lock);
    ClearLocked();
    m_manager = nullptr;
    m_archive.clear();
}

void CArchiveSession::EntryCache::ClearLocked() {
    m_items.clear();
    m_byName.clear();
    m_bytes = 0;
    m_files.Clear();
}

std::optional<std::string> DecodeUrlPath(std::string_view rawPath) {
    // Cut before decoding, so that an escaped question mark stays part of the name:
    // "/a%3Fb.htm?x=1" becomes "/a?b.htm".
    const std::size_t end = rawPath.find_first_of("?#");
    if (end != std::string_view::npos) rawPath = rawPath.substr(0, end);

    bool unescaped = false;
    std::string bytes = platform::PercentDecode(rawPath, &unescaped);
    if (!unescaped) bytes = platform::ToUtf8FromLegacy(bytes);
    if (bytes.empty() || bytes.front() != '/') bytes.insert(bytes.begin(), '/');
    // The line above ensures a leading slash, so size() - 1 cannot wrap around and counts the name
    // alone: 65535 bytes after the slash pass, 65536 do not. Looking for NUL after decoding also
    // catches "%00".
    if (bytes.find('\0') != std::string::npos || bytes.size() - 1 > kMaxEntryNameLength) {
        return std::nullopt;
    }
    return bytes;
}
