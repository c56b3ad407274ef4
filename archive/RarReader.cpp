/*
 * Walks the blocks of a RAR archive from disk or memory, across volumes, and decodes entries with
 * their CRC checked. After Open or OpenBuffer, ReadHeader moves to the next file header and fills
 * m_entry, m_dataOffset and m_dataSize; TestInto or ProcessFile then uses that entry up once.
 * DecodeEntry pulls the packed bytes through PackedInput, which decrypts them and calls Continue
 * when a part ends in the current volume. m_pos marks the next block in m_volume, so whatever
 * consumes data must leave it behind the entry's last part. The solid state lives in m_unpacker
 * from one entry to the next, which makes the order of reads matter.
 */
#include "archive/RarReader.h"

#include "archive/Crc32.h"
#include "archive/PasswordList.h"
#include "platform/CodePage.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned char kSignature[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
// One byte longer than kSignature and different from it at the seventh byte, so the shorter
// signature cannot match such a file.
constexpr unsigned char kSignature5[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
constexpr std::size_t kSignatureSize = sizeof kSignature;

constexpr unsigned kTypeMain = 0x73;
constexpr unsigned kTypeFile = 0x74;
constexpr unsigned kTypeNewSub = 0x7A;
constexpr unsigned kTypeEnd = 0x7B;

// The seven bytes are the CRC at 0, the type at 2, the flags at 3 and the header size at 5. The
// two sizes below are minimums: names, salts and comments make real headers longer.
constexpr std::size_t kBaseHeaderSize = 7;
constexpr std::size_t kMainHeaderSize = 13;
constexpr std::size_t kFileHeaderSize = 32;

constexpr unsigned kMainVolume = 0x0001;
constexpr unsigned kMainComment = 0x0002;
constexpr unsigned kMainNewNaming = 0x0010;
constexpr unsigned kMainEncryptedHeaders = 0x0080;

constexpr unsigned kBlockLong = 0x8000;  // a data size follows the base header

constexpr unsigned kFileComment = 0x0008;  // a comment inside the header (1.5 to 2.x)
constexpr unsigned kFileLarge = 0x0100;
constexpr unsigned kFileUnicode = 0x0200;
constexpr unsigned kFileSalt = 0x0400;

constexpr unsigned kEndNextVolume = 0x0001;
constexpr unsigned kEndDataCrc = 0x0002;
constexpr unsigned kEndVolumeNumber = 0x0008;

constexpr unsigned kMethodStored = 0x30;

// Where a volume's blocks end: no end block (formats before 2.9 write none), or
// not even a base header left.
constexpr int kEndOfVolume = -1;

// PackedInput reads the disk in steps of this size; its buffer has one cipher block more, room for
// the bytes carried over from the step before.
constexpr std::size_t kInputChunk = 64 * 1024;
constexpr std::size_t kOutputStep = 1 << 20;
constexpr std::size_t kDeliverPiece = 1 << 20;
constexpr std::size_t kPasswordBuffer = 512;
// Names are at most 64 KiB of stored bytes.
constexpr std::size_t kMaxNameUnits = 0xFFFF;

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more does not land in
// the sign bit of an int.
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Covers the bytes from offset 2, just past the stored CRC itself, up to but not including `end`,
// and keeps the low 16 bits of the CRC-32. `end` must be at least 2; the callers have checked the
// header size before.
std::uint16_t HeaderCrc(const unsigned char* header, std::size_t end) {
    return static_cast<std::uint16_t>(crc32(0, header + 2, static_cast<uInt>(end - 2)) & 0xFFFF);
}

// With a block of 16, a size of 45 becomes 48 and 48 stays 48.
std::uint64_t RoundUpToBlock(std::uint64_t size) {
    return (size + kRarCipherBlock - 1) / kRarCipherBlock * kRarCipherBlock;
}

// Expects a code point up to 0x10FFFF that is no surrogate, as Utf16ToUtf8 ensures. For example
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Stops at the first zero unit, so the name never holds a NUL.
std::string Utf16ToUtf8(const std::vector<std::uint16_t>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (code == 0) break;
        // A high surrogate counts just when a low one follows: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The second unit is then skipped.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            // Half a pair cannot be written as valid UTF-8, so it becomes the replacement
            // character.
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// The Unicode field of a file name: after the name's legacy bytes and a NUL, a
// compact form that takes most characters from one shared high byte or from
// the legacy bytes themselves.
std::vector<std::uint16_t> DecodeUnicodeField(std::string_view legacy, std::string_view encoded) {
    std::vector<std::uint16_t> out;
    auto byte = [&encoded](std::size_t i) { return static_cast<std::uint8_t>(encoded[i]); };
    std::size_t pos = 0;
    if (encoded.empty()) return out;
    // The first byte is the high byte shared by the whole name: 0x04 gives 0x0400, which codes 1
    // and a corrected run put on top of their low bytes.
    const std::uint16_t high = static_cast<std::uint16_t>(byte(pos++) << 8);
    std::uint8_t flags = 0;
    int flagBits = 0;
    while (pos < encoded.size() && out.size() < kMaxNameUnits) {
        // One flag byte steers four steps, two bits each, taken from the top. A flag byte with
        // nothing after it ends the name.
        if (flagBits == 0) {
            flags = byte(pos++);
            flagBits = 8;
            if (pos >= encoded.size()) break;
        }
        switch (flags >> 6) {
            case 0:
                out.push_back(byte(pos++));
                break;
            case 1:
                out.push_back(static_cast<std::uint16_t>(byte(pos++) | high));
                break;
            case 2:
                // A full unit needs two bytes; if one is left, the characters decoded so far are
                // returned.
                if (pos + 1 >= encoded.size()) return out;
                out.push_back(static_cast<std::uint16_t>(byte(pos) | (byte(pos + 1) << 8)));
                pos += 2;
                break;
            default: {
                const std::uint8_t length = byte(pos++);
                std::uint8_t correction = 0;
                const bool corrected = (length & 0x80) != 0;
                if (corrected) {
                    if (pos >= encoded.size()) return out;
                    correction = byte(pos++);
                }
                // Copies 2 to 129 characters from the legacy name, starting at the index the
                // output has reached, so the run relies on both forms being aligned character by
                // character. It stops where the legacy name ends.
                for (int n = (length & 0x7F) + 2; n > 0 && out.size() < legacy.size(); --n) {
                    const auto c = static_cast<std::uint8_t>(legacy[out.size()]);
                    // With a correction the low byte is shifted and the shared high byte added:
                    // 0x61 with correction 0xCF and high 0x0400 gives 0x30 | 0x0400 = 0x0430.
                    // Without one the legacy byte is taken as it is.
                    out.push_back(corrected ? static_cast<std::uint16_t>(((c + correction) & 0xFF) | high) : c);
                }
                break;
            }
        }
        flags = static_cast<std::uint8_t>(flags << 2);
        flagBits -= 2;
    }
    return out;
}

// The Unicode form is used if the flag is set and a NUL separates the two forms. If it decodes to
// nothing, the legacy bytes before the NUL are converted instead, or all of them when there is no
// NUL.
std::string DecodeName(std::string_view raw, unsigned flags) {
    const std::size_t nul = raw.find('\0');
    if ((flags & kFileUnicode) && nul != std::string_view::npos) {
        const std::vector<std::uint16_t> units = DecodeUnicodeField(raw.substr(0, nul), raw.substr(nul + 1));
        std::string name = Utf16ToUtf8(units);
        if (!name.empty()) return name;
    }
    return platform::ToUtf8FromLegacy(raw.substr(0, nul));
}

// Returns 0 only once all `size` bytes are there. pread may give fewer than asked, hence the loop;
// an end of file before that is an error, and a call interrupted by a signal is repeated.
int ReadFully(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// Works on the name alone and does not look at the disk. An empty result means that no next name
// can be formed.
std::string NextRarVolumeName(const std::string& path, bool newNaming) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    // A dot in a directory name, as in "/a.b/file", does not count as an extension.
    const bool hasExtension = dot != std::string::npos && dot >= nameStart;
    std::string next = path;
    if (newNaming) {
        // The last run of digits before the extension: ".part9.rar" gives ".part10.rar".
        std::size_t end = hasExtension ? dot : path.size();
        while (end > nameStart && !std::isdigit(static_cast<unsigned char>(path[end - 1]))) --end;
        std::size_t begin = end;
        while (begin > nameStart && std::isdigit(static_cast<unsigned char>(path[begin - 1]))) --begin;
        // Without a digit in the file name there is nothing to count up.
        if (begin == end) return {};
        std::size_t i = end;
        while (i > begin) {
            --i;
            if (next[i] != '9') {
                ++next[i];
                return next;
            }
            // A nine turns to zero and the carry moves left, so the width is kept where it can be:
            // "part009" gives "part010". If every digit was a nine, a one goes in front: "part99"
            // gives "part100".
            next[i] = '0';
        }
        next.insert(begin, 1, '1');
        return next;
    }
    if (!hasExtension) return {};
    const std::string extension = path.substr(dot + 1);
    const bool upper = !extension.empty() && std::isupper(static_cast<unsigned char>(extension[0]));
    const bool numbered = extension.size() == 3 && std::isalpha(static_cast<unsigned char>(extension[0])) &&
                          std::isdigit(static_cast<unsigned char>(extension[1])) &&
                          std::isdigit(static_cast<unsigned char>(extension[2]));
    // The first volume has an ordinary extension, and its successor is "r00"; the case follows the
    // first letter, so "A.RAR" gives "A.R00".
    if (!numbered) {
        next.replace(dot + 1, std::string::npos, upper ? "R00" : "r00");
        return next;
    }
    int number = (extension[1] - '0') * 10 + (extension[2] - '0');
    char letter = extension[0];
    // After 99 the letter moves on: "r99" gives "s00". Beyond "z99" the scheme has no name left.
    if (number == 99) {
        if (letter == 'z' || letter == 'Z') return {};
        ++letter;
        number = 0;
    } else {
        ++number;
    }
    next[dot + 1] = letter;
    next[dot + 2] = static_cast<char>('0' + number / 10);
    next[dot + 3] = static_cast<char>('0' + number % 10);
    return next;
}

// Owns its descriptor and closes it when destroyed, so error paths need no close of their own once
// the descriptor is in here. A volume in memory keeps fd at -1.
struct CRarReader::Volume {
    std::string path;
    int fd = -1;
    std::uint64_t size = 0;
    ~Volume() {
        if (fd >= 0) ::close(fd);
    }
};

// One block as read: its header bytes (decrypted when the headers are), where
// it lies and how much data follows it.
struct RarBlock {
    // Cut to the size the header states; the padding decrypted along with it is removed.
    std::vector<unsigned char> header;
    unsigned type = 0;
    unsigned flags = 0;
    std::uint64_t onDiskSize = 0;  // salt and padding of encrypted headers included
    // The part of the data that lies in this volume; a split entry goes on in the next one.
    std::uint64_t dataSize = 0;
};

// The packed bytes of the current entry, decrypted, joined across volumes.
class CRarReader::PackedInput final : public IRarPackedInput {
public:
    // Takes over the entry's position as ReadHeader left it, so it must be created before anything
    // moves the reader to another volume. From then on it keeps its own offset, remaining size and
    // flags, which Continue overwrites at each new part.
    PackedInput(CRarReader& reader, std::unique_ptr<CRarDecryptor> decryptor)
        : m_reader(reader), m_decryptor(std::move(decryptor)), m_raw(kInputChunk + kRarCipherBlock) {
        m_offset = reader.m_dataOffset;
        m_remaining = reader.m_dataSize;
        m_flags = reader.m_entry.flags;
    }

    // May return fewer bytes than asked, so callers loop. Zero means the end or a failure, told
    // apart by Error(). The loop repeats Fill because a short encrypted part may not complete a
    // single cipher block.
    std::size_t Read(unsigned char* buffer, std::size_t size) override {
        while (m_readyBegin == m_readyEnd) {
            if (m_error != ERAR_SUCCESS || m_ended || !Fill()) return 0;
        }
        const std::size_t n = std::min(size, m_readyEnd - m_readyBegin);
        std::memcpy(buffer, m_raw.data() + m_readyBegin, n);
        m_readyBegin += n;
        return n;
    }

    int Error() const { return m_error; }

    // Moves the reader past the rest of the entry, in later volumes too.
    int Finish() {
        // The unread rest of the current part is jumped over, not read. Going through the later
        // parts also brings the CRC of the whole entry into m_entry, so DecodeEntry calls this
        // before it compares.
        m_reader.m_pos = m_offset + m_remaining;
        while (m_error == ERAR_SUCCESS && (m_flags & kRarFileSplitAfter)) {
            std::uint64_t offset = 0, size = 0;
            const int result = m_reader.Continue(offset, size, m_flags);
            if (result != ERAR_SUCCESS) return result;
            m_reader.m_pos = offset + size;
        }
        return m_error;
    }

private:
    bool Fill() {
        // Bytes short of a cipher block wait for the next part.
        std::memmove(m_raw.data(), m_raw.data() + m_readyEnd, m_carry);
        // A loop, as a part may hold no data at all and the next volume is then needed at once.
        while (m_remaining == 0) {
            if (!(m_flags & kRarFileSplitAfter)) {
                m_ended = true;
                return false;
            }
            const int result = m_reader.Continue(m_offset, m_remaining, m_flags);
            if (result != ERAR_SUCCESS) {
                m_error = result;
                return false;
            }
        }
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(m_remaining, kInputChunk));
        if (!m_reader.ReadAt(m_offset, m_raw.data() + m_carry, chunk)) {
            m_error = ERAR_EREAD;
            return false;
        }
        m_offset += chunk;
        m_remaining -= chunk;
        std::size_t have = m_carry + chunk;
        std::size_t ready = have;
        if (m_decryptor) {
            // Only whole blocks can be decrypted: with a block of 16, 100 bytes give 96 ready ones
            // and a carry of 4. One decryptor serves all parts of the entry, so its chaining runs
            // on across volumes.
            ready = have / kRarCipherBlock * kRarCipherBlock;
            m_decryptor->Decrypt(m_raw.data(), ready);
        }
        m_carry = have - ready;
        m_readyBegin = 0;
        m_readyEnd = ready;
        return true;
    }

    CRarReader& m_reader;
    std::unique_ptr<CRarDecryptor> m_decryptor;
    std::vector<unsigned char> m_raw;
    std::size_t m_readyBegin = 0;
    std::size_t m_readyEnd = 0;
    std::size_t m_carry = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_remaining = 0;
    unsigned m_flags = 0;
    bool m_ended = false;
    int m_error = ERAR_SUCCESS;
};

CRarReader::CRarReader() = default;

CRarReader::~CRarReader() { Close(); }

// Wipes the password and the archive copy held in memory before they are released, and drops the
// solid state. Open and OpenBuffer begin with this call, so a password has to be set after
// opening, not before. The callback, the mode and the count of decoded entries stay.
void CRarReader::Close() {
    SetPassword({});
    m_keys.Clear();
    m_volume.reset();
    if (!m_memory.empty()) explicit_bzero(m_memory.data(), m_memory.size());
    m_memory.clear();
    m_memory.shrink_to_fit();
    m_inMemory = false;
    m_stamps.clear();
    m_pos = 0;
    m_mainFlags = 0;
    m_volumeNumber = -1;
    m_fileEntries = 0;
    m_haveEntry = false;
    m_unpacker.reset();
}

void CRarReader::SetPassword(std::string_view password) {
    // Wiped before the assignment, which could shorten or replace the buffer. `password` must
    // therefore not point into m_password. An empty password counts as none set.
    if (!m_password.empty()) explicit_bzero(m_password.data(), m_password.size());
    m_password.assign(password);
    m_passwordSet = !m_password.empty();
}

bool CRarReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    // Compares with the space left after `offset` instead of adding the two, which could overflow.
    // A range that reaches past the volume's end fails as a whole.
    if (!m_volume || offset > m_volume->size || size > m_volume->size - offset) return false;
    if (m_inMemory) {
        std::memcpy(buffer, m_memory.data() + offset, size);
        return true;
    }
    return ReadFully(m_volume->fd, offset, buffer, size) == 0;
}

int CRarReader::Open(const std::string& path, int mode) {
    Close();
    m_mode = mode;
    // O_NONBLOCK keeps the open from hanging on a named pipe; the check for a regular file then
    // turns such a path away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ERAR_EOPEN;
    auto volume = std::make_unique<Volume>();
    volume->fd = fd;
    volume->path = path;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return ERAR_EOPEN;
    volume->size = static_cast<std::uint64_t>(info.st_size);
    const int result = OpenVolume(std::move(volume));
    if (result != ERAR_SUCCESS) {
        Close();
        return result;
    }
    // Taken from the descriptor that is read, not from the path, which may by now name another
    // file.
    m_stamps.push_back(RarVolumeStamp{path, platform::FileStamp(info)});
    return ERAR_SUCCESS;
}

int CRarReader::OpenBuffer(std::string_view archive, int mode) {
    Close();
    m_mode = mode;
    // Copied, so the caller's buffer may go away after this call. There is no path and no stamp,
    // and NextVolume finds no further volume.
    m_memory.assign(archive);
    m_inMemory = true;
    auto volume = std::make_unique<Volume>();
    volume->size = m_memory.size();
    const int result = OpenVolume(std::move(volume));
    if (result != ERAR_SUCCESS) Close();
    return result;
}

// Makes `volume` the one read now: its signature and main header checked.
int CRarReader::OpenVolume(std::unique_ptr<Volume> volume) {
    // Keeps the old volume until this function returns and then closes it, on failure too, so
    // there is no way back to it.
    std::unique_ptr<Volume> previous = std::move(m_volume);
    m_volume = std::move(volume);
    unsigned char start[kSignatureSize + 1] = {};
    if (!ReadAt(0, start, kSignatureSize)) return ERAR_BAD_ARCHIVE;
    if (std::memcmp(start, kSignature, kSignatureSize) != 0) {
        // Needs eight bytes, so it is a separate read: a file of just seven must still get past
        // the first check.
        if (ReadAt(0, start, sizeof kSignature5) && std::memcmp(start, kSignature5, sizeof kSignature5) == 0) {
            return ERAR_RAR5;
        }
        return std::memcmp(start, kSignature, 4) == 0 ? ERAR_UNKNOWN_FORMAT : ERAR_BAD_ARCHIVE;
    }
    unsigned char main[kMainHeaderSize];
    if (!ReadAt(kSignatureSize, main, sizeof main)) return ERAR_BAD_ARCHIVE;
    const std::size_t size = Le16(main + 5);
    if (main[2] != kTypeMain || size < kMainHeaderSize) return ERAR_BAD_ARCHIVE;
    std::vector<unsigned char> header(size);
    if (!ReadAt(kSignatureSize, header.data(), size)) return ERAR_BAD_ARCHIVE;
    const unsigned flags = Le16(header.data() + 3);
    const std::uint16_t crc = Le16(header.data());
    // Archives of 1.5 to 2.x keep their comment inside the main header, outside its CRC.
    if (HeaderCrc(header.data(), size) != crc &&
        !((flags & kMainComment) && HeaderCrc(header.data(), kMainHeaderSize) == crc)) {
        return ERAR_BAD_DATA;
    }
    // Set after all checks have passed. The first block lies behind the main header, so a main
    // header of 13 bytes gives 7 + 13 = 20.
    m_mainFlags = flags;
    m_pos = kSignatureSize + size;
    return ERAR_SUCCESS;
}

// Asks the callback once and remembers the answer until Close or SetPassword. An answer of -1, an
// empty password or no callback gives ERAR_MISSING_PASSWORD.
int CRarReader::GetPassword(std::string& password) {
    if (!m_passwordSet) {
        if (!m_callback) return ERAR_MISSING_PASSWORD;
        char buffer[kPasswordBuffer] = {};
        const int answer = m_callback(UCM_NEEDPASSWORD, reinterpret_cast<std::intptr_t>(buffer), sizeof buffer);
        // Whatever the callback wrote, the text ends inside the buffer.
        buffer[sizeof buffer - 1] = '\0';
        if (answer != -1) SetPassword(buffer);
        explicit_bzero(buffer, sizeof buffer);
        if (!m_passwordSet) return ERAR_MISSING_PASSWORD;
    }
    password = m_password;
    return ERAR_SUCCESS;
}

// Reads and checks one block but leaves m_pos alone; the callers advance it by onDiskSize and
// dataSize. A header is accepted once its sizes fit the volume and its CRC matches.
int CRarReader::ReadBlockAt(std::uint64_t pos, RarBlock& block) {
    const std::uint64_t end = m_volume->size;
    const std::uint64_t remaining = pos <= end ? end - pos : 0;
    std::size_t headSize = 0;
    if (m_mainFlags & kMainEncryptedHeaders) {
        // Too little for a salt and one cipher block cannot hold a header, so it counts as the end
        // of the volume.
        if (remaining < kRarSaltSize + kRarCipherBlock) return kEndOfVolume;
        std::string password;
        if (const int result = GetPassword(password); result != ERAR_SUCCESS) return result;
        std::uint8_t salt[kRarSaltSize];
        if (!ReadAt(pos, salt, sizeof salt)) return ERAR_EREAD;
        // Each encrypted header has its own salt and so its own key.
        const RarAesKey& key = m_keys.Get(password, salt);
        explicit_bzero(password.data(), password.size());
        unsigned char first[kRarCipherBlock];
        if (!ReadAt(pos + kRarSaltSize, first, sizeof first)) return ERAR_EREAD;
        // The header's size is itself encrypted, so the first block is decrypted just to learn it.
        // The whole header is then read again and decrypted from its start with a fresh decryptor,
        // because the cipher chains its blocks. A wrong password shows up as a bad size or a bad
        // CRC.
        MakeRarAesDecryptor(key)->Decrypt(first, sizeof first);
        headSize = Le16(first + 5);
        if (headSize < kBaseHeaderSize) return ERAR_BAD_DATA;
        const std::uint64_t padded = RoundUpToBlock(headSize);
        if (kRarSaltSize + padded > remaining) return ERAR_BAD_DATA;
        block.header.resize(padded);
        if (!ReadAt(pos + kRarSaltSize, block.header.data(), padded)) return ERAR_EREAD;
        MakeRarAesDecryptor(key)->Decrypt(block.header.data(), padded);
        block.header.resize(headSize);
        block.onDiskSize = kRarSaltSize + padded;
    } else {
        if (remaining == 0) return kEndOfVolume;
        // Less than a header: cut short.
        if (remaining < kBaseHeaderSize) return ERAR_BAD_DATA;
        unsigned char base[kBaseHeaderSize];
        if (!ReadAt(pos, base, sizeof base)) return ERAR_EREAD;
        headSize = Le16(base + 5);
        if (headSize < kBaseHeaderSize || headSize > remaining) return ERAR_BAD_DATA;
        block.header.resize(headSize);
        if (!ReadAt(pos, block.header.data(), headSize)) return ERAR_EREAD;
        block.onDiskSize = headSize;
    }
    const unsigned char* h = block.header.data();
    block.type = h[2];
    block.flags = Le16(h + 3);
    block.dataSize = 0;

    std::size_t crcEnd = headSize;
    if (block.type == kTypeFile || block.type == kTypeNewSub) {
        // Large entries have two more 32-bit fields, the high halves of the packed size at 32 and
        // of the unpacked size at 36, which move the name from 32 to 40.
        std::size_t fixed = kFileHeaderSize + ((block.flags & kFileLarge) ? 8 : 0);
        if (headSize < fixed) return ERAR_BAD_DATA;
        const std::size_t nameEnd = fixed + Le16(h + 26);
        if (nameEnd > headSize) return ERAR_BAD_DATA;
        block.dataSize = Le32(h + 7);
        if (block.flags & kFileLarge) block.dataSize |= std::uint64_t{Le32(h + 32)} << 32;
        // Archives of 1.5 to 2.x keep a file's comment inside its header, outside its CRC.
        if ((block.flags & kFileComment) && HeaderCrc(h, headSize) != Le16(h)) crcEnd = nameEnd;
    } else if ((block.flags & kBlockLong) && headSize >= kBaseHeaderSize + 4) {
        block.dataSize = Le32(h + 7);
    }
    if (HeaderCrc(h, crcEnd) != Le16(h)) return ERAR_BAD_DATA;
    // The subtraction cannot wrap, as both branches above have made sure that the header fits.
    // With this check, advancing past a block stays within the volume.
    if (block.dataSize > remaining - block.onDiskSize) return ERAR_BAD_DATA;
    return ERAR_SUCCESS;
}

// Opens the volume after the current one and leaves m_pos behind its main header. While the file
// is missing the callback is asked; an answer of 0 means try again, anything else gives up.
int CRarReader::NextVolume() {
    if (m_inMemory || !m_volume) return ERAR_MISSING_VOLUME;
    const std::string name = NextRarVolumeName(m_volume->path, (m_mainFlags & kMainNewNaming) != 0);
    if (name.empty()) return ERAR_MISSING_VOLUME;
    for (;;) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            auto volume = std::make_unique<Volume>();
            volume->fd = fd;
            volume->path = name;
            volume->size = static_cast<std::uint64_t>(info.st_size);
            const unsigned previousFlags = m_mainFlags;
            const int result = OpenVolume(std::move(volume));
            // A later volume of another format is reported as a bad archive, since the set has
            // already been recognised.
            if (result != ERAR_SUCCESS) return result == ERAR_BAD_DATA ? ERAR_BAD_DATA : ERAR_BAD_ARCHIVE;
            // A volume of another set, or none at all.
            if (!(m_mainFlags & kMainVolume) ||
                ((m_mainFlags ^ previousFlags) & (kMainEncryptedHeaders | kMainNewNaming))) {
                return ERAR_BAD_ARCHIVE;
            }
            m_stamps.push_back(RarVolumeStamp{name, platform::FileStamp(info)});
            // -1 means no end block has given a number yet. Once known, it is counted up here and
            // ReadHeader compares it with the next end block: after volume 0, that block must say
            // 1.
            if (m_volumeNumber >= 0) ++m_volumeNumber;
            if (m_callback) m_callback(UCM_CHANGEVOLUME, reinterpret_cast<std::intptr_t>(name.c_str()), RAR_VOL_NOTIFY);
            return ERAR_SUCCESS;
        }
        // No Volume owns this descriptor: the path opened but was not a regular file.
        if (fd >= 0) ::close(fd);
        if (!m_callback ||
            m_callback(UCM_CHANGEVOLUME, reinterpret_cast<std::intptr_t>(name.c_str()), RAR_VOL_ASK) != 0) {
            return ERAR_MISSING_VOLUME;
        }
    }
}

// The next part of a split entry: the first file header of the next volume,
// which must continue the same entry.
int CRarReader::Continue(std::uint64_t& dataOffset, std::uint64_t& dataSize, unsigned& flags) {
    if (const int result = NextVolume(); result != ERAR_SUCCESS) return result;
    for (;;) {
        RarBlock block;
        const int result = ReadBlockAt(m_pos, block);
        if (result == kEndOfVolume) return ERAR_BAD_DATA;
        if (result != ERAR_SUCCESS) return result;
        if (block.type == kTypeEnd) return ERAR_BAD_DATA;
        if (block.type != kTypeFile) {
            m_pos += block.onDiskSize + block.dataSize;
            continue;
        }
        const unsigned char* h = block.header.data();
        const std::size_t fixed = kFileHeaderSize + ((block.flags & kFileLarge) ? 8 : 0);
        const std::string_view raw(reinterpret_cast<const char*>(h) + fixed, Le16(h + 26));
        // Compares the names as stored, not decoded, so the parts must agree byte for byte.
        if (!(block.flags & kRarFileSplitBefore) || raw != m_entryRawName) return ERAR_BAD_DATA;
        // Handed to the caller to tell whether yet another part follows; m_entry.flags keeps those
        // of the first part.
        flags = block.flags;
        // The last part carries the CRC of the whole entry; the others that of their part.
        m_entry.fileCRC = Le32(h + 16);
        dataOffset = m_pos + block.onDiskSize;
        dataSize = block.dataSize;
        m_pos = dataOffset + dataSize;
        return ERAR_SUCCESS;
    }
}

int CRarReader::SkipEntry() {
    // Also used after a decode was refused, so it starts from the entry's own data and not from
    // m_pos.
    m_pos = m_dataOffset + m_dataSize;
    unsigned flags = m_entry.flags;
    while (flags & kRarFileSplitAfter) {
        std::uint64_t offset = 0, size = 0;
        if (const int result = Continue(offset, size, flags); result != ERAR_SUCCESS) return result;
        m_pos = offset + size;
    }
    // A solid archive's later entries need this one decoded: they cannot be read now.
    const bool directory = (m_entry.flags & kRarFileDictionaryMask) == kRarFileDirectory;
    // Directories and stored entries do not go through the unpacker, so skipping them leaves its
    // state usable.
    if (m_unpacker && !directory && m_entry.method != kMethodStored) m_unpacker->Reset();
    return ERAR_SUCCESS;
}

int CRarReader::ReadHeader(RarHeaderData& header) {
    if (!m_volume) return ERAR_EOPEN;
    // An entry that was neither tested nor processed is skipped first, which may open further
    // volumes.
    if (m_haveEntry) {
        m_haveEntry = false;
        if (const int result = SkipEntry(); result != ERAR_SUCCESS) return result;
    }
    for (;;) {
        RarBlock block;
        const int result = ReadBlockAt(m_pos, block);
        if (result == kEndOfVolume) return ERAR_END_ARCHIVE;
        if (result != ERAR_SUCCESS) return result;
        const unsigned char* h = block.header.data();
        const std::uint64_t dataOffset = m_pos + block.onDiskSize;

        if (block.type == kTypeEnd) {
            const std::size_t size = block.header.size();
            // The volume number follows the optional data CRC, so it lies at 7 or at 11.
            const std::size_t numberAt = kBaseHeaderSize + ((block.flags & kEndDataCrc) ? 4 : 0);
            if ((block.flags & kEndVolumeNumber) && size >= numberAt + 2) {
                const int number = Le16(h + numberAt);
                if (m_volumeNumber >= 0 && number != m_volumeNumber) return ERAR_BAD_ARCHIVE;
                m_volumeNumber = number;
            }
            if (!(block.flags & kEndNextVolume)) return ERAR_END_ARCHIVE;
            if (const int next = NextVolume(); next != ERAR_SUCCESS) return next;
            continue;
        }
        // Moved before the block is looked at, so each `continue` below goes on with the next one.
        m_pos = dataOffset + block.dataSize;
        if (block.type != kTypeFile) continue;
        // An entry begun in an earlier volume: its start is out of reach.
        if (block.flags & kRarFileSplitBefore) continue;

        const bool large = (block.flags & kFileLarge) != 0;
        const std::size_t fixed = kFileHeaderSize + (large ? 8 : 0);
        const std::size_t nameSize = Le16(h + 26);
        m_entry = RarHeaderData{};
        m_entry.flags = block.flags;
        // For a split entry this is the size of the first part, and fileCRC is still that part's
        // own value.
        m_entry.packSize = block.dataSize;
        m_entry.unpSize = Le32(h + 11);
        if (large) m_entry.unpSize |= std::uint64_t{Le32(h + 36)} << 32;
        m_entry.hostOS = h[15];
        m_entry.fileCRC = Le32(h + 16);
        m_entry.fileTime = Le32(h + 20);
        m_entry.unpVer = h[24];
        m_entry.method = h[25];
        m_entry.fileAttr = Le32(h + 28);
        m_entryRawName.assign(reinterpret_cast<const char*>(h) + fixed, nameSize);
        m_entry.fileName = DecodeName(m_entryRawName, block.flags);
        // The salt follows the name. If the header is too short for it, the entry counts as having
        // none, and DecodeEntry rejects it when the newer cipher needs one.
        m_entryHasSalt = (block.flags & kFileSalt) && block.header.size() >= fixed + nameSize + kRarSaltSize;
        if (m_entryHasSalt) std::memcpy(m_entrySalt, h + fixed + nameSize, kRarSaltSize);
        m_entryFirstOfArchive = m_fileEntries == 0;
        ++m_fileEntries;
        m_dataOffset = dataOffset;
        m_dataSize = block.dataSize;
        m_haveEntry = true;
        header = m_entry;
        return ERAR_SUCCESS;
    }
}

// Fills `block` with the entry just read by ReadHeader; a second call for the same entry fails. A
// directory succeeds with an empty block, and on failure the block's memory is given back.
int CRarReader::TestInto(std::vector<char>& block) {
    block.clear();
    if (!m_haveEntry) return ERAR_BAD_ARCHIVE;
    m_haveEntry = false;
    const bool directory = (m_entry.flags & kRarFileDictionaryMask) == kRarFileDirectory;
    if (directory) return SkipEntry();
    const int result = DecodeEntry(true, &block);
    if (result != ERAR_SUCCESS) std::vector<char>().swap(block);
    return result;
}

int CRarReader::ProcessFile(int operation) {
    if (!m_haveEntry) return ERAR_BAD_ARCHIVE;
    m_haveEntry = false;
    const bool directory = (m_entry.flags & kRarFileDictionaryMask) == kRarFileDirectory;
    if (directory) return SkipEntry();
    if (operation == RAR_TEST) return DecodeEntry(true);
    // The entry is not wanted, but later solid entries build on it, so it is decoded without
    // delivering its bytes.
    if (m_mode == RAR_OM_EXTRACT && IsSolid() && m_entry.method != kMethodStored) return DecodeEntry(false);
    return SkipEntry();
}

// With `deliver` the size and CRC are checked and the bytes end up in `into`, or go to the
// callback if that is null. Without it the decoder runs just to carry the solid state on, and
// neither is compared.
int CRarReader::DecodeEntry(bool deliver, std::vector<char>* into) {
    // Refused before any output is allocated. The reset drops the solid state, which would lack
    // this entry.
    if (m_entry.unpSize > m_maxEntrySize) {
        if (m_unpacker) m_unpacker->Reset();
        const int skipped = SkipEntry();
        return skipped != ERAR_SUCCESS ? skipped : ERAR_TOO_LARGE;
    }
    const bool encrypted = (m_entry.flags & kRarFileEncrypted) != 0;
    const bool stored = m_entry.method == kMethodStored;
    // One empty key, so that an entry without encryption goes through the loop below once.
    std::vector<std::string> keys{std::string()};
    if (encrypted) {
        if (m_entry.unpVer < 20) {
            SkipEntry();
            return ERAR_UNSUPPORTED;
        }
        std::string password;
        if (const int result = GetPassword(password); result != ERAR_SUCCESS) return result;
        // The 2.0 cipher takes the password's bytes: either form it may have been typed in.
        // AES hashes its UTF-16 form, the same for both.
        keys = m_entry.unpVer >= 29 ? std::vector<std::string>{password} : PasswordByteForms(password);
        explicit_bzero(password.data(), password.size());
        if (m_entry.unpVer >= 29 && !m_entryHasSalt) {
            SkipEntry();
            return ERAR_BAD_DATA;
        }
    }
    if (!stored && m_entry.unpVer != 15 && m_entry.unpVer != 20 && m_entry.unpVer != 26 && m_entry.unpVer != 29 &&
        m_entry.unpVer != 36) {
        SkipEntry();
        return ERAR_UNSUPPORTED;
    }

    // A second byte form can only be tried while the entry's start is in reach and
    // no solid state was used up by the first.
    const bool canRetry = !(m_entry.flags & kRarFileSplitAfter) && (stored || !(m_entry.flags & kRarFileSolid));
    const std::uint64_t entryOffset = m_dataOffset;
    std::vector<char> own;
    std::vector<char>& out = into ? *into : own;
    int result = ERAR_BAD_DATA;
    // A wrong key has no sign of its own: it appears as broken data or a CRC mismatch, and just
    // those lead to the next form.
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (k > 0 && !canRetry) break;
        m_dataOffset = entryOffset;
        std::unique_ptr<CRarDecryptor> decryptor;
        if (encrypted) {
            decryptor = m_entry.unpVer >= 29 ? MakeRarAesDecryptor(m_keys.Get(keys[k], m_entrySalt))
                                             : MakeRar20Decryptor(keys[k]);
        }
        PackedInput input(*this, std::move(decryptor));
        out.clear();
        result = ERAR_SUCCESS;
        // The entry's CRC-32, taken piece by piece while the bytes are fresh.
        std::uint32_t crc = 0;
        if (stored) {
            if (deliver) ReserveRarEntry(out, m_entry.unpSize);
            while (out.size() < m_entry.unpSize) {
                // Grows by at most 1 MiB at a time, so 2.5 MiB take three rounds. The loop stops
                // at the unpacked size, which leaves cipher padding unread for Finish to pass
                // over.
                const std::size_t want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(m_entry.unpSize - out.size(), kOutputStep));
                const std::size_t at = out.size();
                out.resize(at + want);
                std::size_t got = 0;
                while (got < want) {
                    const std::size_t n =
                        input.Read(reinterpret_cast<unsigned char*>(out.data()) + at + got, want - got);
                    // The end of the packed data or a failed read; input.Error() decides below
                    // which one is reported.
                    if (n == 0) break;
                    got += n;
                }
                out.resize(at + got);
                crc = archive::Crc32(crc, out.data() + at, got);
                if (got < want) {
                    result = ERAR_BAD_DATA;
                    break;
                }
            }
        } else {
            if (!m_unpacker) m_unpacker = std::make_unique<CRarUnpacker>();
            RarUnpackParams params;
            params.version = m_entry.unpVer;
            // Three bits of the flags give the power of two: 4 means 64 KiB << 4 = 1 MiB.
            params.dictionarySize = std::uint32_t{64 * 1024} << ((m_entry.flags >> 5) & 7);
            // For version 15 the archive's solid flag decides, and the first entry has nothing to
            // follow; later versions mark it on each entry.
            params.solid = m_entry.unpVer == 15 ? IsSolid() && !m_entryFirstOfArchive
                                                : (m_entry.flags & kRarFileSolid) != 0;
            params.unpackedSize = m_entry.unpSize;
            // Only a solid archive's entries follow on from one another.
            params.chainMayContinue = IsSolid();
            switch (m_unpacker->Decode(input, params, deliver ? &out : nullptr)) {
                case RarUnpackResult::Ok: break;
                case RarUnpackResult::Unsupported: result = ERAR_UNSUPPORTED; break;
                case RarUnpackResult::OutOfMemory: result = ERAR_NO_MEMORY; break;
                default: result = ERAR_BAD_DATA; break;
            }
            crc = m_unpacker->OutputCrc();
        }
        // A failed read or missing volume is the cause, and the decoder's complaint about cut data
        // its result, so the former wins.
        if (input.Error() != ERAR_SUCCESS) result = input.Error();
        // Counts each attempt, failed ones and second password forms included.
        ++m_decodedEntries;
        if (result == ERAR_SUCCESS && deliver) {
            // The CRC of the whole entry is on its last part: read it first.
            const int finished = input.Finish();
            if (finished != ERAR_SUCCESS) return finished;
            if (out.size() != m_entry.unpSize || crc != m_entry.fileCRC) {
                result = ERAR_BAD_DATA;
                continue;
            }
            if (into) return ERAR_SUCCESS;
            // Handed over after the CRC has matched, so the callback gets no bytes of a damaged
            // entry. An answer of -1 stops the delivery.
            for (std::size_t at = 0; at < out.size(); at += kDeliverPiece) {
                const std::size_t n = std::min(kDeliverPiece, out.size() - at);
                if (m_callback &&
                    m_callback(UCM_PROCESSDATA, reinterpret_cast<std::intptr_t>(out.data() + at),
                               static_cast<std::intptr_t>(n)) == -1) {
                    return ERAR_BAD_DATA;
                }
            }
            return ERAR_SUCCESS;
        }
        const int finished = input.Finish();
        if (result == ERAR_SUCCESS) return finished;
        // Trying another key helps against bad data alone; an unsupported method, lack of memory
        // or a failed read ends here.
        if (result != ERAR_BAD_DATA || finished != ERAR_SUCCESS) return result != ERAR_SUCCESS ? result : finished;
    }
    // Reached when no key gave a matching entry, or when a retry was not possible.
    return result;
}
