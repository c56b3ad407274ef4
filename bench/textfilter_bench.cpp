// Harness for bench/textfilter_bench.sh: a large plain-text file shown by the
// reader with the text-hook library's filter on and with it off, in one run.
//   textfilter_bench make-text FILE MEGABYTES   a BOM-less GB18030 text of that size (10^6 bytes)
//   textfilter_bench run LIBRARY FILE ROUNDS    the reader shows FILE ROUNDS times with the
//        filter of LIBRARY and as many times without, taking turns; each time is from
//        asking for the file to its laid-out height being known. Prints "off_ms X" and
//        "on_ms X" per round, then "text_filter_on_vs_off R" (median on / median off).
//   textfilter_bench make-frames FOLDER COUNT    FOLDER/frames.htm, a page of COUNT frames
//   textfilter_bench make-picture FILE           a PNG of noise of about 7 MB
//   textfilter_bench run-frames LIBRARY PAGE PICTURE ROUNDS   the reader, with the filter of
//        LIBRARY, shows the HTML PAGE ROUNDS times with PICTURE as the text pages' background
//        and as many times without one, taking turns; each time is from asking for the page
//        to its load (every frame) finished. Prints "bare_ms X" and "picture_ms X" per round,
//        then "frames_with_text_picture_vs_without R" (median with / median without).
#include "app/TomelarkApp.h"
#include "appcore/ParaBlock.h"
#include "browser/CustomOccManager.h"
#include "browser/TextFilterSession.h"
#include "browser/TextMimeFilter.h"
#include "frame/MainFrame.h"
#include "platform/CodePage.h"
#include "tests/support/ScratchDataFolder.h"
#include "view/TomelarkView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// Milliseconds from asking for `target` to its load finished at an address ending
// with `ending`, and then `shown` true; -1 when that never came.
double TimeOnce(CTomelarkView* view, const std::string& target, const char* ending,
                const std::function<bool()>& shown = [] { return true; }) {
    view->OpenLocation("about:blank");
    WaitUntil([&] { return view->IsDocumentComplete(); }, 30000);
    QElapsedTimer clock;
    clock.start();
    view->OpenLocation(target);
    if (!WaitUntil([&] { return view->GetLocationURL().endsWith(ending) && view->IsDocumentComplete(); }, 120000)) {
        return -1;
    }
    if (!shown()) return -1;
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// The text file up to its laid-out height being known.
double ShowOnce(CTomelarkView* view, const std::string& file) {
    return TimeOnce(view, file, ".txt", [view] {
        return view->RunProgramScript(QStringLiteral("document.documentElement.scrollHeight"), 120000).isValid();
    });
}

int MakeFrames(const std::string& folder, int count) {
    std::string page = "<!doctype html><html><head><meta charset='utf-8'><title>frames</title></head><body>";
    for (int i = 1; i <= count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".htm";
        std::ofstream(folder + "/" + name) << "<!doctype html><html><body><p>第" << i << "框</p></body></html>";
        page += "<iframe src='" + name + "' width='120' height='60'></iframe>";
    }
    page += "</body></html>";
    std::ofstream out(folder + "/frames.htm");
    out << page;
    return out ? 0 : 1;
}

int MakePicture(const char* file) {
    QImage noise(1800, 1300, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = 0xFF000000u | (state & 0xFFFFFFu);
        }
    }
    return noise.save(QString::fromLocal8Bit(file), "PNG") ? 0 : 1;
}

// The page of frames up to its load, every frame's, finished.
double LoadOnce(CTomelarkView* view, const std::string& page) { return TimeOnce(view, page, "frames.htm"); }

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The reader started with the filter of `library`; none when the filter did not register.
CTomelarkView* StartReader(CTomelarkApp& app, const char* library) {
    if (!app.InitInstance({})) return nullptr;
    if (!TheTextFilterSession().IsFilterRegistered()) {
        std::fprintf(stderr, "the filter of %s did not register\n", library);
        return nullptr;
    }
    return app.GetMainWnd()->GetActiveView();
}

// Measures `rounds` times in turns the anchor and the subject (each sets itself
// up first); prints each round, then `ratio` as the subject's median over the
// anchor's. Fails when a measurement did.
int InTurns(int rounds, const char* anchorName, const std::function<double()>& anchor, const char* subjectName,
            const std::function<double()>& subject, const char* ratio) {
    std::vector<double> anchors;
    std::vector<double> subjects;
    for (int round = 0; round < rounds; ++round) {
        anchors.push_back(anchor());
        subjects.push_back(subject());
        std::printf("round %d %s_ms %.0f %s_ms %.0f\n", round + 1, anchorName, anchors.back(), subjectName,
                    subjects.back());
        std::fflush(stdout);
        if (anchors.back() < 0 || subjects.back() < 0) return 1;
    }
    std::printf("%s %.3f\n", ratio, Median(subjects) / Median(anchors));
    std::fflush(stdout);
    return 0;
}

int RunFrames(CTomelarkApp& app, char* argv[]) {
    CTomelarkView* view = StartReader(app, argv[2]);
    if (!view) return 1;
    const std::string page = argv[3];
    const std::string picture = argv[4];
    // The first load of any page warms the engine for both.
    LoadOnce(view, page);
    return InTurns(
        std::max(1, std::atoi(argv[5])), "bare",
        [&] {
            theParaBlock.m_strings.SetString(PARA_STR_BK_IMAGE, "", false);
            return LoadOnce(view, page);
        },
        "picture",
        [&] {
            theParaBlock.m_strings.SetString(PARA_STR_BK_IMAGE, picture, false);
            return LoadOnce(view, page);
        },
        "frames_with_text_picture_vs_without");
}

int RunText(CTomelarkApp& app, char* argv[]) {
    CTomelarkView* view = StartReader(app, argv[2]);
    if (!view) return 1;
    const std::string file = argv[3];
    return InTurns(
        std::max(1, std::atoi(argv[4])), "off",
        [&] {
            DisableTextMimeFilter(false);
            return ShowOnce(view, file);
        },
        "on",
        [&] {
            RegisterTextMimeFilter();
            return ShowOnce(view, file);
        },
        "text_filter_on_vs_off");
}

int Run(int argc, char* argv[], int (*run)(CTomelarkApp&, char*[])) {
    MakeScratchDataFolder("textfilter-bench");
    SetTextHookDllPathForTesting(argv[2]);
    RegisterProgramSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    CTomelarkApp app;
    const int result = run(app, argv);
    app.ExitInstance(0);
    return result;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-text" && argc == 4) return MakeText(argv[2], std::atol(argv[3]));
    if (mode == "run" && argc == 5) return Run(argc, argv, RunText);
    if (mode == "make-frames" && argc == 4) return MakeFrames(argv[2], std::atoi(argv[3]));
    if (mode == "make-picture" && argc == 3) return MakePicture(argv[2]);
    if (mode == "run-frames" && argc == 6) return Run(argc, argv, RunFrames);
    std::fprintf(stderr,
                 "usage: textfilter_bench make-text FILE MEGABYTES | run LIBRARY FILE ROUNDS |\n"
                 "       make-frames FOLDER COUNT | make-picture FILE | run-frames LIBRARY PAGE PICTURE ROUNDS\n");
    return 2;
}
