// Harness for bench/zip_bench.sh: each mode does one thing the script times or reports.
//   zip_bench make-tree FOLDER COUNT     writes COUNT small pages under FOLDER
//   zip_bench list ARCHIVE               lists the archive once, prints the entry count
//   zip_bench extract ARCHIVE ENTRY      reads one entry once, writes it to stdout
//   zip_bench warm ARCHIVE ROUNDS ENTRY...  in one process: the first listing, a repeated
//                                        listing, and ROUNDS reads of the entries in turn
#include "archive/ZipReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFilesPerFolder = 1000;

using Clock = std::chrono::steady_clock;

double MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

int MakeTree(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char dir[32], name[32];
        std::snprintf(dir, sizeof dir, "d%03d", i / kFilesPerFolder);
        std::snprintf(name, sizeof name, "f%05d.htm", i);
        const std::filesystem::path path = std::filesystem::path(folder) / dir / name;
        if (i % kFilesPerFolder == 0) std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << "<html><head><title>Page " << i << "</title></head><body>\n";
        for (int line = 0; line < 4 + i % 13; ++line)
            out << "<p>Paragraph " << line << " of page " << i << ", " << (i * 7919 + line) % 10007
                << " words.</p>\n";
        out << "</body></html>\n";
        if (!out) return 1;
    }
    return 0;
}

int List(const std::string& archive) {
    std::vector<ZipEntryInfo> entries;
    if (CZipReader::List(archive, entries) != ZipResult::Ok) return 1;
    std::printf("%zu\n", entries.size());
    return 0;
}

int Extract(const std::string& archive, const std::string& entry) {
    std::vector<char> data;
    if (CZipReader::Extract(archive, entry, data, {}) != ZipResult::Ok) return 1;
    return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() ? 0 : 1;
}

int Warm(const std::string& archive, int rounds, const std::vector<std::string>& names) {
    std::vector<ZipEntryInfo> entries;
    auto start = Clock::now();
    if (CZipReader::List(archive, entries) != ZipResult::Ok) return 1;
    const double firstList = MicrosecondsSince(start);
    start = Clock::now();
    if (CZipReader::List(archive, entries) != ZipResult::Ok) return 1;
    const double repeatedList = MicrosecondsSince(start);
    std::vector<char> data;
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (CZipReader::Extract(archive, names[i % names.size()], data, {}) != ZipResult::Ok) return 1;
    const double perRead = MicrosecondsSince(start) / rounds;
    std::printf("%.0f %.0f %.1f\n", firstList, repeatedList, perRead);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-tree" && argc == 4) return MakeTree(argv[2], std::atoi(argv[3]));
    if (mode == "list" && argc == 3) return List(argv[2]);
    if (mode == "extract" && argc == 4) return Extract(argv[2], argv[3]);
    if (mode == "warm" && argc >= 5)
        return Warm(argv[2], std::max(1, std::atoi(argv[3])), {argv + 4, argv + argc});
    std::fprintf(stderr, "usage: see the top of bench/zip_bench.cpp\n");
    return 2;
}
