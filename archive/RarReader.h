// Reads RAR archives of formats 1.5 to 4.x in place: lists their file headers and
// decodes entries into memory, through the calls, callback messages and results
// the RAR manager is written against (open in list or extract mode, read the
// next file header, skip or test the entry, close). Nothing is ever written to
// disk; volumes are read with pread and opened close-on-exec.
//
// Read by one thread at a time. An open reader keeps its volumes open, the key
// cache of its passwords (wiped at close) and, for a solid archive, the decoder
// state after the last entry it decoded.
#pragma once

#include "archive/RarCrypt.h"
#include "archive/RarUnpack.h"
#include "platform/FileSetWatch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Results. The numbers below 100 are those every RAR binding shares.
inline constexpr int ERAR_SUCCESS = 0;
inline constexpr int ERAR_END_ARCHIVE = 10;
inline constexpr int ERAR_NO_MEMORY = 11;
inline constexpr int ERAR_BAD_DATA = 12;
inline constexpr int ERAR_BAD_ARCHIVE = 13;
inline constexpr int ERAR_UNKNOWN_FORMAT = 14;
inline constexpr int ERAR_EOPEN = 15;
inline constexpr int ERAR_EREAD = 18;
inline constexpr int ERAR_MISSING_PASSWORD = 22;
// Ours: a method, cipher or format version that is not read (also RAR 1.5-era
// encryption); a volume that is needed and not found; an entry too large to hold.
inline constexpr int ERAR_UNSUPPORTED = 100;
inline constexpr int ERAR_MISSING_VOLUME = 101;
inline constexpr int ERAR_TOO_LARGE = 102;
// The archive is of format 5.0, which is not read.
inline constexpr int ERAR_RAR5 = 103;

// Open modes.
inline constexpr int RAR_OM_LIST = 0;
inline constexpr int RAR_OM_EXTRACT = 1;
// ProcessFile operations. RAR_TEST hands the decoded bytes to the callback.
inline constexpr int RAR_SKIP = 0;
inline constexpr int RAR_TEST = 1;

// Callback messages, and the modes of UCM_CHANGEVOLUME.
inline constexpr unsigned UCM_CHANGEVOLUME = 0;  // first: const char* volume path; second: mode
inline constexpr unsigned UCM_PROCESSDATA = 1;   // first: const char* bytes; second: count
inline constexpr unsigned UCM_NEEDPASSWORD = 2;  // first: char* buffer; second: its size
inline constexpr std::intptr_t RAR_VOL_ASK = 0;     // the volume is missing: 0 looks again, -1 stops
inline constexpr std::intptr_t RAR_VOL_NOTIFY = 1;  // the next volume was opened

// File header flags the callers look at.
inline constexpr unsigned kRarFileSplitBefore = 0x0001;
inline constexpr unsigned kRarFileSplitAfter = 0x0002;
inline constexpr unsigned kRarFileEncrypted = 0x0004;
inline constexpr unsigned kRarFileSolid = 0x0010;
inline constexpr unsigned kRarFileDictionaryMask = 0x00E0;
inline constexpr unsigned kRarFileDirectory = 0x00E0;  // the dictionary bits all set

// Returns 0 to go on, -1 to stop (for UCM_CHANGEVOLUME in RAR_VOL_ASK mode, and
// UCM_PROCESSDATA; a password request answered with an empty text counts as none).
using RarReaderCallback = std::function<int(unsigned message, std::intptr_t first, std::intptr_t second)>;

struct RarHeaderData {
    std::string fileName;  // UTF-8; folders separated by "\"
    unsigned flags = 0;
    std::uint64_t packSize = 0;  // of the part in the volume where the entry begins
    std::uint64_t unpSize = 0;
    unsigned hostOS = 0;
    std::uint32_t fileCRC = 0;
    std::uint32_t fileTime = 0;
    unsigned unpVer = 0;
    unsigned method = 0;
    std::uint32_t fileAttr = 0;
};

// Identifies one volume file as it was when it was opened; a file put in its place
// or changed in place differs in it.
using RarVolumeStamp = platform::PathStamp;

// The name of the volume after `path`: "name.part1.rar" gives "name.part2.rar"
// (as many digits at least) when `newNaming`, else ".rar" gives ".r00", ".r99"
// gives ".s00". Empty when no next name can be made.
std::string NextRarVolumeName(const std::string& path, bool newNaming);

struct RarBlock;

class CRarReader {
public:
    // Largest entry decoded: the callers hold an entry in memory.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t{1} << 30;

    CRarReader();
    ~CRarReader();
    CRarReader(const CRarReader&) = delete;
    CRarReader& operator=(const CRarReader&) = delete;

    // Opens the archive at `path` (one volume of a set: the reader goes on to the
    // next volumes as entries need them). ERAR_EOPEN, ERAR_BAD_ARCHIVE,
    // ERAR_UNKNOWN_FORMAT, ERAR_RAR5 or ERAR_BAD_DATA (a damaged main header).
    int Open(const std::string& path, int mode);
    // The same over an archive held in memory (a single volume); used by the fuzzer.
    int OpenBuffer(std::string_view archive, int mode);
    void SetCallback(RarReaderCallback callback) { m_callback = std::move(callback); }
    // The next file header (directories included; in list mode an entry that
    // continues from an earlier volume is passed over). ERAR_END_ARCHIVE at the
    // end; ERAR_BAD_DATA for a damaged header (or encrypted headers read with a
    // wrong password); ERAR_MISSING_PASSWORD for encrypted headers without one;
    // ERAR_MISSING_VOLUME when the next volume is not found.
    int ReadHeader(RarHeaderData& header);
    // Skips or tests the entry of the last header. Skipping a compressed entry of a
    // solid archive in extract mode decodes it (the next entry needs its state). A
    // test hands the bytes to the callback (UCM_PROCESSDATA, in pieces) only once
    // they are all there and their CRC holds; otherwise nothing is handed over and
    // the result is ERAR_BAD_DATA (also for a wrong password), ERAR_UNSUPPORTED,
    // ERAR_TOO_LARGE, ERAR_MISSING_PASSWORD or ERAR_MISSING_VOLUME.
    int ProcessFile(int operation);
    // Tests the entry of the last header as ProcessFile(RAR_TEST) does, with the same
    // results, but decodes it straight into `block` (what it held is replaced), reserved
    // once to the entry's declared size, instead of handing pieces to the callback: the
    // entry is never copied. On any failure `block` is left empty.
    int TestInto(std::vector<char>& block);
    // The password used from now on; the empty text asks the callback when one
    // is needed.
    void SetPassword(std::string_view password);
    void Close();

    bool IsOpen() const { return m_volume != nullptr; }
    // The main header's solid flag.
    bool IsSolid() const { return (m_mainFlags & 0x0008) != 0; }
    // The volumes opened since the open, in order.
    const std::vector<RarVolumeStamp>& VolumeStamps() const { return m_stamps; }
    // Entries whose data was decoded (tested, or skipped through the decoder), and
    // the decoder's own count of bytes produced; a test tells from them how much
    // work a read of a solid archive really did.
    std::uint64_t DecodedEntries() const { return m_decodedEntries; }
    std::uint64_t DecodedBytes() const { return m_unpacker ? m_unpacker->BytesDecoded() : 0; }
    // Entries larger than this are refused with ERAR_TOO_LARGE (the fuzzer lowers it).
    void SetMaxEntrySize(std::uint64_t size) { m_maxEntrySize = size; }

private:
    struct Volume;
    class PackedInput;
    friend class PackedInput;

    int OpenVolume(std::unique_ptr<Volume> volume);
    int ReadBlockAt(std::uint64_t pos, RarBlock& block);
    int NextVolume();
    int Continue(std::uint64_t& dataOffset, std::uint64_t& dataSize, unsigned& flags);
    int GetPassword(std::string& password);
    // Decodes the entry of the last header: into `*into` when given, else (with
    // `deliver`) to the callback in pieces, else for the decoder's state alone.
    int DecodeEntry(bool deliver, std::vector<char>* into = nullptr);
    int SkipEntry();
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

    RarReaderCallback m_callback;
    int m_mode = RAR_OM_LIST;
    std::vector<RarVolumeStamp> m_stamps;
    std::unique_ptr<Volume> m_volume;  // the volume read now
    std::string m_memory;              // the archive of OpenBuffer
    bool m_inMemory = false;
    std::uint64_t m_pos = 0;           // of the next block in the volume read now
    unsigned m_mainFlags = 0;
    int m_volumeNumber = -1;           // of the volume read now, once an end block told
    std::uint64_t m_fileEntries = 0;   // file headers met since the open

    // The entry of the last header.
    bool m_haveEntry = false;
    RarHeaderData m_entry;
    std::string m_entryRawName;
    std::uint8_t m_entrySalt[kRarSaltSize] = {};
    bool m_entryHasSalt = false;
    bool m_entryFirstOfArchive = false;
    std::uint64_t m_dataOffset = 0;  // of the entry's data in the volume read now
    std::uint64_t m_dataSize = 0;

    std::string m_password;
    bool m_passwordSet = false;
    CRarKeyCache m_keys;
    std::unique_ptr<CRarUnpacker> m_unpacker;
    std::uint64_t m_maxEntrySize = kMaxEntrySize;
    std::uint64_t m_decodedEntries = 0;
};
