// The two ciphers of RAR archives up to format 4.x that we read: AES-128 in CBC
// mode with the format 3.x key derivation (file data and encrypted headers), and
// the format 2.0 block cipher. The 1.5-era cipher is not read.
//
// Key material is wiped when the objects that hold it go away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kRarSaltSize = 8;
inline constexpr std::size_t kRarCipherBlock = 16;
// Passwords longer than this (in UTF-16 units for AES, bytes for the 2.0 cipher)
// are cut, as the archiver cuts them when it encrypts.
inline constexpr std::size_t kRarMaxPasswordLength = 127;

struct RarAesKey {
    std::array<std::uint8_t, 16> key{};
    std::array<std::uint8_t, 16> iv{};
    ~RarAesKey();
};

// The AES key and IV for a password (UTF-8, or GB18030 bytes) and an 8-byte salt.
// The derivation is slow on purpose (2^18 rounds of SHA-1); keep the result.
RarAesKey DeriveRarAesKey(std::string_view password, const std::uint8_t* salt);

// Derived keys of one open archive, per password and salt: every encrypted header
// of an archive usually shares one salt, and a solid archive's entries share the
// password. Wiped when cleared or destroyed.
class CRarKeyCache {
public:
    ~CRarKeyCache() { Clear(); }
    const RarAesKey& Get(std::string_view password, const std::uint8_t* salt);
    void Clear();

private:
    struct Item {
        std::string password;
        std::array<std::uint8_t, kRarSaltSize> salt{};
        RarAesKey key;
    };
    std::vector<std::unique_ptr<Item>> m_items;
};

// Decrypts a stream in whole 16-byte blocks; the caller keeps the block
// alignment (packed sizes of encrypted entries are multiples of 16).
class CRarDecryptor {
public:
    virtual ~CRarDecryptor() = default;
    // `size` must be a multiple of 16.
    virtual void Decrypt(std::uint8_t* data, std::size_t size) = 0;
};

std::unique_ptr<CRarDecryptor> MakeRarAesDecryptor(const RarAesKey& key);
// The 2.0 cipher keyed by the password's bytes.
std::unique_ptr<CRarDecryptor> MakeRar20Decryptor(std::string_view password);
// The 2.0 cipher's encryption, for tests that build encrypted archives.
std::vector<std::uint8_t> Rar20Encrypt(std::string_view password, std::vector<std::uint8_t> plain);
