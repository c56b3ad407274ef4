/*
 * Keeps the archive passwords in memory and stores them in a file encrypted with AES-256-GCM,
 * whose key lives in the secret service or in a key file. A load goes from file bytes through
 * decryption and line splitting into g_passwordList; a save joins the lines, encrypts them and
 * replaces the file, leaving the list in memory as it was. Reading can be deferred: the getters
 * then trigger it on first need, through a runner that may be installed. Separate locks cover the
 * list with its index, the load progress and the hooks, and file reads, key ring calls and notices
 * run outside them.
 */
#include "archive/PasswordList.h"

#include "archive/CryptoLibraries.h"
#include "archive/ListFiles.h"
#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/DataFolder.h"
#include "platform/PercentDecode.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::mutex g_passwordLock;
std::vector<std::string> g_passwordList;
int g_passwordIndex = 0;
std::string g_passwordFilePath;

namespace {

// File layout: magic (8) | key store (1) | nonce (12) | ciphertext | tag (16).
// The magic and the key-store byte are authenticated with the text.
constexpr char kMagic[8] = {'T', 'M', 'L', 'K', 'P', 'W', 'D', '\x01'};
// The magic and the key-store byte, 9 bytes. An empty password text thus gives a file of 9 + 12 +
// 16 = 37 bytes, the smallest that UnprotectPasswordText accepts.
constexpr std::size_t kHeaderSize = sizeof kMagic + 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// These values are written into the file, so they must stay as they are for existing files to
// open.
constexpr unsigned char kKeyInSecretService = 1;
constexpr unsigned char kKeyInKeyFile = 2;
// Larger password files are not ours.
constexpr std::size_t kMaxPasswordFileSize = 16u << 20;

constexpr const char kKeyFileExtension[] = ".pwk";
constexpr const char kSecretLabel[] = "Tomelark password file key";
constexpr const char kSecretAttribute[] = "purpose";
constexpr const char kSecretAttributeValue[] = "password-file";

std::atomic<PasswordKeyStore> g_keyStore{PasswordKeyStore::SecretServiceOrKeyFile};

// The read left to the first need: g_loadLock guards g_loadPending and g_loading;
// g_loadDone tells those who wait that a read in progress ended.
std::mutex g_loadLock;
std::condition_variable g_loadDone;
// Cleared by LoadPasswordList once the list is in place, so a thread that finds it false can use
// the list at once.
bool g_loadPending = false;
bool g_loading = false;

// g_hookLock guards the runner, the notice handler and what it was told.
std::mutex g_hookLock;
PasswordWaitRunner g_waitRunner;
PasswordNoticeHandler g_noticeHandler;
// Indexed by the notice's enum value: a further notice needs a larger array.
bool g_told[2] = {};

// Gives each kind of notice at most once to an installed handler. Without a handler the flag stays
// clear, so a later occurrence can still be told.
void Notify(PasswordNotice notice, const std::string& path) {
    PasswordNoticeHandler handler;
    {
        std::lock_guard lock(g_hookLock);
        bool& told = g_told[static_cast<int>(notice)];
        if (!g_noticeHandler || told) return;
        told = true;
        // Copied here and called after the lock is released, so that a handler may call
        // SetPasswordNoticeHandler or RunPasswordWork without deadlocking on g_hookLock.
        handler = g_noticeHandler;
    }
    handler(notice, path);
}

// Wipes the key when it goes out of scope.
struct Key {
    unsigned char bytes[kKeySize] = {};
    // A plain memset could be dropped by the compiler, as the object is about to die.
    ~Key() { explicit_bzero(bytes, sizeof bytes); }
};

struct SecureString {
    std::string text;
    ~SecureString() {
        if (!text.empty()) explicit_bzero(text.data(), text.size());
    }
};

// Lookup and store share this schema and attribute; changing the name or the attribute would leave
// keys already stored unfound.
const SecretSchema* KeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.tomelark.PasswordFileKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kSecretAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        // The null name ends the attribute list.
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::string ToHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 15]);
    }
    return hex;
}

// Needs exactly two digits per byte, 64 for a key. A bad digit gives false with the bytes before
// it already written, so the output counts only on true.
bool FromHex(std::string_view hex, unsigned char* bytes, std::size_t size) {
    if (hex.size() != size * 2) return false;
    for (std::size_t i = 0; i < size; ++i) {
        const int high = platform::HexDigitValue(hex[2 * i]);
        const int low = platform::HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

// Missing lets KeyForWriting put a new key into the ring; Unreachable sends it to the key file,
// since a key that cannot be seen now may exist.
enum class KeyLookup { Found, Missing, Unreachable };

KeyLookup LookUpSecretServiceKey(Key& key) {
    const archive::SecretServiceCalls* ring = archive::SecretService();
    if (!ring) return KeyLookup::Unreachable;
    GError* error = nullptr;
    // A null secret has two meanings: with error set the ring could not be asked, without it there
    // is no entry. The error is therefore tested first.
    gchar* secret = ring->secret_password_lookup_sync(KeySchema(), nullptr, &error, kSecretAttribute,
                                                      kSecretAttributeValue, nullptr);
    if (error) {
        ring->g_error_free(error);
        return KeyLookup::Unreachable;
    }
    if (!secret) return KeyLookup::Missing;
    const bool ok = FromHex(secret, key.bytes, kKeySize);
    ring->secret_password_free(secret);
    // A value of another form under our attribute is not a key we wrote; treat
    // it as absent so that a new one replaces it.
    return ok ? KeyLookup::Found : KeyLookup::Missing;
}

// The key goes in as hex because the call takes a null-terminated string and raw key bytes may
// contain zeros.
bool StoreSecretServiceKey(const Key& key) {
    const archive::SecretServiceCalls* ring = archive::SecretService();
    if (!ring) return false;
    SecureString hex{ToHex(key.bytes, kKeySize)};
    GError* error = nullptr;
    const gboolean stored =
        ring->secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, kSecretLabel,
                                         hex.text.c_str(), nullptr, &error, kSecretAttribute,
                                         kSecretAttributeValue, nullptr);
    if (error) {
        ring->g_error_free(error);
        return false;
    }
    return stored;
}

std::string KeyFilePath() { return platform::DataFilePath(kKeyFileExtension); }

bool ReadKeyFile(Key& key) {
    const std::string path = KeyFilePath();
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from hanging on a FIFO, which the regular-file check then rejects.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size == static_cast<off_t>(kKeySize);
    // Whoever could read the key could read the passwords: the file is the user's
    // alone from now on, and the user hears that it was not.
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0) {
        Notify(PasswordNotice::KeyFileWasReadableByOthers, path);
    }
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so the loop goes on from done. End of file
    // before 32 bytes, as when the file shrank after fstat, ends in the last branch and fails.
    while (ok && done < kKeySize) {
        const ssize_t n = ::read(fd, key.bytes + done, kKeySize - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

// Repeats because write may take only a part: of 100 bytes with 60 written, p moves on by 60 and
// 40 remain.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `content` to a new file beside `path` (mode 0600) and hands it back by
// name, or an empty name on failure.
std::string WriteTemporaryBeside(const std::string& path, const void* content, std::size_t size) {
    // mkostemp fills in the template in place, so temp holds the real name afterwards.
    std::string temp = platform::TemporaryTemplateFor(path);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return {};
    // The content is synced before the name is handed back, so CreateKeyFile never links a key
    // that has not been flushed.
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, content, size) &&
                    ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

// Bytes from the cipher library's random source; false when it has none.
bool RandomBytes(unsigned char* bytes, int count) {
    const archive::CryptoCalls* crypto = archive::Crypto();
    return crypto && crypto->RAND_bytes(bytes, count) == 1;
}

// A fresh key file appears whole or not at all; when another process made one
// first, its key is the one to use.
bool CreateKeyFile(Key& key) {
    if (!RandomBytes(key.bytes, kKeySize)) return false;
    const std::string path = KeyFilePath();
    const std::string temp = WriteTemporaryBeside(path, key.bytes, kKeySize);
    if (temp.empty()) return false;
    // Unlike rename, link fails with EEXIST instead of replacing the target, so an existing key
    // file is left alone.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    // Saved now because unlink may change errno.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked) return true;
    return linkError == EEXIST && ReadKeyFile(key);
}

// The key for a new file, and where it lives.
bool KeyForWriting(Key& key, unsigned char& store) {
    // A key in the ring is used, a missing one is created there, and a failure falls through to
    // the key file. The store byte names the place that really gave the key, since KeyForReading
    // looks only there.
    if (g_keyStore.load() == PasswordKeyStore::SecretServiceOrKeyFile) {
        switch (LookUpSecretServiceKey(key)) {
            case KeyLookup::Found:
                store = kKeyInSecretService;
                return true;
            case KeyLookup::Missing:
                if (RandomBytes(key.bytes, kKeySize) && StoreSecretServiceKey(key)) {
                    store = kKeyInSecretService;
                    return true;
                }
                // This random key could not be stored, so nothing may be encrypted with it; the
                // key-file path below overwrites it.
                break;
            case KeyLookup::Unreachable:
                break;
        }
    }
    store = kKeyInKeyFile;
    return ReadKeyFile(key) || CreateKeyFile(key);
}

// Unlike KeyForWriting it creates nothing, as a new key could not open an existing file. An
// unknown store byte fails, and so does a file keyed in the ring while the setting excludes the
// ring.
bool KeyForReading(unsigned char store, Key& key) {
    if (store == kKeyInKeyFile) return ReadKeyFile(key);
    if (store == kKeyInSecretService) {
        return g_keyStore.load() == PasswordKeyStore::SecretServiceOrKeyFile &&
               LookUpSecretServiceKey(key) == KeyLookup::Found;
    }
    return false;
}

enum class FileRead { Missing, Ok, Failed };

// Something that is not a regular file counts as no file: there is nothing of ours
// to lose, and a save fails on it anyway.
FileRead ReadWholeFile(const std::string& path, std::string& content) {
    content.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Both errors mean that no such file exists. Others, such as EACCES, leave open whether there
    // is content to lose, and count as Failed.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return FileRead::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileRead::Missing;
    }
    char buffer[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
            // Checked per chunk rather than from st_size, so a file that grows during the read is
            // held to the limit too.
            if (content.size() > kMaxPasswordFileSize) {
                ok = false;
                break;
            }
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok ? FileRead::Ok : FileRead::Failed;
}

// clear alone would leave the characters in freed memory.
void Wipe(std::vector<std::string>& passwords) {
    for (std::string& password : passwords) explicit_bzero(password.data(), password.size());
    passwords.clear();
}

void Wipe(ListLineBytes& lineBytes) {
    for (auto& line : lineBytes) explicit_bzero(line.second.data(), line.second.size());
    lineBytes.clear();
}

// Runs a deferred load once however many threads ask: the first reads, those that come meanwhile
// wait. Call it without g_passwordLock or g_loadLock held, since LoadPasswordList takes both.
void EnsurePasswordListLoaded() {
    {
        std::unique_lock lock(g_loadLock);
        if (!g_loadPending) return;
        if (g_loading) {
            // Another thread reads it now: wait for that read, the way this thread may wait.
            lock.unlock();
            // The lock is released above and taken anew inside the work, because a runner is free
            // to use another thread and a mutex must be unlocked by the thread that locked it.
            RunPasswordWork([] {
                std::unique_lock waiting(g_loadLock);
                // The predicate also covers a read that ended between the unlock and this wait.
                g_loadDone.wait(waiting, [] { return !g_loading; });
            });
            return;
        }
        // Set under the same lock as the test above, so two threads cannot both become the reader.
        g_loading = true;
    }
    RunPasswordWork([] { LoadPasswordList(); });
    std::lock_guard lock(g_loadLock);
    g_loading = false;
    g_loadDone.notify_all();
}

// After the swap the parameter holds the former list, which is wiped before it is freed. The index
// restarts because an old position means nothing in the new list.
void ReplaceList(std::vector<std::string> passwords) {
    std::lock_guard lock(g_passwordLock);
    g_passwordList.swap(passwords);
    g_passwordIndex = 0;
    Wipe(passwords);
}

}  // namespace

// The given bytes come first, then the GB18030 form if the conversion succeeds and differs. An
// ASCII password is the same in both and yields one form, so it is not tried twice.
std::vector<std::string> PasswordByteForms(std::string_view password) {
    std::vector<std::string> forms{std::string(password)};
    if (std::optional<std::string> legacy = platform::Utf8ToGb18030(password);
        legacy && *legacy != password)
        forms.push_back(std::move(*legacy));
    return forms;
}

void SetPasswordKeyStore(PasswordKeyStore store) { g_keyStore.store(store); }

// Only the first 8 bytes decide; shorter content counts as a plain list. UnprotectPasswordText
// checks the length and the tag.
bool IsProtectedPasswordText(const std::string& fileContent) {
    return fileContent.size() >= sizeof kMagic &&
           std::memcmp(fileContent.data(), kMagic, sizeof kMagic) == 0;
}

bool ProtectPasswordText(const std::string& plain, std::string& fileContent) {
    Key key;
    unsigned char store = 0;
    if (!KeyForWriting(key, store)) return false;

    // Allocated at its final size so that each part is written in place. GCM does not lengthen the
    // text: 100 bytes give 9 + 12 + 100 + 16 = 137.
    std::string out(kHeaderSize + kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(bytes, kMagic, sizeof kMagic);
    bytes[sizeof kMagic] = store;
    unsigned char* nonce = bytes + kHeaderSize;
    unsigned char* cipher = nonce + kNonceSize;
    unsigned char* tag = cipher + plain.size();
    const archive::CryptoCalls* crypto = archive::Crypto();
    // The key is reused from save to save, so each save needs a fresh nonce: repeating one under
    // the same key breaks GCM's secrecy and authentication.
    if (!crypto || crypto->RAND_bytes(nonce, kNonceSize) != 1) return false;

    EVP_CIPHER_CTX* ctx = crypto->EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int length = 0;
    // The order is fixed: cipher, nonce length, then key and nonce. The update with a null output
    // feeds the header in as authenticated data and must come before the text.
    bool ok = crypto->EVP_EncryptInit_ex(ctx, crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              crypto->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              crypto->EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
              crypto->EVP_EncryptUpdate(ctx, nullptr, &length, bytes, kHeaderSize) == 1;
    if (ok && !plain.empty()) {
        ok = crypto->EVP_EncryptUpdate(ctx, cipher, &length,
                               reinterpret_cast<const unsigned char*>(plain.data()),
                               static_cast<int>(plain.size())) == 1;
    }
    // The tag can be fetched only after the final call, which adds no bytes in GCM mode.
    ok = ok && crypto->EVP_EncryptFinal_ex(ctx, cipher + plain.size(), &length) == 1 &&
         crypto->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    crypto->EVP_CIPHER_CTX_free(ctx);
    if (ok) fileContent.swap(out);
    return ok;
}

// False does not tell a missing key from a wrong one or from altered content; plain is then
// unchanged.
bool UnprotectPasswordText(const std::string& fileContent, std::string& plain) {
    if (!IsProtectedPasswordText(fileContent) ||
        fileContent.size() < kHeaderSize + kNonceSize + kTagSize) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(fileContent.data());
    Key key;
    if (!KeyForReading(bytes[sizeof kMagic], key)) return false;

    const unsigned char* nonce = bytes + kHeaderSize;
    const unsigned char* cipher = nonce + kNonceSize;
    // Cannot wrap, as the check above ensures at least 37 bytes; a file of 137 gives 100.
    const std::size_t cipherSize = fileContent.size() - kHeaderSize - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    std::memcpy(tag, cipher + cipherSize, kTagSize);

    SecureString out{std::string(cipherSize, '\0')};
    auto* outBytes = reinterpret_cast<unsigned char*>(out.text.data());
    const archive::CryptoCalls* crypto = archive::Crypto();
    if (!crypto) return false;
    EVP_CIPHER_CTX* ctx = crypto->EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int length = 0;
    bool ok = crypto->EVP_DecryptInit_ex(ctx, crypto->EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              crypto->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
              crypto->EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.bytes, nonce) == 1 &&
              crypto->EVP_DecryptUpdate(ctx, nullptr, &length, bytes, kHeaderSize) == 1;
    if (ok && cipherSize > 0) {
        ok = crypto->EVP_DecryptUpdate(ctx, outBytes, &length, cipher, static_cast<int>(cipherSize)) == 1;
    }
    // Nothing of the text counts until the tag is checked.
    ok = ok && crypto->EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
         crypto->EVP_DecryptFinal_ex(ctx, outBytes + cipherSize, &length) == 1;
    crypto->EVP_CIPHER_CTX_free(ctx);
    // The caller's former text moves into out and is wiped with it.
    if (ok) plain.swap(out.text);
    return ok;
}

// Accepts a plain list as well as a protected one. Both outputs are wiped first, so they are empty
// on Missing and Unreadable.
PasswordFileState ReadPasswordFileAt(const std::string& path, std::vector<std::string>& passwords,
                                     ListLineBytes* lineBytes) {
    Wipe(passwords);
    if (lineBytes) Wipe(*lineBytes);
    SecureString content;
    switch (ReadWholeFile(path, content.text)) {
        case FileRead::Missing:
            return PasswordFileState::Missing;
        case FileRead::Failed:
            Notify(PasswordNotice::FileUnreadable, path);
            return PasswordFileState::Unreadable;
        case FileRead::Ok:
            break;
    }
    if (!IsProtectedPasswordText(content.text)) {
        passwords = SplitListText(content.text, lineBytes);
        return PasswordFileState::Read;
    }
    SecureString plain;
    if (!UnprotectPasswordText(content.text, plain.text)) {
        Notify(PasswordNotice::FileUnreadable, path);
        return PasswordFileState::Unreadable;
    }
    passwords = SplitListText(plain.text, lineBytes);
    return PasswordFileState::Read;
}

// Reads with no lock held, puts the list in place and only then clears g_loadPending; the other
// order would let a getter skip the load and see the old list. An unreadable file also ends the
// pending state, with an empty list.
void LoadPasswordList() {
    g_passwordFilePath = platform::DataFilePath(".pwd");
    std::vector<std::string> passwords;
    ReadPasswordFileAt(g_passwordFilePath, passwords);
    ReplaceList(std::move(passwords));
    std::lock_guard lock(g_loadLock);
    g_loadPending = false;
}

void DeferPasswordListLoad() {
    g_passwordFilePath = platform::DataFilePath(".pwd");
    std::lock_guard lock(g_loadLock);
    g_loadPending = true;
}

void SetPasswordWaitRunner(PasswordWaitRunner runner) {
    std::lock_guard lock(g_hookLock);
    g_waitRunner = std::move(runner);
}

// The runner is called outside g_hookLock, as the work may itself send notices. It must not return
// before the work is done: EnsurePasswordListLoaded clears g_loading right after it.
void RunPasswordWork(const std::function<void()>& work) {
    PasswordWaitRunner runner;
    {
        std::lock_guard lock(g_hookLock);
        runner = g_waitRunner;
    }
    if (runner) {
        runner(work);
    } else {
        work();
    }
}

void SetPasswordNoticeHandler(PasswordNoticeHandler handler) {
    std::lock_guard lock(g_hookLock);
    g_noticeHandler = std::move(handler);
    // A new handler has been told nothing yet.
    for (bool& told : g_told) told = false;
}

// Writes only the file: g_passwordList and its index stay as they are until the next load. The
// line bytes come by value, so they can be wiped here.
bool SavePasswordList(const std::vector<std::string>& passwords, bool replaceUnreadable, ListLineBytes lineBytes) {
    if (g_passwordFilePath.empty()) g_passwordFilePath = platform::DataFilePath(".pwd");
    if (!replaceUnreadable) {
        // What the file holds may still be recovered (the keyring back, the right key
        // file restored): it is replaced only when the user agreed to lose it.
        std::vector<std::string> old;
        const PasswordFileState state = ReadPasswordFileAt(g_passwordFilePath, old);
        Wipe(old);
        if (state == PasswordFileState::Unreadable) return false;
    }
    SecureString plain;
    // The last line ends in CR LF too. An empty list gives an empty text, which is still encrypted
    // and saved.
    for (const std::string& password : passwords) {
        const SecureString line{ListLineFor(password, lineBytes)};
        plain.text += line.text;
        plain.text += "\r\n";
    }
    Wipe(lineBytes);
    std::string content;
    if (!ProtectPasswordText(plain.text, content)) return false;
    return platform::WriteFileAtomically(g_passwordFilePath, content);
}

// Returns a copy, which the caller can walk without the lock while the list is replaced.
std::vector<std::string> GetPasswordList() {
    EnsurePasswordListLoaded();
    std::lock_guard lock(g_passwordLock);
    return g_passwordList;
}

// The index and the password are read under one lock, so they belong together and the index can go
// to AdvancePasswordIndexPast. An empty list gives an empty string.
std::string CurrentPassword(int* index) {
    EnsurePasswordListLoaded();
    std::lock_guard lock(g_passwordLock);
    if (index) *index = g_passwordIndex;
    if (g_passwordIndex < 0 || g_passwordIndex >= static_cast<int>(g_passwordList.size())) {
        return {};
    }
    return g_passwordList[static_cast<std::size_t>(g_passwordIndex)];
}

// Three entries give 0, 1, 2, 0; in an empty list 1 >= 0 brings the index back to 0.
void AdvancePasswordIndex() {
    std::lock_guard lock(g_passwordLock);
    ++g_passwordIndex;
    if (g_passwordIndex >= static_cast<int>(g_passwordList.size())) g_passwordIndex = 0;
}

// If two threads both fail with entry 1, the first moves the index to 2 and the second finds 2
// instead of 1 and leaves it, so entry 2 is not skipped.
void AdvancePasswordIndexPast(int tried) {
    std::lock_guard lock(g_passwordLock);
    if (g_passwordIndex != tried) return;
    ++g_passwordIndex;
    if (g_passwordIndex >= static_cast<int>(g_passwordList.size())) g_passwordIndex = 0;
}

// Zero stands alike for an empty, a missing and an unreadable file.
int PasswordCount() {
    EnsurePasswordListLoaded();
    std::lock_guard lock(g_passwordLock);
    return static_cast<int>(g_passwordList.size());
}
