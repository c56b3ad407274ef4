// The file entries of a RAR (1.5 to 4.x) archive as its headers give them, with their
// packed bytes: enough for the decoder tests to feed sample entries to the decoder
// without the archive reader. No header CRC is checked; split entries are not joined.
#pragma once

#include "archive/RarUnpack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Turns the bytes of an archive into entries the decoder can be fed directly. ReadWholeFile loads
// the file, ParseRarSample walks its blocks and copies out each file header's fields and packed
// data, and Params turns one entry's header into decoder settings. MemoryPackedInput then serves
// the packed bytes piece by piece. Params needs the archive's solid flag and the entry's place in
// it, so the caller has to keep both from the RarSample.
struct RarSampleEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint64_t unpackedSize = 0;
    std::uint32_t crc = 0;
    unsigned version = 0;
    unsigned method = 0;
    std::vector<unsigned char> packed;

    bool Encrypted() const { return flags & 0x04; }
    bool Split() const { return flags & 0x03; }
    bool Directory() const { return (flags & 0xE0) == 0xE0; }
    bool Stored() const { return method == 0x30; }
    // The window is 64 KiB shifted by bits 5 to 7 of the flags: 0x80 gives 4, so 1 MiB. Version 15
    // entries take solidity from the archive header, and the first of them has nothing before it
    // to continue; later versions carry their own flag, 0x10.
    RarUnpackParams Params(bool archiveSolid, bool first) const {
        RarUnpackParams p;
        p.version = version;
        p.dictionarySize = (64u * 1024) << ((flags >> 5) & 7);
        p.solid = version == 15 ? archiveSolid && !first : (flags & 0x10) != 0;
        p.unpackedSize = unpackedSize;
        return p;
    }
};

struct RarSample {
    bool solid = false;
    std::vector<RarSampleEntry> entries;
};

// A file that can't be opened yields an empty vector, which ParseRarSample turns into a sample
// without entries.
inline std::vector<unsigned char> ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline RarSample ParseRarSample(const std::vector<unsigned char>& bytes) {
    auto le16 = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
    RarSample sample;
    std::size_t pos = 7;  // after the marker block
    while (pos + 7 <= bytes.size()) {
        const unsigned type = bytes[pos + 2];
        const std::uint32_t flags = le16(pos + 3);
        const std::uint32_t headSize = le16(pos + 5);
        // Seven bytes is the fixed part of a block header. Rejecting less also keeps pos moving,
        // since a size of 0 without added data would loop forever.
        if (headSize < 7 || pos + headSize > bytes.size()) break;
        std::uint64_t addSize = (flags & 0x8000) && pos + 11 <= bytes.size() ? le32(pos + 7) : 0;
        if (type == 0x73) sample.solid = (flags & 0x08) != 0;
        if (type == 0x74 && headSize >= 32) {
            RarSampleEntry e;
            e.flags = static_cast<std::uint16_t>(flags);
            e.unpackedSize = le32(pos + 11);
            e.crc = le32(pos + 16);
            e.version = bytes[pos + 24];
            e.method = bytes[pos + 25];
            const std::uint32_t nameSize = le16(pos + 26);
            std::size_t nameAt = pos + 32;
            // Large entries keep the high halves of both sizes in eight more bytes, which push the
            // name from offset 32 to 40.
            if (flags & 0x100) {
                addSize |= static_cast<std::uint64_t>(le32(pos + 32)) << 32;
                e.unpackedSize |= static_cast<std::uint64_t>(le32(pos + 36)) << 32;
                nameAt += 8;
            }
            // The name stops at its first zero byte, even when nameSize counts more bytes after
            // it.
            if (nameAt + nameSize <= bytes.size())
                e.name.assign(reinterpret_cast<const char*>(bytes.data() + nameAt), strnlen(reinterpret_cast<const char*>(bytes.data() + nameAt), nameSize));
            const std::size_t dataAt = pos + headSize;
            // When the data runs past the end of the file, the entry is still listed, with packed
            // left empty.
            if (dataAt + addSize <= bytes.size())
                e.packed.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + addSize));
            sample.entries.push_back(std::move(e));
        }
        if (type == 0x7B) break;  // end of archive
        // Headers and data lie back to back: a 13-byte main header with no added data moves pos
        // from 7 to 20.
        pos += headSize + addSize;
    }
    return sample;
}

// Packed bytes handed to the decoder in pieces of at most `chunk` bytes.
class MemoryPackedInput : public IRarPackedInput {
public:
    explicit MemoryPackedInput(const std::vector<unsigned char>& data, std::size_t chunk = 1u << 20)
        : m_data(data.data()), m_size(data.size()), m_chunk(chunk) {}
    MemoryPackedInput(const unsigned char* data, std::size_t size, std::size_t chunk = 1u << 20)
        : m_data(data), m_size(size), m_chunk(chunk) {}
    std::size_t Read(unsigned char* buffer, std::size_t size) override {
        // Ten bytes with a chunk of 4 come out as 4, 4, 2 and then 0, which marks the end.
        const std::size_t n = std::min({size, m_chunk, m_size - m_pos});
        if (n == 0) return 0;
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        return n;
    }

private:
    // Borrowed, so the caller's bytes must outlive this object and stay unmoved.
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_chunk;
    std::size_t m_pos = 0;
};
