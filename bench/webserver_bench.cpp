// Harness for bench/webserver_bench.sh.
//   webserver_bench make-pages FOLDER         the entries of the size archive: index.htm,
//                                             e10k.htm (10 KB) and e1m.htm (1 MB)
//   webserver_bench make-tree FOLDER COUNT    COUNT small pages in folders of 1000
//   webserver_bench make-big FILE MEGABYTES   one page of that many megabytes (10^6 bytes)
//   webserver_bench choose-port               a free port, as the reader would choose it
//   webserver_bench fetch PORT PATH           one GET on 127.0.0.1, the body to stdout
//   webserver_bench serve ARCHIVE ROOT ENTRY...
//        opens ARCHIVE as the reader's current archive, serves it through the local
//        web server, checks that every ENTRY comes back byte for byte as the file
//        under ROOT, prints "port N" and serves until SIGINT or SIGTERM
//   webserver_bench open ARCHIVE              microseconds of opening ARCHIVE as the reader's
//                                             current archive (on the reader's GUI thread)
//   webserver_bench slow PORT COUNT SECONDS PATH
//        holds COUNT connections that send their request one byte a second and,
//        meanwhile, asks for PATH every 20 ms as the reader would; prints
//        "asked N served M median_ms X" for the reader's requests
#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "archive/PasswordList.h"
#include "platform/DataFolder.h"
#include "platform/PortChoice.h"
#include "tests/support/LoopbackClient.h"
#include "tests/support/ScratchDataFolder.h"
#include "webserver/WebServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr unsigned kIdleTimeoutMs = 10000;

std::string Page(int number, std::size_t size) {
    std::string text = "<html><head><title>Page " + std::to_string(number) + "</title></head><body>\n";
    for (int line = 0; text.size() + 32 < size; ++line) {
        text += "<p>Paragraph " + std::to_string(line) + " of page " + std::to_string(number) + ", " +
                std::to_string((number * 7919 + line) % 10007) + " words.</p>\n";
    }
    text += "</body></html>\n";
    if (text.size() > size) text.resize(size);
    return text;
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int MakePages(const std::string& folder) {
    const std::filesystem::path root = folder;
    return WriteFile(root / "index.htm", Page(0, 600)) && WriteFile(root / "e10k.htm", Page(1, 10 * 1000)) &&
                   WriteFile(root / "e1m.htm", Page(2, 1000 * 1000))
               ? 0
               : 1;
}

int MakeTree(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "d%03d/f%05d.htm", i / kFilesPerFolder, i);
        if (!WriteFile(std::filesystem::path(folder) / name, Page(i, 400 + static_cast<std::size_t>(i % 13) * 60)))
            return 1;
    }
    return 0;
}

// A data folder of its own, so that the bench never touches the user's settings.
void PrepareSettings() { MakeScratchDataFolder("webserver-bench"); }

// The body of one GET; a large page gets a minute.
std::string Fetch(int port, const std::string& path) {
    return loopback::Body(loopback::Fetch(port, "GET /" + path + " HTTP/1.0\r\n\r\n", std::chrono::minutes(1)).bytes);
}

int MakeBig(const std::string& file, int megabytes) {
    std::string text;
    text.reserve(static_cast<std::size_t>(megabytes) * 1000 * 1000 + 64);
    for (int number = 0; text.size() < static_cast<std::size_t>(megabytes) * 1000 * 1000; ++number)
        text += Page(number, 100 * 1000);
    text.resize(static_cast<std::size_t>(megabytes) * 1000 * 1000);
    return WriteFile(file, text) ? 0 : 1;
}

int Slow(int port, int count, int seconds, const std::string& path) {
    using Clock = std::chrono::steady_clock;
    const std::string request = "GET /" + path + " HTTP/1.0\r\nUser-Agent: slow client of the same user\r\n\r\n";
    std::vector<int> slow;
    std::vector<std::size_t> sent;
    for (int i = 0; i < count; ++i) {
        const int fd = loopback::Connect(port);
        if (fd >= 0) {
            slow.push_back(fd);
            sent.push_back(0);
        }
    }
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto nextByte = Clock::now();
    std::vector<double> served;
    int asked = 0;
    while (Clock::now() < end) {
        if (Clock::now() >= nextByte) {
            // One byte a second from each; one that was closed is opened again,
            // so that the server is never without its slow clients.
            for (std::size_t i = 0; i < slow.size(); ++i) {
                if (sent[i] < request.size() &&
                    send(slow[i], request.data() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                    ++sent[i];
                    continue;
                }
                close(slow[i]);
                slow[i] = loopback::Connect(port);
                sent[i] = 0;
            }
            nextByte += std::chrono::seconds(1);
        }
        const auto start = Clock::now();
        ++asked;
        if (!Fetch(port, path).empty())
            served.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (int fd : slow) close(fd);
    std::sort(served.begin(), served.end());
    const double median = served.empty() ? -1 : served[served.size() / 2];
    std::printf("asked %d served %zu median_ms %.2f\n", asked, served.size(), median);
    return 0;
}

int OpenTime(const std::string& archive) {
    PrepareSettings();
    const auto start = std::chrono::steady_clock::now();
    theArchiveSession.Open(archive);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
    return theArchiveSession.GetArchivePath().empty() ? 1 : 0;
}

int Serve(const std::string& archive, const std::string& root, const std::vector<std::string>& entries) {
    // Blocked before any thread starts, so that only sigwait takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    PrepareSettings();
    theArchiveSession.Open(archive);
    // As the reader wires it.
    theWebServer.SetSharedEntrySource(
        [](const std::string& path) { return theArchiveSession.ExtractSharedByUrlPath(path); });
    theWebServer.SetReadyEntrySource(
        [](const std::string& path) { return theArchiveSession.FindSharedByUrlPath(path); });
    if (!theWebServer.Start("index.htm", 0, kIdleTimeoutMs)) {
        std::fprintf(stderr, "webserver_bench: the server did not start\n");
        return 1;
    }
    const int port = theWebServer.GetPort();
    for (const std::string& entry : entries) {
        std::ifstream file(std::filesystem::path(root) / entry, std::ios::binary);
        const std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (expected.empty() || Fetch(port, entry) != expected) {
            std::fprintf(stderr, "webserver_bench: %s does not come back as stored\n", entry.c_str());
            theWebServer.Shutdown();
            return 1;
        }
    }
    std::printf("port %d\n", port);
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    theWebServer.Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-pages" && argc == 3) return MakePages(argv[2]);
    if (mode == "make-tree" && argc == 4) return MakeTree(argv[2], std::atoi(argv[3]));
    if (mode == "open" && argc == 3) return OpenTime(argv[2]);
    if (mode == "make-big" && argc == 4) return MakeBig(argv[2], std::atoi(argv[3]));
    if (mode == "slow" && argc == 6) return Slow(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    if (mode == "choose-port" && argc == 2) {
        std::printf("%d\n", ChooseServerPort());
        return 0;
    }
    if (mode == "fetch" && argc == 4) {
        const std::string body = Fetch(std::atoi(argv[2]), argv[3]);
        return std::fwrite(body.data(), 1, body.size(), stdout) == body.size() ? 0 : 1;
    }
    if (mode == "serve" && argc >= 4) return Serve(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
    std::fprintf(stderr,
                 "usage: webserver_bench make-pages FOLDER | make-tree FOLDER COUNT | make-big FILE MEGABYTES |\n"
                 "       choose-port | fetch PORT PATH | serve ARCHIVE ROOT ENTRY... |\n"
                 "       open ARCHIVE | slow PORT COUNT SECONDS PATH\n");
    return 2;
}
