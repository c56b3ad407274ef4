// Harness for bench/rar_bench.sh: each mode does one thing the script times or reports.
//   rar_bench speed ARCHIVE ENTRY SECONDS   decodes the entry over and over for at least
//                                           SECONDS in one process, prints MB/s and runs
//   rar_bench extract ARCHIVE ENTRY         decodes the entry once, writes it to stdout
//   rar_bench solid ARCHIVE PASSWORD        through the RAR manager: the last entry read
//                                           cold, then again, then every entry in order in
//                                           a fresh manager; time, entries and bytes
//                                           decoded per read
//   rar_bench largest ARCHIVE               the largest file entry that begins in this
//                                           volume: "SIZE ADDRESS NAME" (the request path,
//                                           and the name as stored)
//   rar_bench serve ARCHIVE                 opens ARCHIVE as the reader's current archive,
//                                           serves it through the local web server, prints
//                                           "port N" and serves until SIGINT or SIGTERM
//   rar_bench floor ARCHIVE ENTRY           the floor of serving an entry held whole: the
//                                           entry decoded once before it listens; then each
//                                           request is answered with a fresh block of the
//                                           entry's size filled with its bytes and sent as
//                                           the server sends (prints "port N" as serve does)
// In speed and extract, the entry's packed bytes are taken from the archive's headers
// directly (no reader): the figures are the decoder's alone.
#include "archive/ArchiveSession.h"
#include "archive/Crc32.h"
#include "archive/PasswordList.h"
#include "archive/RarManager.h"
#include "archive/RarUnpack.h"
#include "webserver/WebServer.h"


#include "support/LoopbackClient.h"
#include "support/RarSampleEntries.h"
#include "support/ScratchDataFolder.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const RarSampleEntry* Find(const RarSample& sample, const std::string& name) {
    for (const RarSampleEntry& e : sample.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// Decodes the entry and every solid one before it; false unless it decodes to its CRC.
bool Decode(const RarSample& sample, const RarSampleEntry& target, std::vector<char>& out) {
    CRarUnpacker unpacker;
    bool first = true;
    for (const RarSampleEntry& e : sample.entries) {
        if (e.Directory() || (e.Stored() && &e != &target)) continue;
        const bool last = &e == &target;
        if (e.Stored()) {
            out.assign(e.packed.begin(), e.packed.end());
        } else {
            MemoryPackedInput input(e.packed);
            out.clear();
            // As the reader decodes it: straight into the block unless the archive is solid.
            RarUnpackParams params = e.Params(sample.solid, first);
            params.chainMayContinue = sample.solid;
            if (unpacker.Decode(input, params, last ? &out : nullptr) != RarUnpackResult::Ok) return false;
        }
        first = false;
        if (last) break;
    }
    // The reader's own check, as fast as it runs there.
    return archive::Crc32(0, out.data(), out.size()) == target.crc;
}

int Speed(const RarSample& sample, const RarSampleEntry& entry, double seconds) {
    std::vector<char> out;
    int runs = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        if (!Decode(sample, entry, out)) return 1;
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    std::printf("%.1f %d\n", static_cast<double>(entry.unpackedSize) * runs / elapsed / 1e6, runs);
    return 0;
}

// One read through a manager: microseconds, entries decoded, their bytes (the entries a
// solid read decodes are the ones up to the one asked for).
bool ManagerRead(CRarManager& manager, const std::vector<const RarSampleEntry*>& files, std::size_t index,
                 const char* label) {
    const std::uint64_t before = manager.DecodedEntries();
    const auto start = Clock::now();
    const std::optional<std::vector<char>> data = manager.Extract(files[index]->name);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const std::uint64_t decoded = manager.DecodedEntries() - before;
    std::uint64_t bytes = 0;
    for (std::uint64_t k = 0; k < decoded && k <= index; ++k) bytes += files[index - k]->unpackedSize;
    if (!data || data->size() != files[index]->unpackedSize) return false;
    std::printf("%s|%s|%.0f|%llu|%llu\n", label, files[index]->name.c_str(), us,
                static_cast<unsigned long long>(decoded), static_cast<unsigned long long>(bytes));
    return true;
}

int Solid(const std::string& archive, const std::string& password) {
    // The manager keeps the reading location in the options: a scratch data folder.
    MakeScratchDataFolder("rar-bench");
    {
        std::lock_guard lock(g_passwordLock);
        g_passwordList = {password};
        g_passwordIndex = 0;
    }
    const RarSample sample = ParseRarSample(ReadWholeFile(archive));
    std::vector<const RarSampleEntry*> files;
    for (const RarSampleEntry& e : sample.entries)
        if (!e.Directory()) files.push_back(&e);
    if (files.empty()) return 1;
    const std::size_t last = files.size() - 1;
    CRarManager cold;
    cold.Open(archive);
    if (!ManagerRead(cold, files, last, "last entry, cold") || !ManagerRead(cold, files, last, "last entry, again"))
        return 1;
    CRarManager forward;
    forward.Open(archive);
    for (std::size_t i = 0; i <= last; ++i)
        if (!ManagerRead(forward, files, i, "in order")) return 1;
    return 0;
}

int Largest(const std::string& archive) {
    const RarSample sample = ParseRarSample(ReadWholeFile(archive));
    const RarSampleEntry* largest = nullptr;
    for (const RarSampleEntry& e : sample.entries)
        if (!e.Directory() && !e.Split() && (!largest || e.unpackedSize > largest->unpackedSize)) largest = &e;
    if (!largest) return 1;
    // The address the reader would ask for: "/" between folders, anything but
    // letters, digits and "-._/" escaped.
    std::string address;
    for (const char c : largest->name) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            address += '/';
        } else if (std::isalnum(u) || c == '-' || c == '.' || c == '_') {
            address += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", u);
            address += escaped;
        }
    }
    std::printf("%llu %s %s\n", static_cast<unsigned long long>(largest->unpackedSize), address.c_str(),
                largest->name.c_str());
    return 0;
}

// Blocks SIGINT and SIGTERM before any thread starts, so that only sigwait takes them.
sigset_t BlockStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    return stop;
}

int Serve(const std::string& archive) {
    sigset_t stop = BlockStopSignals();

    MakeScratchDataFolder("rar-bench");
    theArchiveSession.Open(archive);
    // As the reader wires it.
    theWebServer.SetSharedEntrySource(
        [](const std::string& path) { return theArchiveSession.ExtractSharedByUrlPath(path); });
    if (!theWebServer.Start("index.htm", 0, 60000)) {
        std::fprintf(stderr, "rar_bench: the server did not start\n");
        return 1;
    }
    std::printf("port %d\n", theWebServer.GetPort());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    theWebServer.Shutdown();
    return 0;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
constexpr std::size_t kFillStep = 1u << 20;

// What serving an entry costs at the least once it must be whole before its first byte
// goes out: memory of its size taken fresh and filled, then sent; no decoding, no check.
int Floor(const RarSample& sample, const RarSampleEntry& entry) {
    sigset_t stop = BlockStopSignals();
    std::vector<char> bytes;
    if (!Decode(sample, entry, bytes)) return 1;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    std::thread([&] {
        for (;;) {
            const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
            // Not value-initialised; filled a step at a time with each step's pages
            // taken from the system at once, as the decoder fills its block.
            std::unique_ptr<char[]> block(new char[bytes.size()]);
            const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
            for (std::size_t at = 0; at < bytes.size(); at += kFillStep) {
                const std::size_t n = std::min(kFillStep, bytes.size() - at);
                const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(block.get() + at) + page - 1) & ~(page - 1);
                const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(block.get() + at + n) & ~(page - 1);
                if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
                std::memcpy(block.get() + at, bytes.data() + at, n);
            }
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(bytes.size()) + "\r\n\r\n";
            if (loopback::SendAll(fd, head)) loopback::SendAll(fd, std::string_view(block.get(), bytes.size()));
            close(fd);
        }
    }).detach();
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "largest" && argc == 3) return Largest(argv[2]);
    if (mode == "serve" && argc == 3) return Serve(argv[2]);
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: rar_bench speed|extract ARCHIVE ENTRY [SECONDS] | solid ARCHIVE PASSWORD |\n"
                     "       largest ARCHIVE | serve ARCHIVE | floor ARCHIVE ENTRY\n");
        return 2;
    }
    if (mode == "solid") return Solid(argv[2], argv[3]);
    const RarSample sample = ParseRarSample(ReadWholeFile(argv[2]));
    const RarSampleEntry* entry = Find(sample, argv[3]);
    if (!entry) {
        std::fprintf(stderr, "rar_bench: no entry %s\n", argv[3]);
        return 1;
    }
    if (mode == "floor") return Floor(sample, *entry);
    if (mode == "speed") return Speed(sample, *entry, argc > 4 ? std::atof(argv[4]) : 1.0);
    if (mode == "extract") {
        std::vector<char> out;
        if (!Decode(sample, *entry, out)) return 1;
        return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 1;
    }
    return 2;
}
