// The archive passwords: the list every reader tries in turn, the index of the
// password offered now, and the password file in its protected form.
//
// Locks: g_passwordLock guards g_passwordList and g_passwordIndex. Every reading
// thread and the password dialog share them; take the lock only for the moment
// of a look-up or change, never across a read or a question to the user.
//
// The protected file is AES-256-GCM over the list text, with a random key of the
// user's: kept in the desktop's Secret Service, or, where none is reachable, in a
// key file of the data folder that only the user may read (mode 0600). A file of
// plain lines is still read as such.
#pragma once

#include "platform/ListText.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

extern std::mutex g_passwordLock;
// In file order.
extern std::vector<std::string> g_passwordList;
// Always inside the list (0 for an empty one); reset to 0 whenever the list is
// reloaded. After a read that succeeded it stays on the password that worked.
extern int g_passwordIndex;
extern std::string g_passwordFilePath;

// Fixes g_passwordFilePath and reads the password file into g_passwordList (its
// protected form or plain lines), resetting g_passwordIndex. A file that cannot
// be read or unprotected gives an empty list (and the notice FileUnreadable).
// May wait for the desktop's keyring.
void LoadPasswordList();

// Start-up: fixes g_passwordFilePath and leaves the reading of the list to its
// first need (CurrentPassword, PasswordCount, GetPasswordList: the first
// encrypted entry), since unprotecting it may wait for the keyring: a locked one
// or a slow bus must not hold up the window. That read runs through the wait
// runner. A LoadPasswordList meanwhile counts as that read.
void DeferPasswordListLoad();

// How work that may wait for the keyring is run. The GUI installs a runner that,
// called on the GUI thread, runs the work on another thread and handles events
// until it ends; elsewhere it runs the work in place. Without a runner the work
// runs in place. Installing an empty function removes the runner.
using PasswordWaitRunner = std::function<void(const std::function<void()>& work)>;
void SetPasswordWaitRunner(PasswordWaitRunner runner);
// Runs `work` through the installed runner.
void RunPasswordWork(const std::function<void()>& work);

// What the user must be told of the password file, once each per handler.
enum class PasswordNotice {
    KeyFileWasReadableByOthers,  // the key file was open to others: now the user's alone
    FileUnreadable,              // the password file cannot be read or unprotected
};
// Called on the thread that found it, with no lock of ours held; `path` names the
// file concerned. Installing a handler (an empty one too) starts the count anew.
using PasswordNoticeHandler = std::function<void(PasswordNotice, const std::string& path)>;
void SetPasswordNoticeHandler(PasswordNoticeHandler handler);

enum class PasswordFileState {
    Missing,     // no password file: nothing to lose
    Read,        // read (protected form or plain lines)
    Unreadable,  // a file that cannot be read or unprotected (damaged, made with
                 // another key, the keyring out of reach): a save would lose it
};
// The passwords of the file at `path` (and, with `lineBytes`, the bytes of the
// lines their passwords do not give back). Unreadable also gives the notice
// FileUnreadable. May wait for the keyring.
PasswordFileState ReadPasswordFileAt(const std::string& path, std::vector<std::string>& passwords,
                                     ListLineBytes* lineBytes = nullptr);

// Writes the passwords, one a line, in the protected form to g_passwordFilePath,
// replacing the file atomically. False when nothing was written (the old file
// stays as it was): also when the file there is Unreadable, unless
// `replaceUnreadable` says the user agreed to lose it. The in-memory list is not
// changed: reload it afterwards. A password read from a line of `lineBytes` is
// written as that line's bytes. May wait for the keyring.
bool SavePasswordList(const std::vector<std::string>& passwords, bool replaceUnreadable = false,
                      ListLineBytes lineBytes = {});

// A copy of the list, for the dialog that edits it.
std::vector<std::string> GetPasswordList();

// The password at g_passwordIndex, or the empty text for an empty list; with
// `index`, also the index it was read at.
std::string CurrentPassword(int* index = nullptr);

// After a password failure: the index moves on by one, back to 0 past the end.
void AdvancePasswordIndex();

// After a failure of the password read at `tried`: the index moves on as
// AdvancePasswordIndex does, unless it no longer stands at `tried` (another
// read's failure has moved it on already). Reads that fail side by side on
// one password thus move on to the next one together instead of each moving
// the index once and skipping passwords that were never tried.
void AdvancePasswordIndexPast(int tried);

// How many passwords the list holds now.
int PasswordCount();

// The bytes an archive may have been made with for a password of the list (UTF-8
// text): its UTF-8 bytes first, then, for a password that is not ASCII, its
// GB18030 bytes, as an archiver on a Chinese system feeds them to the cipher.
// Every reader tries them all within one try before a failure counts.
std::vector<std::string> PasswordByteForms(std::string_view password);

// Where the key of the protected file is kept.
enum class PasswordKeyStore {
    SecretServiceOrKeyFile,  // the Secret Service when reachable, else the key file
    KeyFileOnly,             // never ask the Secret Service (headless runs, tests)
};
void SetPasswordKeyStore(PasswordKeyStore store);

// The protected form of a text and back; exposed for the tests. Unprotect gives
// false for a text that is not in the protected form or does not authenticate.
bool IsProtectedPasswordText(const std::string& fileContent);
bool ProtectPasswordText(const std::string& plain, std::string& fileContent);
bool UnprotectPasswordText(const std::string& fileContent, std::string& plain);
