// What the archive tests share: a data folder and option block of their own,
// archives written byte by byte or made with Debian's zip, and a scripted
// answerer for the password question.
#pragma once

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveQuestion.h"
#include "archive/ListFiles.h"
#include "archive/PasswordList.h"
#include "archive/ZipManager.h"
#include "platform/DataFolder.h"
#include "platform/Mailbox.h"
#include "tests/support/ScratchDataFolder.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_test {

// Waits for a future with a limit. A thread stuck for good (a dead-lock, a
// question that never gives up) ends the test binary with a failure rather
// than hanging it: the future's destructor would wait for that thread too.
template <typename Future>
void FinishOrDie(Future& future, const char* what) {
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << what << " did not finish";
        std::_Exit(1);
    }
}

// Once per process: the data folder in a temporary folder (before anything asks
// for it), the option block bound to an INI file there, the extension lists,
// and the password key kept in the key file (no desktop keyring touched).
inline const std::string& TestDataFolder() {
    static const std::string folder = MakeScratchDataFolder("tomelark-archive");
    return folder;
}

// Clean state for one test: no data files, empty locations, default lists.
inline void ResetArchiveState() {
    const std::string& folder = TestDataFolder();
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        std::filesystem::remove_all(item.path(), error);
    }
    theParaBlock.m_strings.Reset(true);
    g_homePageNames.assign(std::begin(kDefaultHomePageNames), std::end(kDefaultHomePageNames));
    {
        std::lock_guard lock(g_passwordLock);
        g_passwordList.clear();
        g_passwordIndex = 0;
    }
    SetArchiveQueryHandler({});
    SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    platform::ResetThreadCancel();
}

// The listed entries' paths, in the manager's order.
inline std::vector<std::string> EntryPaths(const CZipManager& manager) {
    std::vector<std::string> paths;
    for (const ArchiveEntry& entry : manager.Entries()) paths.push_back(entry.path);
    return paths;
}

// An entry's bytes as text, or "<none>" when it could not be read.
inline std::string TextOf(const std::optional<std::vector<char>>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

inline std::string CurPathInZip() { return theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP); }
inline std::string CurrentPath() { return theParaBlock.m_strings.GetString(PARA_STR_CURRENT_PATH); }

inline void SetPasswords(std::vector<std::string> passwords, int index = 0) {
    std::lock_guard lock(g_passwordLock);
    g_passwordList = std::move(passwords);
    g_passwordIndex = index;
}

inline int PasswordIndex() {
    std::lock_guard lock(g_passwordLock);
    return g_passwordIndex;
}

// A ZIP archive of stored entries, every byte as we choose it: names that no
// archiver on this system would write (a leading backslash, GB18030 without the
// UTF-8 flag, a leading slash).
class StoredZipWriter {
public:
    void Add(std::string name, std::string content) { m_entries.push_back({std::move(name), std::move(content)}); }
    void AddDirectory(std::string name) { m_entries.push_back({std::move(name), {}}); }

    void Write(const std::string& path) const {
        std::string out;
        std::string central;
        for (const Entry& e : m_entries) {
            const std::uint32_t crc =
                crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()));
            const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
            Put32(out, 0x04034b50);
            Put16(out, 10);
            Put16(out, 0);  // no flags: names in the legacy code page
            Put16(out, 0);  // stored
            Put16(out, 0);
            Put16(out, 0x21);
            Put32(out, crc);
            Put32(out, static_cast<std::uint32_t>(e.content.size()));
            Put32(out, static_cast<std::uint32_t>(e.content.size()));
            Put16(out, static_cast<std::uint16_t>(e.name.size()));
            Put16(out, 0);
            out += e.name;
            out += e.content;

            Put32(central, 0x02014b50);
            Put16(central, 20);
            Put16(central, 10);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0x21);
            Put32(central, crc);
            Put32(central, static_cast<std::uint32_t>(e.content.size()));
            Put32(central, static_cast<std::uint32_t>(e.content.size()));
            Put16(central, static_cast<std::uint16_t>(e.name.size()));
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put16(central, 0);
            Put32(central, 0);
            Put32(central, offset);
            central += e.name;
        }
        const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
        out += central;
        Put32(out, 0x06054b50);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, static_cast<std::uint16_t>(m_entries.size()));
        Put16(out, static_cast<std::uint16_t>(m_entries.size()));
        Put32(out, static_cast<std::uint32_t>(central.size()));
        Put32(out, centralOffset);
        Put16(out, 0);
        std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
    }

private:
    struct Entry {
        std::string name;
        std::string content;
    };
    static void Put16(std::string& out, std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    static void Put32(std::string& out, std::uint32_t v) {
        Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
        Put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    std::vector<Entry> m_entries;
};

// Writes the files (relative names, folders made as needed) under `folder` and
// runs Debian's zip there with `options` ("-0", "-9", "-P secret", ...).
inline bool MakeZipWithTool(const std::string& folder, const std::string& archive, const std::string& options,
                            const std::vector<std::pair<std::string, std::string>>& files) {
    std::string names;
    for (const auto& [name, content] : files) {
        const std::filesystem::path file = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(file.parent_path());
        if (!name.empty() && name.back() == '/') {
            std::filesystem::create_directories(file);
        } else {
            std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        }
        names += " '" + name + "'";
    }
    const std::string command = "cd '" + folder + "' && zip -q -X " + options + " '" + archive + "'" + names;
    return std::system(command.c_str()) == 0;
}

// Answers the password question from a script, on the asking thread, and
// records what was asked. An empty script gives up.
class ScriptedAnswerer {
public:
    struct Question {
        int kind;
        int passwordIndex;
        std::string text;
    };

    explicit ScriptedAnswerer(std::deque<int> answers, std::function<void()> onQuestion = {})
        : m_answers(std::move(answers)), m_onQuestion(std::move(onQuestion)) {
        SetArchiveQueryHandler([this](platform::ThreadId asker, int kind, const std::string& text) {
            int answer = 0;
            {
                std::lock_guard lock(m_mutex);
                m_questions.push_back({kind, PasswordIndex(), text});
                if (!m_answers.empty()) {
                    answer = m_answers.front();
                    m_answers.pop_front();
                }
            }
            if (m_onQuestion) m_onQuestion();
            platform::PostThreadMessage(asker, {WM_ARCHIVEQUERY, static_cast<std::uintptr_t>(answer), 0});
        });
    }
    ~ScriptedAnswerer() { SetArchiveQueryHandler({}); }

    std::vector<Question> Questions() const {
        std::lock_guard lock(m_mutex);
        return m_questions;
    }

private:
    mutable std::mutex m_mutex;
    std::deque<int> m_answers;
    std::function<void()> m_onQuestion;
    std::vector<Question> m_questions;
};

}  // namespace archive_test
