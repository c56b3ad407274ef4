#pragma once

// Reads ZIP archives in place: lists the entries and decodes one named entry into memory.
// Nothing is ever written to disk. Safe to call from several threads at once.
//
// The index of an archive (names, sizes, offsets) is built by its first listing or its
// second read (a first read finds its one entry by a walk over the central directory) and
// reused while the file is the same file (device, inode) with the same size and
// modification time, for the few archives used last; the file stays open with its index,
// so a read of an indexed archive neither opens nor closes it. The cache lock is never held while a
// password callback runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ZipEntryInfo {
    std::string name;              // UTF-8 (converted from GB18030 when needed)
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t method = 0;      // 0 stored, 6 imploded, 8 deflated, others unsupported
    std::uint32_t dosDateTime = 0; // DOS date in the high 16 bits, time in the low 16
    bool encrypted = false;
    bool isDirectory = false;      // name ends with '/'
};

// NotFound: no entry of that name. BadPassword: encrypted, and no password offered decoded
// it with a matching CRC. CannotOpen: the path is not a readable regular file. BadArchive:
// damaged or not a ZIP archive, or the CRC does not match. Unsupported: another method,
// strong encryption or several disks. TooLarge: beyond kMaxEntrySize, or a central
// directory too large to hold.
enum class ZipResult { Ok, NotFound, BadPassword, CannotOpen, BadArchive, Unsupported, TooLarge };

// Asked once for every password to try on an encrypted entry (attempt counts from 0);
// returns the password, or nullopt to stop trying, which ends the read with BadPassword.
using ZipPasswordCallback = std::function<std::optional<std::string>(int attempt)>;

class CZipReader {
public:
    // Largest entry we decode: the callers hold an entry in memory and pass its size as int.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t{1} << 30;

    // Every entry of the archive in archive (central directory) order.
    static ZipResult List(const std::string& archivePath, std::vector<ZipEntryInfo>& entries);
    // The same, each entry handed to `visit` in turn from the kept index, without a copy of it.
    static ZipResult ForEachEntry(const std::string& archivePath,
                                  const std::function<void(const ZipEntryInfo&)>& visit);
    // The entry whose name equals `entryName` exactly (UTF-8), decoded and CRC-checked.
    static ZipResult Extract(const std::string& archivePath, const std::string& entryName,
                             std::vector<char>& data, const ZipPasswordCallback& askPassword);

    // The same over an archive held in memory (no index cache: a read walks the directory);
    // used by the fuzzer and tests.
    static ZipResult ListBuffer(std::string_view archive, std::vector<ZipEntryInfo>& entries);
    static ZipResult ExtractBuffer(std::string_view archive, const std::string& entryName,
                                   std::vector<char>& data, const ZipPasswordCallback& askPassword);

    // Forgets every cached archive index (for tests, and for a caller that knows a file was
    // rewritten in place with its size and modification time kept).
    static void ClearIndexCache();
};
