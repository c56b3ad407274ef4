/*
 * Opens libcrypto and libsecret at run time and hands out tables of their function pointers. Each
 * accessor runs a lambda as the initializer of a static, so the first caller does the loading,
 * threads that arrive meanwhile wait for it, and later calls just return the stored pointer. The
 * outcome is final either way: a null result is kept for the life of the process and the load is
 * not tried again.
 */
#include "archive/CryptoLibraries.h"

#include "platform/LazyLibrary.h"

namespace archive {

const CryptoCalls* Crypto() {
    static const CryptoCalls* const calls = [] {
        // Static, because the pointer handed out still refers to the table after the lambda has
        // returned.
        static platform::LazyLibrary library{"libcrypto.so.3"};
        static CryptoCalls table{};
        // The chain stops at the first name that cannot be filled, which may leave the table
        // partly filled. It is then withheld as a whole, so a caller with a non-null table need
        // not check single members.
        const bool ok = library.Fill(table.RAND_bytes, "RAND_bytes") &&
                        library.Fill(table.EVP_CIPHER_CTX_new, "EVP_CIPHER_CTX_new") &&
                        library.Fill(table.EVP_CIPHER_CTX_free, "EVP_CIPHER_CTX_free") &&
                        library.Fill(table.EVP_CIPHER_CTX_ctrl, "EVP_CIPHER_CTX_ctrl") &&
                        library.Fill(table.EVP_CIPHER_CTX_set_padding, "EVP_CIPHER_CTX_set_padding") &&
                        library.Fill(table.EVP_aes_256_gcm, "EVP_aes_256_gcm") &&
                        library.Fill(table.EVP_aes_128_cbc, "EVP_aes_128_cbc") &&
                        library.Fill(table.EVP_EncryptInit_ex, "EVP_EncryptInit_ex") &&
                        library.Fill(table.EVP_EncryptUpdate, "EVP_EncryptUpdate") &&
                        library.Fill(table.EVP_EncryptFinal_ex, "EVP_EncryptFinal_ex") &&
                        library.Fill(table.EVP_DecryptInit_ex, "EVP_DecryptInit_ex") &&
                        library.Fill(table.EVP_DecryptUpdate, "EVP_DecryptUpdate") &&
                        library.Fill(table.EVP_DecryptFinal_ex, "EVP_DecryptFinal_ex") &&
                        library.Fill(table.EVP_sha1, "EVP_sha1") &&
                        library.Fill(table.EVP_MD_CTX_new, "EVP_MD_CTX_new") &&
                        library.Fill(table.EVP_MD_CTX_free, "EVP_MD_CTX_free") &&
                        library.Fill(table.EVP_MD_CTX_copy_ex, "EVP_MD_CTX_copy_ex") &&
                        library.Fill(table.EVP_DigestInit_ex, "EVP_DigestInit_ex") &&
                        library.Fill(table.EVP_DigestUpdate, "EVP_DigestUpdate") &&
                        library.Fill(table.EVP_DigestFinal_ex, "EVP_DigestFinal_ex");
        return ok ? &table : nullptr;
    }();
    return calls;
}

const SecretServiceCalls* SecretService() {
    static const SecretServiceCalls* const calls = [] {
        static platform::LazyLibrary library{"libsecret-1.so.0"};
        static SecretServiceCalls table{};
        // g_error_free comes from GLib, which libsecret is linked against.
        const bool ok = library.Fill(table.secret_password_lookup_sync, "secret_password_lookup_sync") &&
                        library.Fill(table.secret_password_store_sync, "secret_password_store_sync") &&
                        library.Fill(table.secret_password_free, "secret_password_free") &&
                        library.Fill(table.g_error_free, "g_error_free");
        return ok ? &table : nullptr;
    }();
    return calls;
}

}  // namespace archive
