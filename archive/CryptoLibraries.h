// The cipher library's and the key ring's functions that the password file and
// encrypted RAR books call. Both libraries are opened the first time such a
// book or the protected password file needs them, so that the many starts that
// open neither do not pay for loading them and what they pull in.
#pragma once

#include <glib.h>
#include <libsecret/secret.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace archive {

// Each member is the library's function of the same name.
struct CryptoCalls {
    decltype(&::RAND_bytes) RAND_bytes;
    decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
    decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
    decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
    decltype(&::EVP_CIPHER_CTX_set_padding) EVP_CIPHER_CTX_set_padding;
    decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
    decltype(&::EVP_aes_128_cbc) EVP_aes_128_cbc;
    decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
    decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
    decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
    decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
    decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
    decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
    decltype(&::EVP_sha1) EVP_sha1;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
    decltype(&::EVP_MD_CTX_copy_ex) EVP_MD_CTX_copy_ex;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
};

// libcrypto's functions, or null when it cannot be loaded (a cipher that
// cannot be set up: what needs it fails as when the library refuses).
const CryptoCalls* Crypto();

struct SecretServiceCalls {
    decltype(&::secret_password_lookup_sync) secret_password_lookup_sync;
    decltype(&::secret_password_store_sync) secret_password_store_sync;
    decltype(&::secret_password_free) secret_password_free;
    decltype(&::g_error_free) g_error_free;
};

// The key ring's functions, or null when libsecret cannot be loaded (the key
// ring is then out of reach, as when its service does not answer).
const SecretServiceCalls* SecretService();

}  // namespace archive
