// Harness for bench/pane_bench.sh: the archive-contents pane listing one archive,
// against CArchiveSession::ListEntries alone on the same archive, in one process.
//
//   pane_bench ARCHIVE ROUNDS
//
// Each round of the pane: a reload of a pane shown on screen, timed from the
// command until its list holds every entry, and the longest time the GUI thread
// went without turning its event loop meanwhile (and for 200 ms after, while the
// list lays itself out and paints). Prints, in microseconds:
//   entries N
//   list_entries BEST
//   pane_total BEST
//   pane_stall WORST
#include "appcore/ParaBlock.h"
#include "archive/ArchiveSession.h"
#include "frame/ArchiveContentsDlg.h"
#include "tests/support/ScratchDataFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr qint64 kSettleMs = 200;

double ListEntriesOnce(const std::string& archive, std::size_t* count) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> entries;
    CArchiveSession session;
    session.ListEntries(archive, entries);
    *count = entries.size();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pane_bench ARCHIVE ROUNDS\n");
        return 2;
    }
    const std::string archive = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    MakeScratchDataFolder("tomelark-pane-bench");
    QApplication application(argc, argv);

    std::size_t count = 0;
    double listBest = 0;
    for (int i = 0; i < rounds; ++i) {
        const double t = ListEntriesOnce(archive, &count);
        listBest = i == 0 ? t : std::min(listBest, t);
    }
    if (count == 0) {
        std::fprintf(stderr, "pane_bench: %s lists no entries\n", archive.c_str());
        return 1;
    }

    theParaBlock.m_strings.SetString(PARA_STR_CURRENT_PATH, archive, false);
    CArchiveContentsDlg pane;
    pane.resize(200, 800);
    pane.show();
    pane.OnCommand(IDC_ARCHIVE_CLEAR);

    // A timer of no interval runs at every turn of the event loop: the longest gap
    // between two of its runs is the longest the GUI thread was held up.
    QElapsedTimer clock;
    qint64 lastTurnNs = 0;
    qint64 longestGapNs = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGapNs = std::max(longestGapNs, now - lastTurnNs);
        lastTurnNs = now;
    });

    double totalBest = 0;
    double stallWorst = 0;
    for (int i = 0; i < rounds; ++i) {
        pane.OnCommand(IDC_ARCHIVE_CLEAR);
        QApplication::processEvents();
        clock.start();
        lastTurnNs = 0;
        longestGapNs = 0;
        probe.start();
        pane.OnCommand(IDC_ARCHIVE_RELOAD);
        qint64 doneNs = -1;
        QEventLoop loop;
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (doneNs < 0 && !pane.IsListing() && pane.Lines().size() == count) doneNs = clock.nsecsElapsed();
            if (doneNs >= 0 && clock.nsecsElapsed() - doneNs > kSettleMs * 1000000) loop.quit();
        });
        watch.start();
        loop.exec();
        probe.stop();
        const double total = static_cast<double>(doneNs) / 1000.0;
        const double stall = static_cast<double>(longestGapNs) / 1000.0;
        totalBest = i == 0 ? total : std::min(totalBest, total);
        stallWorst = std::max(stallWorst, stall);
    }
    if (pane.List()->model()->rowCount() != static_cast<int>(count)) {
        std::fprintf(stderr, "pane_bench: the pane shows %d lines of %zu\n", pane.List()->model()->rowCount(), count);
        return 1;
    }

    std::printf("entries %zu\nlist_entries %.0f\npane_total %.0f\npane_stall %.0f\n", count, listBest, totalBest,
                stallWorst);
    return 0;
}
