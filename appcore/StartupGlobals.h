// The globals that start-up fixes and the whole program reads: the data-file
// names, the local server's port and base address, the extension lists and the
// window-filter words.
#pragma once

#include "platform/ListText.h"

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The File Open dialog's filter. Its first pattern list also yields the document
// and page extension lists, so an extension added there before "zip" becomes a
// document extension.
// "All Files" is "*": a "*.*" would hide every file without a dot in its name.
inline constexpr const char kOpenFileFilter[] =
    "Supported Files|*.htm;*.html;*.shtml;*.mht;*.asp;*.aspx;*.jsp;*.txt;*.doc;*.rtf;*.pdf;"
    "*.zip;*.maff;*.rar;*.gif;*.png;*.jpg|"
    "HTML Files (*.htm;*.html;*.mht;*.shtml;*.asp;*.aspx;*.jsp)|*.htm;*.html;*.mht;*.shtml;*.asp;*.aspx;*.jsp|"
    "Text Files (*.txt)|*.txt|Doc Files (*.doc;*.rtf)|*.doc;*.rtf|PDF Files (*.pdf)|*.pdf|"
    "Archieve Files (*.zip;*.maff;*.rar)|*.zip;*.maff;*.rar|All Files (*)|*||";

// One choice of a filter text "name|patterns|name|patterns||": its name and its
// patterns ("*.htm"), which the text separates with ';'.
struct FileFilterChoice {
    std::string name;
    std::vector<std::string> patterns;
    bool operator==(const FileFilterChoice&) const = default;
};
// The choices in order, up to the first empty name or the end of the text.
std::vector<FileFilterChoice> ParseFileFilter(std::string_view filter);

// The two fixed addresses the reader opens: the web-search start page and the
// program's own page (where a newer version would be found).
inline constexpr const char kWebSearchPage[] = "https://www.bing.com/";
inline constexpr const char kProductHomePage[] = "https://quorvane.example/tomelark/";

inline constexpr const char kServerBaseUrlFormat[] = "http://127.0.0.1:%d/";
inline constexpr const char kIdleStatusText[] = "完成";

// The local server's base address. It changes only while the server is stopped,
// but readers on the pane and server threads may ask at any time, so it is kept
// under a lock of its own.
class CServerBaseUrl {
public:
    std::string Get() const;
    void Set(std::string url);

private:
    mutable std::mutex m_mutex;  // guards m_url
    std::string m_url;
};

extern std::string g_iniPath;
extern std::string g_filterFilePath;
extern std::string g_idleStatusText;
extern std::atomic<int> g_serverPort;
extern CServerBaseUrl g_serverBaseUrl;
// Fixed at start-up (the filter words also when the filter dialog is confirmed,
// on the main thread); read without locks afterwards.
extern std::vector<std::string> g_documentExtensions;
extern std::vector<std::string> g_pageExtensions;
extern std::vector<std::string> g_filterWords;
// The bytes of the ".flt" lines that their words do not give back, for the
// dialog that writes the words again.
extern ListLineBytes g_filterWordLineBytes;

// Sets g_serverPort (low 16 bits) and g_serverBaseUrl together.
void SetServerPort(int port);
// Whether an address begins with g_serverBaseUrl, compared byte for byte over its
// length; never for an empty base address.
bool IsOnLocalServer(std::string_view address);

// Stale temporaries of the data files removed, g_iniPath, theParaBlock bound to its
// "ParaBlock" section, g_idleStatusText, and a freshly chosen server port.
void InitGlobalSettings();
void BuildExtensionLists();
// Reads the ".flt" file into g_filterWords (and g_filterWordLineBytes) as a list file.
void LoadFilterWords();
