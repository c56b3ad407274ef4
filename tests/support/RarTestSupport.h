// What the RAR tests share: the samples' paths, an MD5 of bytes, and a writer
// that makes RAR (format 2.x/3.x) archives of stored entries byte by byte:
// directories, header flags, solid archives, volume sets in both naming styles,
// and damage where a test wants it.
#pragma once

#include "archive/RarCrypt.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace rar_test {

inline std::string Sample(std::string_view name) {
    return std::string(TOMELARK_FIXTURES_DIR) + "/rar/" + std::string(name);
}

template <typename Bytes>
std::string Md5Hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

inline std::uint32_t Crc32(std::string_view bytes) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

inline void Put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A block whose CRC is filled in: `body` is everything after the CRC.
inline std::string Block(std::string body) {
    std::string out;
    Put16(out, Crc32(body) & 0xFFFF);
    return out + body;
}

class StoredRarWriter {
public:
    struct Entry {
        std::string name;  // stored bytes, "\" between folders
        std::string content;
        bool directory = false;
        unsigned extraFlags = 0;  // e.g. 0x0200 with a name holding a Unicode field
        unsigned unpVer = 29;
        bool badCrc = false;      // a FILE_CRC that does not fit the content
        // Declared sizes other than the content's (a lying header); 0: the content's.
        // Beyond 4 GiB the header carries the high words.
        std::uint64_t declaredUnpSize = 0;
        // Encrypted with AES (format 3.x, unpVer 29) or the 2.0 cipher (unpVer 20);
        // with unpVer 15 the entry is only flagged as encrypted.
        std::string password;
    };

    bool solid = false;  // the main header's flag, and every entry but the first flagged
    bool newNaming = true;  // name.part1.rar, name.part2.rar...; else name.rar, name.r00...

    Entry& Add(std::string name, std::string content) {
        Entry& e = m_entries.emplace_back();
        e.name = std::move(name);
        e.content = std::move(content);
        return e;
    }
    Entry& AddDirectory(std::string name) {
        Entry& e = Add(std::move(name), {});
        e.directory = true;
        return e;
    }

    // One archive (no volume flags).
    std::string Build() const { return BuildVolumes(0).front(); }

    // A volume set with at most `dataPerVolume` bytes of entry data in each volume
    // (entries split across them); one plain archive when 0.
    std::vector<std::string> BuildVolumes(std::size_t dataPerVolume) const {
        std::vector<std::string> volumes;
        const bool multi = dataPerVolume > 0;
        std::string current = MainHeader(multi, true);
        std::size_t budget = dataPerVolume;
        auto endVolume = [&](bool next) {
            std::string end;
            end.push_back('\x7B');
            Put16(end, 0x4000 | (next ? 0x0001 : 0) | (multi ? 0x0008 : 0));
            Put16(end, multi ? 9 : 7);
            if (multi) Put16(end, static_cast<unsigned>(volumes.size()));
            current += Block(end);
            volumes.push_back(current);
            current = MainHeader(multi, false);
            budget = dataPerVolume;
        };
        for (const Entry& e : m_entries) {
            const std::string packed = Packed(e);
            std::size_t at = 0;
            bool first = true;
            do {
                if (multi && budget == 0 && !packed.empty()) endVolume(true);
                const std::size_t take = multi ? std::min(budget, packed.size() - at) : packed.size();
                const bool last = at + take == packed.size();
                unsigned flags = e.extraFlags | (first ? 0 : 0x0001) | (last ? 0 : 0x0002);
                const std::string part = packed.substr(at, take);
                std::uint32_t crc = last ? Crc32(e.content) : Crc32(part);
                if (e.badCrc && last) crc ^= 0x5A5A5A5A;
                current += FileHeader(e, flags, part.size(), crc) + part;
                at += take;
                if (multi) budget -= take;
                first = false;
            } while (at < packed.size());
        }
        endVolume(false);
        return volumes;
    }

    // Writes the volumes beside `first` (named by the naming style) and returns their paths.
    std::vector<std::string> WriteVolumes(const std::string& first, std::size_t dataPerVolume) const {
        std::vector<std::string> paths;
        const std::vector<std::string> volumes = BuildVolumes(dataPerVolume);
        for (std::size_t i = 0; i < volumes.size(); ++i) {
            paths.push_back(VolumeName(first, i));
            std::ofstream(paths.back(), std::ios::binary).write(volumes[i].data(),
                                                                 static_cast<std::streamsize>(volumes[i].size()));
        }
        return paths;
    }

    // `first` ends with ".part1.rar" for the new style or ".rar" for the old one.
    std::string VolumeName(const std::string& first, std::size_t index) const {
        if (index == 0) return first;
        if (newNaming) {
            const std::size_t at = first.rfind(".part1.rar");
            return first.substr(0, at) + ".part" + std::to_string(index + 1) + ".rar";
        }
        char extension[8];
        std::snprintf(extension, sizeof extension, "%c%02zu", static_cast<char>('r' + (index - 1) / 100),
                      (index - 1) % 100);
        return first.substr(0, first.size() - 3) + extension;
    }

    static constexpr unsigned char kSalt[kRarSaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};

private:
    static std::string Packed(const Entry& e) {
        if (e.password.empty() || e.unpVer < 20) return e.content;
        std::vector<std::uint8_t> plain(e.content.begin(), e.content.end());
        plain.resize((plain.size() + 15) / 16 * 16);
        if (e.unpVer < 29) {
            const std::vector<std::uint8_t> sealed = Rar20Encrypt(e.password, plain);
            return std::string(sealed.begin(), sealed.end());
        }
        const RarAesKey key = DeriveRarAesKey(e.password, kSalt);
        std::string out(plain.size(), '\0');
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, plain.data(),
                          static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(ctx);
        return out;
    }

    std::string MainHeader(bool volume, bool firstVolume) const {
        std::string body;
        body.push_back('\x73');
        Put16(body, (volume ? 0x0001 : 0) | (solid ? 0x0008 : 0) | (volume && newNaming ? 0x0010 : 0) |
                        (volume && firstVolume ? 0x0100 : 0));
        Put16(body, 13);
        body.append(6, '\0');
        return std::string("Rar!\x1A\x07\x00", 7) + Block(body);
    }

    std::string FileHeader(const Entry& e, unsigned flags, std::size_t packSize, std::uint32_t crc) const {
        std::string body;
        body.push_back('\x74');
        if (e.directory) flags |= 0x00E0;
        if (solid && &e != &m_entries.front()) flags |= 0x0010;
        const std::uint64_t unpSize = e.declaredUnpSize ? e.declaredUnpSize : e.content.size();
        const bool large = (unpSize >> 32) != 0;
        const bool salted = !e.password.empty() && e.unpVer >= 29;
        if (large) flags |= 0x0100;
        if (!e.password.empty()) flags |= 0x0004;
        if (salted) flags |= 0x0400;
        Put16(body, 0x8000 | flags);
        Put16(body, static_cast<unsigned>(32 + (large ? 8 : 0) + e.name.size() + (salted ? 8 : 0)));
        Put32(body, static_cast<std::uint32_t>(packSize));
        Put32(body, static_cast<std::uint32_t>(unpSize));
        body.push_back('\x03');  // written on Unix
        Put32(body, e.directory ? 0 : crc);
        Put32(body, 0x5A8E3100);  // a DOS date and time
        body.push_back(static_cast<char>(e.unpVer));
        body.push_back('\x30');  // stored
        Put16(body, static_cast<unsigned>(e.name.size()));
        Put32(body, e.directory ? 0x41ED : 0x81A4);
        if (large) {
            Put32(body, 0);
            Put32(body, static_cast<std::uint32_t>(unpSize >> 32));
        }
        body += e.name;
        if (salted) body.append(reinterpret_cast<const char*>(kSalt), sizeof kSalt);
        return Block(body);
    }

    std::vector<Entry> m_entries;
};

}  // namespace rar_test
