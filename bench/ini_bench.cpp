// Harness for bench/ini_bench.sh: the INI reads the reader makes at start-up, on a large
// INI file, against a plain read of the same file, in one process.
//   ini_bench make FILE MEGABYTES   writes an INI file of about that size: the option block's
//                                   section with tens of thousands of keys besides its own,
//                                   the recent lists, a saved bar state and the window state
//   ini_bench start FILE            prints, in microseconds, one plain read of the file and
//                                   then the start-up reads, as a fresh process makes them
#include "appcore/IniRecentList.h"
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "frame/BarState.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecentEntries = 8;
constexpr int kRecentDisplayLength = 30;
constexpr int kBarRecords = 4;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int Make(const std::string& file, int megabytes) {
    const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[ParaBlock]\n";
    for (int i = 0; i < PARA_OPTION_COUNT; ++i) out << ParaOptionKey(i) << "=" << i * 7 << "\n";
    out << "CurrentPath=/home/读者/书库/长篇小说/第一卷.zip\nCurPathInZip=*/第一章.htm\n";
    // Keys of the block's section that the block does not know: a file that grew by
    // itself (another tool's keys, a bookmark-like list kept in the wrong section).
    std::size_t written = 0;
    for (int i = 0; written < target; ++i) {
        const std::string line = "Extra" + std::to_string(i) + "=/home/读者/书库/第" + std::to_string(i) +
                                 "卷/一个相当长的文件名，好让每一行都有一百多个字节.htm\n";
        out << line;
        written += line.size();
    }
    out << "\n[Recent File List]\n";
    for (int i = 1; i <= kRecentEntries; ++i) out << "File" << i << "=/home/读者/书" << i << ".zip\n";
    out << "\n[Recent Bookmark List]\n";
    for (int i = 1; i <= kRecentEntries; ++i) out << "Bmk" << i << "=书签" << i << "\n";
    out << "\n[" << "BarSec-Summary]\nBars=" << kBarRecords << "\nLayout=00ff\n";
    for (int i = 0; i < kBarRecords; ++i)
        out << "\n[BarSec-Bar" << i << "]\nBarID=" << 0xE800 + i << "\nVisible=1\nFloating=0\n";
    out << "\n[WindowState]\nWindowPlacement=0,1,100,100,900,700\n";
    return out.good() ? 0 : 1;
}

// What start-up reads from the INI file before the window shows, in its order.
bool LoadAsAtStart(const std::string& file) {
    g_iniPath = file;
    CIniRecentList files(0, "Recent File List", "File%d", kRecentEntries, kRecentDisplayLength);
    files.ReadList();
    CIniRecentList bookmarks(0, "Recent Bookmark List", "Bmk%d", kRecentEntries, kRecentDisplayLength);
    bookmarks.SetPathMode(false);
    bookmarks.ReadList();
    CParaBlock block;
    block.SetIniFile("ParaBlock", file);
    if (!block.Load()) return false;
    // The frame checks the saved bar state, then applies it, then reads its placement.
    if (!ReadBarState(file, "BarSec") || !ReadBarState(file, "BarSec")) return false;
    if (!platform::IniReadString(file, "WindowState", "WindowPlacement")) return false;
    // Everything must have been read, or the time means nothing.
    return files[kRecentEntries - 1] == "/home/读者/书8.zip" && bookmarks[0] == "书签1" &&
           block.GetInt(PARA_SHOW_ADDR) == 42 * 7 &&
           block.m_strings.GetString(PARA_STR_CURRENT_PATH) == "/home/读者/书库/长篇小说/第一卷.zip";
}

int Start(const std::string& file) {
    std::string bytes;
    auto start = Clock::now();
    if (platform::ReadWholeFile(file, bytes) != platform::ReadStatus::Ok) return 1;
    const double plainRead = MicrosecondsSince(start);
    start = Clock::now();
    if (!LoadAsAtStart(file)) {
        std::fprintf(stderr, "ini_bench: the start-up reads did not find the file's values\n");
        return 1;
    }
    std::printf("%.0f %.0f\n", plainRead, MicrosecondsSince(start));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 4) return Make(argv[2], std::atoi(argv[3]));
    if (mode == "start" && argc == 3) return Start(argv[2]);
    std::fprintf(stderr, "usage: ini_bench make FILE MEGABYTES | start FILE\n");
    return 2;
}
