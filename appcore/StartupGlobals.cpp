/*
 * Defines the program-wide settings and the functions that fill them. InitGlobalSettings sets the
 * INI path, binds theParaBlock to it and publishes the server port with its base address. It does
 * not load the options; a Load should come after it, when stored placeholders can be expanded. The
 * extension lists and filter words are filled by separate calls, and ParseFileFilter works on its
 * argument alone.
 */
#include "appcore/StartupGlobals.h"

#include "appcore/ParaBlock.h"
#include "platform/DataFolder.h"
#include "platform/ListText.h"
#include "platform/PortChoice.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

std::string g_iniPath;
std::string g_filterFilePath;
std::string g_idleStatusText = kIdleStatusText;
// Stays 0 until SetServerPort runs. Change it only there, so that the base address keeps in step.
std::atomic<int> g_serverPort{0};
CServerBaseUrl g_serverBaseUrl;
std::vector<std::string> g_documentExtensions;
std::vector<std::string> g_pageExtensions;
std::vector<std::string> g_filterWords;
ListLineBytes g_filterWordLineBytes;

namespace {

constexpr const char kOptionSection[] = "ParaBlock";

bool EqualsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Returns a copy made under the lock, which stays usable when another thread sets a new address.
std::string CServerBaseUrl::Get() const {
    std::lock_guard lock(m_mutex);
    return m_url;
}

void CServerBaseUrl::Set(std::string url) {
    std::lock_guard lock(m_mutex);
    m_url = std::move(url);
}

void SetServerPort(int port) {
    // Keeps the low 16 bits, so the number has at most five digits: 65537 becomes 1 and -1 becomes
    // 65535.
    port &= 0xFFFF;
    g_serverPort = port;
    char url[32];
    std::snprintf(url, sizeof url, kServerBaseUrlFormat, port);
    g_serverBaseUrl.Set(url);
}

bool IsOnLocalServer(std::string_view address) {
    const std::string base = g_serverBaseUrl.Get();
    // An empty base is a prefix of every address, so it has to be ruled out first.
    return !base.empty() && address.substr(0, base.size()) == base;
}

void InitGlobalSettings() {
    platform::RemoveStaleDataFileTemporaries();
    g_iniPath = platform::DataFilePath(".ini");
    // The block keeps its own copy of the path, so g_iniPath must be filled before this call.
    theParaBlock.SetIniFile(kOptionSection, g_iniPath);
    // The engine has no "done" text of its own to offer here.
    g_idleStatusText = kIdleStatusText;
    SetServerPort(ChooseServerPort());
}

// "Text|*.txt;*.log|All|*" gives two choices: Text with two patterns and All with one.
std::vector<FileFilterChoice> ParseFileFilter(std::string_view filter) {
    std::vector<FileFilterChoice> choices;
    std::vector<std::string_view> parts;
    // The <= lets an empty piece after a final bar count: "A|" splits into "A" and "".
    for (std::size_t start = 0; start <= filter.size();) {
        const std::size_t bar = std::min(filter.find('|', start), filter.size());
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    // Takes label and patterns in pairs. A label without a partner is dropped, and an empty label
    // ends the list.
    for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        FileFilterChoice choice{std::string(parts[i]), {}};
        const std::string_view patterns = parts[i + 1];
        for (std::size_t start = 0; start < patterns.size();) {
            const std::size_t semicolon = std::min(patterns.find(';', start), patterns.size());
            if (semicolon > start) choice.patterns.emplace_back(patterns.substr(start, semicolon - start));
            start = semicolon + 1;
        }
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Uses only the patterns of the filter's first entry, the text between its first and second bar.
void BuildExtensionLists() {
    g_documentExtensions.clear();
    g_pageExtensions.clear();
    const std::string filter = kOpenFileFilter;
    const std::size_t first = filter.find('|');
    const std::size_t second = filter.find('|', first + 1);
    const std::string patterns = filter.substr(first + 1, second - first - 1);

    std::vector<std::string> pieces;
    std::string piece;
    // The added semicolon flushes the last piece. "*.htm;*.txt" gives "htm" and "txt".
    for (char c : patterns + ";") {
        if (c == '*' || c == '.' || c == ';') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    // Each flag goes off once and stays off, so both lists are leading runs of pieces and the
    // filter's order matters. For htm, txt, zip, chm the documents are htm and txt, the pages only
    // htm.
    bool documents = true;
    bool pages = true;
    for (const std::string& extension : pieces) {
        if (EqualsNoCase(extension, "zip")) documents = false;
        if (EqualsNoCase(extension, "txt")) pages = false;
        if (documents) g_documentExtensions.push_back(extension);
        if (pages) g_pageExtensions.push_back(extension);
    }
}

// Sets its own path, so it needs nothing from InitGlobalSettings.
void LoadFilterWords() {
    g_filterFilePath = platform::DataFilePath(".flt");
    ReadListFile(g_filterWords, g_filterFilePath, &g_filterWordLineBytes);
}
