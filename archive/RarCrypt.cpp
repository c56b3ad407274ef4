/*
 * Turns a password into a decryptor for two RAR ciphers. For AES, the password becomes UTF-16LE
 * and is hashed with the salt into a key and IV; CRarKeyCache keeps the result, so the long hash
 * need not run again until Clear, and the decryptor is then made from that key. The 2.0 cipher
 * instead shapes its own table and key words from the password's raw bytes. Both decryptors carry
 * state from block to block, so one object serves one stream, fed in order from its start. AES
 * set-up that fails surfaces as std::runtime_error.
 */
#include "archive/RarCrypt.h"

#include "archive/CryptoLibraries.h"
#include "platform/CodePage.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr std::uint32_t kAesHashRounds = 0x40000;
constexpr std::uint32_t kAesIvStep = kAesHashRounds / 16;

// The password as the archiver hashes it: UTF-16LE, at most 127 units.
std::vector<std::uint8_t> Utf16LeOf(std::string_view password) {
    std::string utf8(password);
    if (!platform::IsValidUtf8(utf8)) utf8 = platform::Gb18030ToUtf8(utf8);
    std::vector<std::uint8_t> out;
    auto put = [&out](std::uint32_t unit) {
        out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    // Each turn decodes one character: the lead byte gives the length and the top bits, and each
    // following byte adds six more. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, stored as E9 00.
    for (std::size_t i = 0; i < utf8.size() && out.size() / 2 < kRarMaxPasswordLength;) {
        const auto c = static_cast<std::uint8_t>(utf8[i]);
        std::uint32_t code = c;
        std::size_t length = 1;
        if (c >= 0xF0) {
            code = c & 0x07;
            length = 4;
        } else if (c >= 0xE0) {
            code = c & 0x0F;
            length = 3;
        } else if (c >= 0xC0) {
            code = c & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x10000) {
            // A surrogate pair is never split: with 126 units stored only one is free, so the text
            // ends there. Code 0x1F600 becomes 0xF600 after the subtraction and is stored as the
            // units D83D and DE00.
            if (out.size() / 2 + 2 > kRarMaxPasswordLength) break;
            code -= 0x10000;
            put(0xD800 | (code >> 10));
            put(0xDC00 | (code & 0x3FF));
        } else {
            put(code);
        }
    }
    if (!utf8.empty()) explicit_bzero(utf8.data(), utf8.size());
    return out;
}

// The cipher library's functions; a cipher that cannot be set up without it.
const archive::CryptoCalls& CryptoOrThrow() {
    const archive::CryptoCalls* crypto = archive::Crypto();
    if (!crypto) throw std::runtime_error("AES set-up failed");
    return *crypto;
}

struct DigestContext {
    // Declared before ctx because ctx is created through it: members are initialised in order of
    // declaration.
    const archive::CryptoCalls& crypto = CryptoOrThrow();
    EVP_MD_CTX* ctx = crypto.EVP_MD_CTX_new();
    ~DigestContext() { crypto.EVP_MD_CTX_free(ctx); }
};

class AesCbcDecryptor final : public CRarDecryptor {
public:
    explicit AesCbcDecryptor(const RarAesKey& key) {
        // When a constructor throws, the object's destructor does not run, so the context is freed
        // by hand. The free call accepts null, which covers a context that was never made.
        if (!m_ctx ||
            m_crypto.EVP_DecryptInit_ex(m_ctx, m_crypto.EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data()) != 1) {
            m_crypto.EVP_CIPHER_CTX_free(m_ctx);
            throw std::runtime_error("AES set-up failed");
        }
        // With padding on, OpenSSL would hold back the last block of an update until a final call,
        // and none is made here.
        m_crypto.EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    }
    ~AesCbcDecryptor() override { m_crypto.EVP_CIPHER_CTX_free(m_ctx); }

    void Decrypt(std::uint8_t* data, std::size_t size) override {
        // In place, in pieces that fit an int.
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        // Pieces are 2^20 bytes, a multiple of 16, so the cut never falls inside a block.
        while (size > 0) {
            const std::size_t n = size < kPiece ? size : kPiece;
            int written = 0;
            m_crypto.EVP_DecryptUpdate(m_ctx, data, &written, data, static_cast<int>(n));
            data += n;
            size -= n;
        }
    }

private:
    const archive::CryptoCalls& m_crypto = CryptoOrThrow();
    EVP_CIPHER_CTX* m_ctx = m_crypto.EVP_CIPHER_CTX_new();
};

// ---------------------------------------------------------------------------
// The format 2.0 cipher: a 32-round Feistel network over 16-byte blocks whose
// substitution table and four key words are set up from the password, the key
// words changing with every block.

constexpr std::uint8_t kInitSubstTable20[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,
    232, 1,   177, 233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137,
    255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,  217, 230, 86,  6,
    71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235,
    107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251,
    97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,
    164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,
    207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,
    122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,
    118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108,
    161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225,
    0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84,
};
constexpr int kRounds20 = 32;
constexpr std::uint32_t kInitKey20[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

const std::uint32_t* Crc32Table() {
    // Built on the first call; a function-local static is initialised once even when several
    // threads arrive together. The cipher uses this CRC-32 table to mix bytes, not as a checksum.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table.data();
}

std::uint32_t Rol(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t Get32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

class Rar20Cipher final : public CRarDecryptor {
public:
    explicit Rar20Cipher(std::string_view password) {
        const std::uint32_t* crc = Crc32Table();
        std::memcpy(m_key, kInitKey20, sizeof m_key);
        std::memcpy(m_subst, kInitSubstTable20, sizeof m_subst);
        // The password buffer is NUL-padded: an odd length reads its terminator.
        std::uint8_t psw[kRarMaxPasswordLength + 1 + kRarCipherBlock] = {};
        // The cut at 127 leaves psw[127] zero, which is the partner byte when i reaches 126. The
        // last block then starts at 112 and ends inside the buffer.
        const std::size_t length = password.size() < kRarMaxPasswordLength ? password.size() : kRarMaxPasswordLength;
        std::memcpy(psw, password.data(), length);
        for (int j = 0; j < 256; ++j) {
            for (std::size_t i = 0; i < length; i += 2) {
                unsigned n1 = static_cast<std::uint8_t>(crc[(psw[i] - j) & 0xFF]);
                const unsigned n2 = static_cast<std::uint8_t>(crc[(psw[i + 1] + j) & 0xFF]);
                // Walks n1 up to n2, wrapping at 256, and swaps as it goes, so the table is
                // reordered but keeps the same values. With i = 0, n1 = 254 and n2 = 1 it swaps
                // 254 with 255, 255 with 1, and 0 with 3.
                for (unsigned k = 1; n1 != n2; n1 = (n1 + 1) & 0xFF, ++k) {
                    std::swap(m_subst[n1], m_subst[(n1 + i + k) & 0xFF]);
                }
            }
        }
        // The password reaches the key words only here: the encrypted blocks themselves are thrown
        // away, but UpdateKeys stirs each into m_key. It needs the finished table, so it must
        // follow the shuffle. An empty password skips both steps and keeps the starting values.
        for (std::size_t i = 0; i < length; i += kRarCipherBlock) EncryptBlock(psw + i);
        explicit_bzero(psw, sizeof psw);
    }
    ~Rar20Cipher() override {
        explicit_bzero(m_key, sizeof m_key);
        explicit_bzero(m_subst, sizeof m_subst);
    }

    void Decrypt(std::uint8_t* data, std::size_t size) override {
        for (std::size_t i = 0; i + kRarCipherBlock <= size; i += kRarCipherBlock) DecryptBlock(data + i);
    }

    void EncryptBlock(std::uint8_t* block) {
        std::uint32_t a = Get32(block) ^ m_key[0], b = Get32(block + 4) ^ m_key[1];
        std::uint32_t c = Get32(block + 8) ^ m_key[2], d = Get32(block + 12) ^ m_key[3];
        for (int i = 0; i < kRounds20; ++i) Round(a, b, c, d, i);
        Store(block, a, b, c, d);
        UpdateKeys(block);
    }

private:
    std::uint32_t Subst(std::uint32_t t) const {
        return std::uint32_t{m_subst[t & 0xFF]} | (std::uint32_t{m_subst[(t >> 8) & 0xFF]} << 8) |
               (std::uint32_t{m_subst[(t >> 16) & 0xFF]} << 16) | (std::uint32_t{m_subst[t >> 24]} << 24);
    }
    // Changes a and b by values computed from c and d, then the halves trade places. As c and d
    // pass through intact, the same function undoes a round when given the same key word, and
    // Subst needs no inverse.
    void Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, int i) const {
        const std::uint32_t ta = a ^ Subst((c + Rol(d, 11)) ^ m_key[i & 3]);
        const std::uint32_t tb = b ^ Subst((d ^ Rol(c, 17)) + m_key[i & 3]);
        a = c;
        b = d;
        c = ta;
        d = tb;
    }
    // Writes the halves crosswise, which takes back the last trade. Decryption can therefore load
    // a block in plain order and use the same Round.
    void Store(std::uint8_t* block, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) const {
        Put32(block, c ^ m_key[0]);
        Put32(block + 4, d ^ m_key[1]);
        Put32(block + 8, a ^ m_key[2]);
        Put32(block + 12, b ^ m_key[3]);
    }
    void DecryptBlock(std::uint8_t* block) {
        std::uint8_t in[kRarCipherBlock];
        // The key words must advance by the ciphertext, as they do in EncryptBlock, and Store is
        // about to overwrite it.
        std::memcpy(in, block, sizeof in);
        std::uint32_t a = Get32(block) ^ m_key[0], b = Get32(block + 4) ^ m_key[1];
        std::uint32_t c = Get32(block + 8) ^ m_key[2], d = Get32(block + 12) ^ m_key[3];
        // The last round is undone first, so the key words come in the order 3, 2, 1, 0.
        for (int i = kRounds20 - 1; i >= 0; --i) Round(a, b, c, d, i);
        Store(block, a, b, c, d);
        UpdateKeys(in);
    }
    void UpdateKeys(const std::uint8_t* block) {
        const std::uint32_t* crc = Crc32Table();
        for (int i = 0; i < 16; i += 4) {
            // Word k takes in bytes k, k + 4, k + 8 and k + 12: m_key[1] is changed by bytes 1, 5,
            // 9 and 13.
            for (int k = 0; k < 4; ++k) m_key[k] ^= crc[block[i + k]];
        }
    }

    std::uint32_t m_key[4];
    std::uint8_t m_subst[256];
};

}  // namespace

RarAesKey::~RarAesKey() {
    explicit_bzero(key.data(), key.size());
    explicit_bzero(iv.data(), iv.size());
}

RarAesKey DeriveRarAesKey(std::string_view password, const std::uint8_t* salt) {
    std::vector<std::uint8_t> round = Utf16LeOf(password);
    round.insert(round.end(), salt, salt + kRarSaltSize);
    // The record hashed in each round is password, salt and a 3-byte counter. A two-letter ASCII
    // password gives 4 + 8 + 3 = 15 bytes, with the counter at 12.
    const std::size_t counterAt = round.size();
    round.resize(counterAt + 3);

    RarAesKey out;
    DigestContext sha, copy;
    const archive::CryptoCalls& crypto = sha.crypto;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    crypto.EVP_DigestInit_ex(sha.ctx, crypto.EVP_sha1(), nullptr);
    for (std::uint32_t i = 0; i < kAesHashRounds; ++i) {
        round[counterAt] = static_cast<std::uint8_t>(i);
        round[counterAt + 1] = static_cast<std::uint8_t>(i >> 8);
        round[counterAt + 2] = static_cast<std::uint8_t>(i >> 16);
        crypto.EVP_DigestUpdate(sha.ctx, round.data(), round.size());
        // Finishing a digest ends its context, so a copy of the running hash is finished instead.
        // The samples fall after rounds 0, 16384, 32768 and so on, 16 in all: round 16384 gives
        // iv[1], from the last of SHA-1's 20 bytes.
        if (i % kAesIvStep == 0) {
            crypto.EVP_MD_CTX_copy_ex(copy.ctx, sha.ctx);
            crypto.EVP_DigestFinal_ex(copy.ctx, digest, &digestSize);
            out.iv[i / kAesIvStep] = digest[19];
        }
    }
    crypto.EVP_DigestFinal_ex(sha.ctx, digest, &digestSize);
    // The key is the digest's first four words, each taken low byte first.
    for (int w = 0; w < 4; ++w) {
        // key[0] to key[3] are digest[3], digest[2], digest[1] and digest[0].
        for (int b = 0; b < 4; ++b) out.key[w * 4 + b] = digest[w * 4 + 3 - b];
    }
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(round.data(), round.size());
    return out;
}

// The returned reference outlasts later additions, because each item has its own allocation and
// the vector moves only pointers. Clear ends it.
const RarAesKey& CRarKeyCache::Get(std::string_view password, const std::uint8_t* salt) {
    for (const auto& item : m_items) {
        if (item->password == password && std::memcmp(item->salt.data(), salt, kRarSaltSize) == 0) return item->key;
    }
    auto item = std::make_unique<Item>();
    item->password.assign(password);
    std::memcpy(item->salt.data(), salt, kRarSaltSize);
    // The item joins the list only after this succeeds, so an exception leaves no entry without
    // its key.
    item->key = DeriveRarAesKey(password, salt);
    m_items.push_back(std::move(item));
    return m_items.back()->key;
}

void CRarKeyCache::Clear() {
    for (auto& item : m_items) {
        // The password text is wiped by hand; the key and IV are wiped by RarAesKey's destructor
        // when the items go.
        if (!item->password.empty()) explicit_bzero(item->password.data(), item->password.size());
    }
    m_items.clear();
}

std::unique_ptr<CRarDecryptor> MakeRarAesDecryptor(const RarAesKey& key) {
    return std::make_unique<AesCbcDecryptor>(key);
}

std::unique_ptr<CRarDecryptor> MakeRar20Decryptor(std::string_view password) {
    return std::make_unique<Rar20Cipher>(password);
}

std::vector<std::uint8_t> Rar20Encrypt(std::string_view password, std::vector<std::uint8_t> plain) {
    Rar20Cipher cipher(password);
    // Rounds up to whole blocks with zero bytes: 17 bytes become 32, 16 stay 16, and an empty
    // input stays empty.
    plain.resize((plain.size() + kRarCipherBlock - 1) / kRarCipherBlock * kRarCipherBlock);
    for (std::size_t i = 0; i < plain.size(); i += kRarCipherBlock) cipher.EncryptBlock(plain.data() + i);
    return plain;
}
