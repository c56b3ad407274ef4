#include "archive/ZipReader.h"

#include "archive/Crc32.h"
#include "archive/PasswordList.h"
#include "platform/CodePage.h"
#include "platform/FileStampCache.h"

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <span>

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;

constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::size_t kEncryptionHeaderSize = 12;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagImplodeLargeWindow = 1u << 1;
constexpr std::uint16_t kFlagImplodeLiteralTree = 1u << 2;
constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;
constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodImploded = 6;
constexpr std::uint16_t kMethodDeflated = 8;

// The central directory is held in memory while it is parsed; beyond this an archive is
// refused rather than read (a million entries with long names stay well below it).
constexpr std::uint64_t kMaxCentralDirectorySize = std::uint64_t{512} << 20;
// Archives whose index is kept; the least recently used one is dropped first.
constexpr std::size_t kIndexCacheCapacity = 4;
constexpr std::size_t kReadChunkSize = 64 * 1024;
constexpr std::size_t kMinOutputReserve = 64 * 1024;
// First guess of the output size as a multiple of the compressed size; the buffer grows
// from there, so a forged declared size costs no more memory than the data really yields.
constexpr std::uint64_t kOutputGuessFactor = 8;
// Deflate never yields more than this per compressed byte (a 258-byte match in two
// bits), so a declared size within it is taken at its word and allocated once.
constexpr std::uint64_t kMaxDeflateRatio = 1032;
// Deflated entries up to this size are decoded from one buffer in one call, which is
// several times faster than streaming; larger ones stream, so that memory stays
// close to the entry's own size.
constexpr std::uint64_t kWholeBufferInflateLimit = std::uint64_t{16} << 20;

static_assert(CZipReader::kMaxEntrySize <= static_cast<std::uint64_t>(INT_MAX),
              "callers pass entry sizes as int");

std::uint16_t Le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// ---------------------------------------------------------------------------------------
// Where the archive's bytes come from: an open file read with pread, or a memory block.

class ArchiveSource {
public:
    static ArchiveSource FromMemory(std::string_view bytes) {
        ArchiveSource source;
        source.m_memory = bytes;
        source.m_size = bytes.size();
        return source;
    }
    static ArchiveSource FromFile(int fd, std::uint64_t size) {
        ArchiveSource source;
        source.m_fd = fd;
        source.m_size = size;
        return source;
    }

    std::uint64_t Size() const { return m_size; }

    // Exactly `length` bytes at `offset`, or false when they are not all there.
    bool ReadAt(std::uint64_t offset, void* out, std::size_t length) const {
        if (offset > m_size || length > m_size - offset) return false;
        if (length == 0) return true;
        if (m_fd < 0) {
            std::memcpy(out, m_memory.data() + offset, length);
            return true;
        }
        auto* cursor = static_cast<unsigned char*>(out);
        while (length > 0) {
            const ssize_t got = pread(m_fd, cursor, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;  // an error, or the file shrank under us
            cursor += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd = -1;
    std::string_view m_memory;
    std::uint64_t m_size = 0;
};

class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() {
        if (m_fd >= 0) close(m_fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// ---------------------------------------------------------------------------------------
// The index: what the central directory says, kept in archive order.

struct EntryLocation {
    std::uint64_t localHeaderOffset = 0;
    std::uint16_t flags = 0;
};

// Finds an entry by its exact name: open addressing over entry numbers, so that an index of
// 100,000 entries is three flat arrays rather than 100,000 allocated nodes.
class NameTable {
public:
    // The first of several entries with one name wins.
    void Build(const std::vector<ZipEntryInfo>& entries) {
        std::size_t slotCount = 16;
        while (slotCount < entries.size() * 2) slotCount *= 2;
        m_mask = slotCount - 1;
        m_slots.assign(slotCount, kEmpty);
        m_hashes.resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::uint32_t hash = Hash(entries[i].name);
            m_hashes[i] = hash;
            std::size_t slot = hash & m_mask;
            for (; m_slots[slot] != kEmpty; slot = (slot + 1) & m_mask) {
                const std::uint32_t other = m_slots[slot];
                if (m_hashes[other] == hash && entries[other].name == entries[i].name) break;
            }
            if (m_slots[slot] == kEmpty) m_slots[slot] = static_cast<std::uint32_t>(i);
        }
    }

    std::optional<std::size_t> Find(const std::vector<ZipEntryInfo>& entries,
                                    std::string_view name) const {
        if (m_slots.empty()) return std::nullopt;
        const std::uint32_t hash = Hash(name);
        for (std::size_t slot = hash & m_mask; m_slots[slot] != kEmpty; slot = (slot + 1) & m_mask) {
            const std::uint32_t entry = m_slots[slot];
            if (m_hashes[entry] == hash && entries[entry].name == name) return entry;
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

    static std::uint32_t Hash(std::string_view text) {
        std::uint64_t hash = 0xcbf29ce484222325ull;  // 64-bit FNV-1a, folded
        for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

    std::vector<std::uint32_t> m_slots;   // entry numbers, kEmpty where free
    std::vector<std::uint32_t> m_hashes;  // per entry
    std::size_t m_mask = 0;
};

struct ZipIndex {
    std::vector<ZipEntryInfo> entries;
    std::vector<EntryLocation> locations;
    NameTable byName;
};

// A bounds-checked reader over an in-memory record.
class ByteCursor {
public:
    ByteCursor(const unsigned char* data, std::size_t size) : m_data(data), m_left(size) {}
    const unsigned char* Take(std::size_t length) {
        if (length > m_left) return nullptr;
        const unsigned char* p = m_data;
        m_data += length;
        m_left -= length;
        return p;
    }
    std::size_t Left() const { return m_left; }

private:
    const unsigned char* m_data;
    std::size_t m_left;
};

struct EndRecord {
    std::uint64_t entryCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
    // The central directory must end before this offset: the end record, or the ZIP64 one.
    std::uint64_t directoryLimit = 0;
};

// The end record is the last signature whose comment length reaches exactly to the end of
// the file; when trailing bytes follow the comment, the last one whose comment fits.
ZipResult FindEndRecord(const ArchiveSource& source, EndRecord& end) {
    const std::uint64_t size = source.Size();
    if (size < kEndSize) return ZipResult::BadArchive;
    const std::size_t tailSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndSize + kMaxCommentSize));
    std::vector<unsigned char> tail(tailSize);
    if (!source.ReadAt(size - tailSize, tail.data(), tailSize)) return ZipResult::BadArchive;

    std::optional<std::size_t> found;
    for (std::size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (Le32(&tail[i]) != kEndSignature) continue;
        const std::size_t commentSize = Le16(&tail[i + 20]);
        if (i + kEndSize + commentSize == tailSize) {
            found = i;
            break;
        }
        if (!found && i + kEndSize + commentSize <= tailSize) found = i;
    }
    if (!found) return ZipResult::BadArchive;

    const unsigned char* record = &tail[*found];
    const std::uint64_t endOffset = size - tailSize + *found;
    const std::uint16_t diskNumber = Le16(record + 4);
    const std::uint16_t directoryDisk = Le16(record + 6);
    const std::uint16_t entriesOnDisk = Le16(record + 8);
    end.entryCount = Le16(record + 10);
    end.directorySize = Le32(record + 12);
    end.directoryOffset = Le32(record + 16);
    end.directoryLimit = endOffset;
    bool multiDisk = diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != end.entryCount;

    if (endOffset >= kZip64LocatorSize) {
        unsigned char locator[kZip64LocatorSize];
        const std::uint64_t locatorOffset = endOffset - kZip64LocatorSize;
        if (source.ReadAt(locatorOffset, locator, sizeof locator) &&
            Le32(locator) == kZip64LocatorSignature) {
            const std::uint64_t zip64Offset = Le64(locator + 8);
            const std::uint32_t diskCount = Le32(locator + 16);
            unsigned char zip64[kZip64EndSize];
            if (zip64Offset > locatorOffset || locatorOffset - zip64Offset < kZip64EndSize ||
                !source.ReadAt(zip64Offset, zip64, sizeof zip64) ||
                Le32(zip64) != kZip64EndSignature)
                return ZipResult::BadArchive;
            const std::uint32_t zip64Disk = Le32(zip64 + 16);
            const std::uint32_t zip64DirectoryDisk = Le32(zip64 + 20);
            const std::uint64_t zip64EntriesOnDisk = Le64(zip64 + 24);
            end.entryCount = Le64(zip64 + 32);
            end.directorySize = Le64(zip64 + 40);
            end.directoryOffset = Le64(zip64 + 48);
            end.directoryLimit = zip64Offset;
            multiDisk = diskCount > 1 || zip64Disk != 0 || zip64DirectoryDisk != 0 ||
                        zip64EntriesOnDisk != end.entryCount;
        }
    }
    if (multiDisk) return ZipResult::Unsupported;
    if (end.directoryOffset > end.directoryLimit ||
        end.directorySize > end.directoryLimit - end.directoryOffset)
        return ZipResult::BadArchive;
    if (end.directorySize > kMaxCentralDirectorySize) return ZipResult::TooLarge;
    if (end.entryCount > end.directorySize / kCentralHeaderSize) return ZipResult::BadArchive;
    return ZipResult::Ok;
}

// Replaces the 32-bit fields that are saturated with the values of the ZIP64 extra field,
// which holds only those, in this order.
bool ApplyZip64Extra(const unsigned char* extra, std::size_t extraSize, ZipEntryInfo& info,
                     std::uint64_t& localHeaderOffset, bool needUncompressed,
                     bool needCompressed, bool needOffset) {
    ByteCursor cursor(extra, extraSize);
    while (cursor.Left() >= 4) {
        const unsigned char* header = cursor.Take(4);
        const std::uint16_t id = Le16(header);
        const std::uint16_t size = Le16(header + 2);
        const unsigned char* body = cursor.Take(size);
        if (!body) return false;
        if (id != kZip64ExtraId) continue;
        ByteCursor fields(body, size);
        const unsigned char* p = nullptr;
        if (needUncompressed) {
            if (!(p = fields.Take(8))) return false;
            info.uncompressedSize = Le64(p);
        }
        if (needCompressed) {
            if (!(p = fields.Take(8))) return false;
            info.compressedSize = Le64(p);
        }
        if (needOffset) {
            if (!(p = fields.Take(8))) return false;
            localHeaderOffset = Le64(p);
        }
        return true;
    }
    return false;
}

// The UTF-8 flag (bit 11) decides nothing: names that are valid UTF-8 are kept, flagged or
// not, and a flagged name whose bytes are not UTF-8 (an archiver that set the flag on its
// code page's bytes) is read as GB18030 like an unflagged one, so that no invalid UTF-8
// reaches a caller or the stored home page.
std::string NameToUtf8(std::string_view stored) { return platform::ToUtf8FromLegacy(stored); }

// One record of the central directory as stored: every field of the entry but its
// converted name, and the name's bytes as the archive holds them.
struct CentralRecord {
    ZipEntryInfo info;
    EntryLocation location;
    std::string_view storedName;
};

// Walks the central directory record by record through a window of it, so that a
// large directory is never held (nor faulted in) whole. A record found damaged, or
// one reaching beyond the directory, ends the walk with BadArchive.
class CentralDirectoryWalk {
public:
    // Holds the largest record there can be: its fixed part and three 16-bit lengths.
    static constexpr std::size_t kWindowSize = std::size_t{256} << 10;
    static_assert(kWindowSize >= kCentralHeaderSize + 3 * 0xFFFFu);

    CentralDirectoryWalk(const ArchiveSource& source, const EndRecord& end)
        : m_source(source), m_next(end.directoryOffset), m_left(end.directorySize),
          m_window(static_cast<std::size_t>(std::min<std::uint64_t>(end.directorySize, kWindowSize))) {}

    ZipResult Next(CentralRecord& record) {
        if (!Hold(kCentralHeaderSize)) return ZipResult::BadArchive;
        const unsigned char* header = m_window.data() + m_position;
        if (Le32(header) != kCentralHeaderSignature) return ZipResult::BadArchive;
        const std::uint16_t nameSize = Le16(header + 28);
        const std::uint16_t extraSize = Le16(header + 30);
        const std::uint16_t commentSize = Le16(header + 32);
        const std::size_t recordSize = kCentralHeaderSize + nameSize + extraSize + commentSize;
        if (!Hold(recordSize)) return ZipResult::BadArchive;
        header = m_window.data() + m_position;
        const unsigned char* name = header + kCentralHeaderSize;
        const unsigned char* extra = name + nameSize;
        m_position += recordSize;

        ZipEntryInfo& info = record.info;
        EntryLocation& location = record.location;
        location.flags = Le16(header + 8);
        info.method = Le16(header + 10);
        info.dosDateTime = (static_cast<std::uint32_t>(Le16(header + 14)) << 16) | Le16(header + 12);
        info.crc32 = Le32(header + 16);
        info.compressedSize = Le32(header + 20);
        info.uncompressedSize = Le32(header + 24);
        location.localHeaderOffset = Le32(header + 42);
        const bool needUncompressed = info.uncompressedSize == 0xFFFFFFFFu;
        const bool needCompressed = info.compressedSize == 0xFFFFFFFFu;
        const bool needOffset = location.localHeaderOffset == 0xFFFFFFFFu;
        if ((needUncompressed || needCompressed || needOffset) &&
            !ApplyZip64Extra(extra, extraSize, info, location.localHeaderOffset,
                             needUncompressed, needCompressed, needOffset))
            return ZipResult::BadArchive;
        info.encrypted = (location.flags & kFlagEncrypted) != 0;
        record.storedName = std::string_view(reinterpret_cast<const char*>(name), nameSize);
        return ZipResult::Ok;
    }

private:
    // At least `length` bytes of the directory from the current record on are in the
    // window; false when the directory ends sooner or cannot be read.
    bool Hold(std::size_t length) {
        if (m_filled - m_position >= length) return true;
        if (length - (m_filled - m_position) > m_left) return false;
        std::memmove(m_window.data(), m_window.data() + m_position, m_filled - m_position);
        m_filled -= m_position;
        m_position = 0;
        const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, m_window.size() - m_filled));
        if (!m_source.ReadAt(m_next, m_window.data() + m_filled, more)) return false;
        m_next += more;
        m_left -= more;
        m_filled += more;
        return m_filled >= length;
    }

    const ArchiveSource& m_source;
    std::uint64_t m_next;  // offset of the first directory byte not yet read
    std::uint64_t m_left;  // directory bytes not yet read
    std::vector<unsigned char> m_window;
    std::size_t m_position = 0;  // the current record within the window
    std::size_t m_filled = 0;
};

ZipResult BuildIndex(const ArchiveSource& source, ZipIndex& index) {
    EndRecord end;
    if (const ZipResult result = FindEndRecord(source, end); result != ZipResult::Ok)
        return result;

    const auto count = static_cast<std::size_t>(end.entryCount);
    index.entries.reserve(count);
    index.locations.reserve(count);
    CentralDirectoryWalk walk(source, end);
    CentralRecord record;
    for (std::size_t i = 0; i < count; ++i) {
        if (const ZipResult result = walk.Next(record); result != ZipResult::Ok) return result;
        ZipEntryInfo& info = index.entries.emplace_back(record.info);
        info.name = NameToUtf8(record.storedName);
        info.isDirectory = !info.name.empty() && info.name.back() == '/';
        index.locations.push_back(record.location);
    }

    index.byName.Build(index.entries);
    return ZipResult::Ok;
}

// Whether a stored name reads as `wanted` once converted as BuildIndex converts it;
// only names with bytes beyond ASCII may need the conversion.
bool StoredNameIs(std::string_view stored, std::string_view wanted) {
    if (stored == wanted) return platform::IsValidUtf8(stored);
    const bool ascii = std::all_of(stored.begin(), stored.end(), [](char c) { return (c & 0x80) == 0; });
    return !ascii && NameToUtf8(stored) == wanted;
}

// The first entry named `wanted`, by one walk over the whole directory without an
// index: a single read needs no more. Every record is checked as BuildIndex checks
// it, so an archive either gives the same answer both ways.
ZipResult FindInDirectory(const ArchiveSource& source, std::string_view wanted, ZipEntryInfo& found,
                          EntryLocation& foundLocation) {
    EndRecord end;
    if (const ZipResult result = FindEndRecord(source, end); result != ZipResult::Ok)
        return result;
    CentralDirectoryWalk walk(source, end);
    CentralRecord record;
    bool haveIt = false;
    for (std::uint64_t i = 0; i < end.entryCount; ++i) {
        if (const ZipResult result = walk.Next(record); result != ZipResult::Ok) return result;
        if (haveIt || !StoredNameIs(record.storedName, wanted)) continue;
        found = record.info;
        found.name = wanted;
        found.isDirectory = !wanted.empty() && wanted.back() == '/';
        foundLocation = record.location;
        haveIt = true;
    }
    return haveIt ? ZipResult::Ok : ZipResult::NotFound;
}

// ---------------------------------------------------------------------------------------
// The process-wide index cache. A file is taken as unchanged while it is the same file
// (device and inode) with the same size and modification time; an index is immutable once
// built, so readers share it without holding the lock.

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// What is known of a file: its index, or (no index) only that one read has scanned it.
struct KnownArchive {
    std::shared_ptr<const ZipIndex> index;
    // The file the index was built from, kept open so that later reads of it need
    // neither open nor close; none while not indexed.
    std::shared_ptr<const FileHandle> file;
};

using IndexCache = platform::FileStampCache<KnownArchive, FileIdentity>;

// Never destroyed: server threads may still read while the process exits, and a large
// index is not worth freeing at exit.
IndexCache& TheIndexCache() {
    static IndexCache* const cache = new IndexCache(kIndexCacheCapacity);
    return *cache;
}

// An archive file opened for one call, with its index from the cache or freshly built.
struct OpenArchive {
    std::shared_ptr<const FileHandle> file;
    ArchiveSource source;
    std::shared_ptr<const ZipIndex> index;  // none: the caller scans the directory
};

// A listing needs the index at once. A single read does not: a fresh process that reads
// one entry finds it by one walk over the directory, and the index is built when a
// second read of the same file comes.
enum class IndexNeed { Now, FromSecondRead };

ZipResult OpenArchiveFile(const std::string& path, OpenArchive& archive, IndexNeed need) {
    // A file indexed before is read through the descriptor kept with its index, while
    // the path still names that same file unchanged.
    struct stat named {};
    if (stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode)) {
        const FileIdentity identity{named.st_dev, named.st_ino, named.st_size, named.st_mtim};
        const std::shared_ptr<const KnownArchive> known = TheIndexCache().Find(path, identity);
        if (known && known->index && known->file) {
            archive.source = ArchiveSource::FromFile(known->file->Get(), static_cast<std::uint64_t>(named.st_size));
            archive.file = known->file;
            archive.index = known->index;
            return ZipResult::Ok;
        }
    }

    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ZipResult::CannotOpen;
    archive.file = std::make_shared<const FileHandle>(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return ZipResult::CannotOpen;
    const FileIdentity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    archive.source = ArchiveSource::FromFile(fd, static_cast<std::uint64_t>(info.st_size));

    const std::shared_ptr<const KnownArchive> known = TheIndexCache().Find(path, identity);
    if (known && known->index) {
        archive.index = known->index;
        return ZipResult::Ok;
    }
    if (need == IndexNeed::FromSecondRead && !known) {
        // Remembers that a read scanned the file, unless another read has meanwhile.
        TheIndexCache().StoreIfNew(path, identity, std::make_shared<const KnownArchive>());
        return ZipResult::Ok;
    }
    auto index = std::make_shared<ZipIndex>();
    if (const ZipResult result = BuildIndex(archive.source, *index); result != ZipResult::Ok)
        return result;
    archive.index = index;
    TheIndexCache().Store(path, identity,
                          std::make_shared<const KnownArchive>(KnownArchive{std::move(index), archive.file}));
    return ZipResult::Ok;
}

// ---------------------------------------------------------------------------------------
// Traditional PKWARE encryption.

class TraditionalCipher {
public:
    explicit TraditionalCipher(std::string_view password) : m_crcTable(get_crc_table()) {
        for (unsigned char c : password) Update(c);
    }

    unsigned char Decrypt(unsigned char cipher) {
        const std::uint32_t temp = (m_keys[2] | 2u) & 0xFFFFu;
        const auto plain = static_cast<unsigned char>(cipher ^ ((temp * (temp ^ 1u)) >> 8));
        Update(plain);
        return plain;
    }

private:
    std::uint32_t Crc(std::uint32_t crc, unsigned char c) const {
        return static_cast<std::uint32_t>(m_crcTable[(crc ^ c) & 0xFFu]) ^ (crc >> 8);
    }
    void Update(unsigned char c) {
        m_keys[0] = Crc(m_keys[0], c);
        m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFFu)) * 134775813u + 1u;
        m_keys[2] = Crc(m_keys[2], static_cast<unsigned char>(m_keys[1] >> 24));
    }

    const z_crc_t* m_crcTable;
    std::uint32_t m_keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// ---------------------------------------------------------------------------------------
// One entry's compressed bytes, read in chunks and decrypted on the way.

class EntryInput {
public:
    EntryInput(const ArchiveSource& source, std::uint64_t offset, std::uint64_t length,
               TraditionalCipher* cipher)
        : m_source(source), m_offset(offset), m_remaining(length), m_cipher(cipher) {}

    // The next chunk; empty at the end of the entry or when the file could not be read.
    std::span<const unsigned char> NextChunk() {
        if (m_position < m_filled) {
            std::span<const unsigned char> rest(m_buffer.data() + m_position, m_filled - m_position);
            m_position = m_filled;
            return rest;
        }
        if (!Refill()) return {};
        m_position = m_filled;
        return {m_buffer.data(), m_filled};
    }

    bool ReadByte(unsigned char& byte) {
        if (m_position == m_filled && !Refill()) return false;
        byte = m_buffer[m_position++];
        return true;
    }

    bool ReadFailed() const { return m_readFailed; }
    std::uint64_t Remaining() const { return m_remaining + (m_filled - m_position); }

    // Every byte still to come, decrypted, in one read; false when the file could
    // not be read.
    bool TakeAll(unsigned char* out) {
        const std::size_t buffered = m_filled - m_position;
        if (buffered > 0) std::memcpy(out, m_buffer.data() + m_position, buffered);
        m_position = m_filled;
        const auto rest = static_cast<std::size_t>(m_remaining);
        if (!m_source.ReadAt(m_offset, out + buffered, rest)) {
            m_readFailed = true;
            m_remaining = 0;
            return false;
        }
        if (m_cipher)
            for (std::size_t i = 0; i < rest; ++i) out[buffered + i] = m_cipher->Decrypt(out[buffered + i]);
        m_offset += rest;
        m_remaining = 0;
        return true;
    }

private:
    bool Refill() {
        if (m_remaining == 0) return false;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, kReadChunkSize));
        if (m_buffer.size() < length) m_buffer.resize(length);
        if (!m_source.ReadAt(m_offset, m_buffer.data(), length)) {
            m_readFailed = true;
            m_remaining = 0;
            return false;
        }
        if (m_cipher)
            for (std::size_t i = 0; i < length; ++i) m_buffer[i] = m_cipher->Decrypt(m_buffer[i]);
        m_offset += length;
        m_remaining -= length;
        m_position = 0;
        m_filled = length;
        return true;
    }

    const ArchiveSource& m_source;
    std::uint64_t m_offset;
    std::uint64_t m_remaining;
    TraditionalCipher* m_cipher;
    std::vector<unsigned char> m_buffer;
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
    bool m_readFailed = false;
};

// The decoded bytes, growing on demand up to the declared size plus one byte, so that
// output beyond the declared size is seen without storing more of it.
class EntryOutput {
public:
    EntryOutput(std::vector<char>& data, std::uint64_t declaredSize, std::uint64_t compressedSize,
                std::uint16_t method)
        : m_data(data), m_limit(static_cast<std::size_t>(declaredSize) + 1) {
        // A plausible declared size gets its buffer at once: growing a large one
        // would hold the old and the new buffer together for a moment.
        const std::uint64_t plausible = method == kMethodStored     ? compressedSize + 1
                                        : method == kMethodDeflated ? compressedSize * kMaxDeflateRatio + 1024
                                                                    : std::min<std::uint64_t>(compressedSize, m_limit) *
                                                                          kOutputGuessFactor;
        const std::uint64_t guess = std::max<std::uint64_t>(kMinOutputReserve, plausible);
        m_data.clear();
        m_data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(guess, m_limit)));
    }

    // Room for at least one more byte; false once the limit is reached.
    bool MakeRoom() {
        if (m_used < m_data.size()) return true;
        if (m_data.size() >= m_limit) return false;
        m_data.resize(std::min(m_limit, std::max(m_data.size() * 2, kMinOutputReserve)));
        return true;
    }

    char* Free() { return m_data.data() + m_used; }
    std::size_t FreeSize() const { return m_data.size() - m_used; }
    void Commit(std::size_t count) { m_used += count; }
    std::size_t Used() const { return m_used; }
    char* Data() { return m_data.data(); }
    // Whether the buffer already holds the declared size and the byte beyond it.
    bool HoldsLimit() const { return m_data.size() == m_limit; }
    void Finish() { m_data.resize(m_used); }

private:
    std::vector<char>& m_data;
    std::size_t m_limit;
    std::size_t m_used = 0;
};

// ---------------------------------------------------------------------------------------
// Decoders. Each returns true when the data decoded to exactly the declared size.

bool CopyStored(EntryInput& input, EntryOutput& output, std::uint64_t declaredSize) {
    for (auto chunk = input.NextChunk(); !chunk.empty(); chunk = input.NextChunk()) {
        while (!chunk.empty()) {
            if (!output.MakeRoom()) return false;
            const std::size_t count = std::min(chunk.size(), output.FreeSize());
            std::memcpy(output.Free(), chunk.data(), count);
            output.Commit(count);
            chunk = chunk.subspan(count);
        }
    }
    return !input.ReadFailed() && output.Used() == declaredSize;
}

// One call over the whole compressed entry; the output buffer already holds the
// declared size and one byte more, so output beyond the declared size is seen.
bool InflateWhole(EntryInput& input, EntryOutput& output, std::uint64_t declaredSize) {
    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    const auto packedSize = static_cast<std::size_t>(input.Remaining());
    std::unique_ptr<unsigned char[]> packed(new unsigned char[std::max<std::size_t>(packedSize, 1)]);
    if (!input.TakeAll(packed.get())) return false;
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_deflate_decompress(
        decompressor.get(), packed.get(), packedSize, output.Free(), output.FreeSize(), &produced);
    if (result != LIBDEFLATE_SUCCESS) return false;
    output.Commit(produced);
    return produced == declaredSize;
}

bool Inflate(EntryInput& input, EntryOutput& output, std::uint64_t declaredSize) {
    if (declaredSize <= kWholeBufferInflateLimit && output.HoldsLimit()) return InflateWhole(input, output, declaredSize);
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    struct StreamEnd {
        z_stream& stream;
        ~StreamEnd() { inflateEnd(&stream); }
    } streamEnd{stream};

    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            const auto chunk = input.NextChunk();
            if (chunk.empty()) return false;  // the stream is cut short
            stream.next_in = const_cast<Bytef*>(chunk.data());
            stream.avail_in = static_cast<uInt>(chunk.size());
        }
        if (!output.MakeRoom()) return false;  // more than declared
        const std::size_t room = std::min<std::size_t>(output.FreeSize(), UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(output.Free());
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        output.Commit(room - stream.avail_out);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
    }
    return output.Used() == declaredSize;
}

// Implode: LZ77 over a 4 or 8 KiB window with Shannon-Fano coded lengths, distances and,
// optionally, literals.
class BitInput {
public:
    explicit BitInput(EntryInput& input) : m_input(input) {}

    bool Bits(int count, std::uint32_t& value) {
        while (m_count < count) {
            unsigned char byte;
            if (!m_input.ReadByte(byte)) return false;
            m_bits |= static_cast<std::uint32_t>(byte) << m_count;
            m_count += 8;
        }
        value = m_bits & ((1u << count) - 1u);
        m_bits >>= count;
        m_count -= count;
        return true;
    }

private:
    EntryInput& m_input;
    std::uint32_t m_bits = 0;
    int m_count = 0;
};

constexpr int kMaxShannonFanoBits = 16;

struct ShannonFanoTree {
    // Codes per bit length and the values ordered by (bit length, value): the stored
    // codes are the bitwise complement of the canonical prefix code of that order.
    std::array<std::uint16_t, kMaxShannonFanoBits + 1> countPerLength{};
    std::array<std::uint16_t, 256> values{};
};

// A tree is stored as a byte count less one, then bytes of (value count - 1) << 4 |
// (bit length - 1) runs. It must give every value a code and form a complete prefix code.
bool ReadShannonFanoTree(EntryInput& input, std::size_t valueCount, ShannonFanoTree& tree) {
    unsigned char byteCount;
    if (!input.ReadByte(byteCount)) return false;
    std::array<std::uint8_t, 256> lengths{};
    std::size_t filled = 0;
    for (int i = 0; i <= byteCount; ++i) {
        unsigned char run;
        if (!input.ReadByte(run)) return false;
        const std::size_t count = (run >> 4) + 1u;
        if (count > valueCount - filled) return false;
        std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), count,
                    static_cast<std::uint8_t>((run & 0x0F) + 1));
        filled += count;
    }
    if (filled != valueCount) return false;

    std::uint32_t codeSpace = 0;  // in units of 2^-16
    for (std::size_t value = 0; value < valueCount; ++value) {
        ++tree.countPerLength[lengths[value]];
        codeSpace += 1u << (kMaxShannonFanoBits - lengths[value]);
    }
    if (codeSpace != 1u << kMaxShannonFanoBits) return false;

    std::array<std::uint16_t, kMaxShannonFanoBits + 2> next{};
    for (int length = 1; length <= kMaxShannonFanoBits; ++length)
        next[length + 1] = static_cast<std::uint16_t>(next[length] + tree.countPerLength[length]);
    for (std::size_t value = 0; value < valueCount; ++value)
        tree.values[next[lengths[value]]++] = static_cast<std::uint16_t>(value);
    return true;
}

bool DecodeShannonFano(BitInput& input, const ShannonFanoTree& tree, std::uint32_t& value) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxShannonFanoBits; ++length) {
        std::uint32_t bit;
        if (!input.Bits(1, bit)) return false;
        code |= static_cast<int>(bit ^ 1u);
        const int count = tree.countPerLength[length];
        if (code - first < count) {
            if (index + code - first >= static_cast<int>(tree.values.size())) return false;
            value = tree.values[static_cast<std::size_t>(index + code - first)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

bool Explode(EntryInput& input, EntryOutput& output, std::uint64_t declaredSize,
             std::uint16_t flags) {
    const bool literalTree = (flags & kFlagImplodeLiteralTree) != 0;
    const int lowDistanceBits = (flags & kFlagImplodeLargeWindow) ? 7 : 6;
    const std::uint32_t minimumMatch = literalTree ? 3 : 2;
    constexpr std::uint32_t kLengthNeedsExtraByte = 63;

    ShannonFanoTree literals, lengths, distances;
    if (literalTree && !ReadShannonFanoTree(input, 256, literals)) return false;
    if (!ReadShannonFanoTree(input, 64, lengths) || !ReadShannonFanoTree(input, 64, distances))
        return false;

    BitInput bits(input);
    while (output.Used() < declaredSize) {
        std::uint32_t isLiteral;
        if (!bits.Bits(1, isLiteral)) return false;
        if (isLiteral) {
            std::uint32_t literal;
            if (literalTree ? !DecodeShannonFano(bits, literals, literal) : !bits.Bits(8, literal))
                return false;
            if (!output.MakeRoom()) return false;
            *output.Free() = static_cast<char>(literal);
            output.Commit(1);
            continue;
        }
        std::uint32_t lowDistance, highDistance, length;
        if (!bits.Bits(lowDistanceBits, lowDistance) ||
            !DecodeShannonFano(bits, distances, highDistance) ||
            !DecodeShannonFano(bits, lengths, length))
            return false;
        if (length == kLengthNeedsExtraByte) {
            std::uint32_t extra;
            if (!bits.Bits(8, extra)) return false;
            length += extra;
        }
        length += minimumMatch;
        const std::size_t distance = ((highDistance << lowDistanceBits) | lowDistance) + 1u;
        if (length > declaredSize - output.Used()) return false;
        for (std::uint32_t i = 0; i < length; ++i) {
            if (!output.MakeRoom()) return false;
            const std::size_t position = output.Used();
            // The window starts out as zeros: a match may reach back before the first byte.
            *output.Free() = distance <= position ? output.Data()[position - distance] : '\0';
            output.Commit(1);
        }
    }
    return !input.ReadFailed();
}

bool Decode(const ZipEntryInfo& info, std::uint16_t flags, EntryInput& input,
            std::uint64_t dataSize, std::vector<char>& data) {
    EntryOutput output(data, info.uncompressedSize, dataSize, info.method);
    bool decoded = false;
    switch (info.method) {
    case kMethodStored: decoded = CopyStored(input, output, info.uncompressedSize); break;
    case kMethodDeflated: decoded = Inflate(input, output, info.uncompressedSize); break;
    case kMethodImploded: decoded = Explode(input, output, info.uncompressedSize, flags); break;
    default: break;
    }
    output.Finish();
    if (!decoded) return false;
    const std::uint32_t crc = archive::Crc32(0, data.data(), data.size());
    return crc == info.crc32;
}

// The entry the directory describes, decoded and checked.
ZipResult ReadEntry(const ArchiveSource& source, const ZipEntryInfo& info, const EntryLocation& location,
                    std::vector<char>& data, const ZipPasswordCallback& askPassword) {
    data.clear();
    if (info.method != kMethodStored && info.method != kMethodDeflated &&
        info.method != kMethodImploded)
        return ZipResult::Unsupported;
    if (location.flags & kFlagStrongEncryption) return ZipResult::Unsupported;
    if (info.uncompressedSize > CZipReader::kMaxEntrySize) return ZipResult::TooLarge;

    unsigned char header[kLocalHeaderSize];
    if (!source.ReadAt(location.localHeaderOffset, header, sizeof header) ||
        Le32(header) != kLocalHeaderSignature || Le16(header + 8) != info.method)
        return ZipResult::BadArchive;
    const std::uint16_t localTime = Le16(header + 10);
    const std::uint16_t nameSize = Le16(header + 26);
    const std::uint16_t extraSize = Le16(header + 28);
    const std::uint64_t dataOffset = location.localHeaderOffset + kLocalHeaderSize + nameSize + extraSize;
    if (dataOffset > source.Size() || info.compressedSize > source.Size() - dataOffset)
        return ZipResult::BadArchive;

    if (!info.encrypted) {
        EntryInput input(source, dataOffset, info.compressedSize, nullptr);
        if (Decode(info, location.flags, input, info.compressedSize, data)) return ZipResult::Ok;
        data.clear();
        return ZipResult::BadArchive;
    }

    if (info.compressedSize < kEncryptionHeaderSize) return ZipResult::BadArchive;
    // With a data descriptor the writer did not know the CRC yet and checks the time instead.
    const auto checkByte = static_cast<unsigned char>(
        (location.flags & kFlagDataDescriptor) ? localTime >> 8 : info.crc32 >> 24);
    const std::uint64_t dataSize = info.compressedSize - kEncryptionHeaderSize;
    unsigned char encryptionHeader[kEncryptionHeaderSize];
    if (!source.ReadAt(dataOffset, encryptionHeader, sizeof encryptionHeader))
        return ZipResult::BadArchive;
    for (int attempt = 0; askPassword; ++attempt) {
        const std::optional<std::string> password = askPassword(attempt);
        if (!password) break;
        for (const std::string& bytes : PasswordByteForms(*password)) {
            TraditionalCipher cipher(bytes);
            unsigned char last = 0;
            for (unsigned char byte : encryptionHeader) last = cipher.Decrypt(byte);
            if (last != checkByte) continue;
            EntryInput input(source, dataOffset + kEncryptionHeaderSize, dataSize, &cipher);
            // A wrong password passes the check byte about once in 256 tries; it then
            // decodes to garbage, which the decoder or the CRC rejects.
            if (Decode(info, location.flags, input, dataSize, data)) return ZipResult::Ok;
            data.clear();
            if (input.ReadFailed()) return ZipResult::BadArchive;
        }
    }
    return ZipResult::BadPassword;
}

ZipResult ExtractFromIndex(const ArchiveSource& source, const ZipIndex& index,
                           const std::string& entryName, std::vector<char>& data,
                           const ZipPasswordCallback& askPassword) {
    data.clear();
    const std::optional<std::size_t> found = index.byName.Find(index.entries, entryName);
    if (!found) return ZipResult::NotFound;
    return ReadEntry(source, index.entries[*found], index.locations[*found], data, askPassword);
}

ZipResult ExtractByScan(const ArchiveSource& source, const std::string& entryName, std::vector<char>& data,
                        const ZipPasswordCallback& askPassword) {
    data.clear();
    ZipEntryInfo info;
    EntryLocation location;
    if (const ZipResult result = FindInDirectory(source, entryName, info, location); result != ZipResult::Ok)
        return result;
    return ReadEntry(source, info, location, data, askPassword);
}

}  // namespace

ZipResult CZipReader::List(const std::string& archivePath, std::vector<ZipEntryInfo>& entries) {
    entries.clear();
    OpenArchive archive;
    if (const ZipResult result = OpenArchiveFile(archivePath, archive, IndexNeed::Now); result != ZipResult::Ok)
        return result;
    entries = archive.index->entries;
    return ZipResult::Ok;
}

ZipResult CZipReader::ForEachEntry(const std::string& archivePath,
                                   const std::function<void(const ZipEntryInfo&)>& visit) {
    OpenArchive archive;
    if (const ZipResult result = OpenArchiveFile(archivePath, archive, IndexNeed::Now); result != ZipResult::Ok)
        return result;
    for (const ZipEntryInfo& info : archive.index->entries) visit(info);
    return ZipResult::Ok;
}

ZipResult CZipReader::Extract(const std::string& archivePath, const std::string& entryName,
                              std::vector<char>& data, const ZipPasswordCallback& askPassword) {
    data.clear();
    OpenArchive archive;
    if (const ZipResult result = OpenArchiveFile(archivePath, archive, IndexNeed::FromSecondRead);
        result != ZipResult::Ok)
        return result;
    if (!archive.index) return ExtractByScan(archive.source, entryName, data, askPassword);
    return ExtractFromIndex(archive.source, *archive.index, entryName, data, askPassword);
}

ZipResult CZipReader::ListBuffer(std::string_view archive, std::vector<ZipEntryInfo>& entries) {
    entries.clear();
    ZipIndex index;
    const ZipResult result = BuildIndex(ArchiveSource::FromMemory(archive), index);
    if (result == ZipResult::Ok) entries = std::move(index.entries);
    return result;
}

ZipResult CZipReader::ExtractBuffer(std::string_view archive, const std::string& entryName,
                                    std::vector<char>& data, const ZipPasswordCallback& askPassword) {
    return ExtractByScan(ArchiveSource::FromMemory(archive), entryName, data, askPassword);
}

void CZipReader::ClearIndexCache() {
    TheIndexCache().Clear();
}
