// Harness for bench/textfilter_bench.sh: a large plain-text file shown by the
// reader with the text-hook library's filter on and with it off, in one run.
//   textfilter_bench make-text FILE MEGABYTES   a BOM-less GB18030 text of that size (10^6 bytes)
//   textfilter_bench run LIBRARY FILE ROUNDS    the reader shows FILE ROUNDS times with the
//        filter of LIBRARY and as many times without, taking turns; each time is from
//        asking for the file to its laid-out height being known. Prints "off_ms X" and
//        "on_ms X" per round, then "text_filter_on_vs_off R" (median on / median off).
#include "app/ParaBlock.h"
#include "app/TomelarkApp.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextFilterSession.h"
#include "browser/TextMimeFilter.h"
#include "frame/MainFrame.h"
#include "platform/CodePage.h"
#include "tests/support/ScratchDataFolder.h"
#include "view/TomelarkView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int MakeText(const char* file, long megabytes) {
    const std::string paragraph =
        "　　第%d段。春风吹过原野，远处的山峦在薄雾中若隐若现，行人沿着小路慢慢走向村口，"
        "听见溪水在石头间流淌的声音。读书的人把书页翻过去，灯下的字一行一行地排列着。\n";
    std::ofstream out(file, std::ios::binary);
    const long target = megabytes * 1000000L;
    long written = 0;
    for (int number = 1; written < target; ++number) {
        std::string line = paragraph;
        line.replace(line.find("%d"), 2, std::to_string(number));
        const std::string bytes = *platform::Utf8ToGb18030(line);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        written += static_cast<long>(bytes.size());
    }
    return out ? 0 : 1;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Milliseconds from asking for the file to its height; -1 when it never showed.
double ShowOnce(CTomelarkView* view, const std::string& file) {
    view->OpenLocation("about:blank");
    WaitUntil([&] { return view->IsDocumentComplete(); }, 30000);
    QElapsedTimer clock;
    clock.start();
    view->OpenLocation(file);
    if (!WaitUntil([&] { return view->GetLocationURL().endsWith(".txt") && view->IsDocumentComplete(); }, 120000)) {
        return -1;
    }
    const QVariant height = view->RunProgramScript(QStringLiteral("document.documentElement.scrollHeight"), 120000);
    if (!height.isValid()) return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int Run(int argc, char* argv[]) {
    MakeScratchDataFolder("textfilter-bench");
    SetTextHookDllPathForTesting(argv[2]);
    const std::string file = argv[3];
    const int rounds = std::max(1, std::atoi(argv[4]));

    RegisterResScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    CTomelarkApp app;
    if (!app.InitInstance({})) return 1;
    CTomelarkView* view = app.GetMainWnd()->GetActiveView();
    if (!TheTextFilterSession().IsFilterRegistered()) {
        std::fprintf(stderr, "the filter of %s did not register\n", argv[2]);
        return 1;
    }
    std::vector<double> on;
    std::vector<double> off;
    for (int round = 0; round < rounds; ++round) {
        DisableTextMimeFilter(false);
        off.push_back(ShowOnce(view, file));
        RegisterTextMimeFilter();
        on.push_back(ShowOnce(view, file));
        std::printf("round %d off_ms %.0f on_ms %.0f\n", round + 1, off.back(), on.back());
        std::fflush(stdout);
        if (off.back() < 0 || on.back() < 0) return 1;
    }
    std::printf("text_filter_on_vs_off %.3f\n", Median(on) / Median(off));
    std::fflush(stdout);
    app.ExitInstance(0);
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-text" && argc == 4) return MakeText(argv[2], std::atol(argv[3]));
    if (mode == "run" && argc == 5) return Run(argc, argv);
    std::fprintf(stderr, "usage: textfilter_bench make-text FILE MEGABYTES | run LIBRARY FILE ROUNDS\n");
    return 2;
}
