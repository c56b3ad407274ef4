/*
 * Checks that shared libraries are opened at run time from a list of names, and that functions
 * found this way really work. A missing library or function gives null or false, and the crypto
 * table is tried by hashing a known text through its pointers.
 */
#include "archive/CryptoLibraries.h"
#include "platform/LazyLibrary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <dlfcn.h>

#include <cstring>

TEST(LazyLibrary, OpensOnTheFirstAskAndFindsWhatTheLibraryHolds) {
    platform::LazyLibrary missing{"libtomelark-none.so.1", "libtomelark-none.so"};
    EXPECT_FALSE(missing.Available());
    EXPECT_EQ(missing.Function("zlibVersion"), nullptr);

    // The later name is tried when the first is missing.
    platform::LazyLibrary zlib{"libtomelark-none.so.1", "libz.so.1"};
    using Version = const char* (*)();
    Version version = nullptr;
    // Fill reports success and sets the pointer together; a failed lookup sets it back to null, so
    // the address found here does not outlast the failed call below.
    EXPECT_TRUE(zlib.Fill(version, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), zlibVersion());
    EXPECT_FALSE(zlib.Fill(version, "no_such_function_in_zlib"));
    EXPECT_EQ(version, nullptr);
}

TEST(CryptoLibraries, EveryFunctionIsFoundAndTheCipherWorks) {
    const archive::CryptoCalls* crypto = archive::Crypto();
    ASSERT_NE(crypto, nullptr);
    EXPECT_EQ(crypto, archive::Crypto());
    // SHA-1 of "abc", through the library as the RAR key derivation calls it.
    EVP_MD_CTX* ctx = crypto->EVP_MD_CTX_new();
    ASSERT_NE(ctx, nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The calls return 1 on success, and the context must be set up, fed and finished in this
    // order.
    ASSERT_EQ(crypto->EVP_DigestInit_ex(ctx, crypto->EVP_sha1(), nullptr), 1);
    ASSERT_EQ(crypto->EVP_DigestUpdate(ctx, "abc", 3), 1);
    ASSERT_EQ(crypto->EVP_DigestFinal_ex(ctx, digest, &size), 1);
    crypto->EVP_MD_CTX_free(ctx);
    const unsigned char expected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                      0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    ASSERT_EQ(size, sizeof expected);
    EXPECT_EQ(std::memcmp(digest, expected, size), 0);

    EXPECT_NE(archive::SecretService(), nullptr);
}
