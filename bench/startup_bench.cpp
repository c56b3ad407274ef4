// Harness for bench/startup_bench.sh: from the shell's clock before the process
// starts to the first page shown, for the reader and for a bare engine view.
//   startup_bench bare T0 URL        a QWebEngineView alone, loading URL
//   startup_bench reader T0 ARG...   the reader as its main() starts it, with ARG...
//   startup_bench block T0 ARCHIVE   the reader started on its home page opens ARCHIVE
//                                    as File Open does
// T0 is the shell's CLOCK_REALTIME in nanoseconds (date +%s%N) just before the
// start. Prints "first_page_ms X" when the first page of a file or of the local
// server has loaded, then ends at once: the bench measures the way in, not out.
// The block mode prints instead "gui_block_ms X": the longest the GUI thread went
// without handling its events (a 1 ms timer) from the File Open to the archive's
// page shown.
#include "app/GuiHelpers.h"
#include "app/TomelarkApp.h"
#include "browser/CustomOccManager.h"
#include "view/TomelarkView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

long long g_startNs = 0;

long long NowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void Report() {
    std::printf("first_page_ms %.1f\n", static_cast<double>(NowNs() - g_startNs) / 1e6);
    std::fflush(stdout);
    std::_Exit(0);
}

// Pages of the program's own (the blank start page, the built-in home page) do not count.
void ReportOnFirstPage(QWebEngineView* view) {
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view](bool ok) {
        const QString scheme = view->url().scheme();
        if (ok && (scheme == QLatin1String("http") || scheme == QLatin1String("file"))) Report();
    });
}

// Once the home page has loaded, opens the archive as File Open does and measures
// the longest gap between the GUI thread's turns at a 1 ms timer until the
// archive's page has loaded.
void WatchGuiBlockOnOpening(QWebEngineView* browser, const std::string& archive) {
    auto* turns = new QTimer(browser);
    auto* clock = new QElapsedTimer;
    auto* longest = new qint64(0);
    turns->setInterval(1);
    QObject::connect(turns, &QTimer::timeout, [clock, longest] {
        *longest = std::max(*longest, clock->nsecsElapsed());
        clock->restart();
    });
    auto* started = new bool(false);
    QObject::connect(browser, &QWebEngineView::loadFinished, browser, [=](bool ok) {
        const QString scheme = browser->url().scheme();
        if (!*started && ok && scheme == QLatin1String("res")) {
            *started = true;
            // From the next turn of the event loop, as a menu command comes.
            QTimer::singleShot(0, browser, [=] {
                CTomelarkView* view = GetActiveReaderView();
                if (!view) std::_Exit(1);
                clock->start();
                turns->start();
                view->OpenFileAnew(archive);
            });
        } else if (*started && ok && scheme == QLatin1String("http")) {
            *longest = std::max(*longest, clock->nsecsElapsed());
            std::printf("gui_block_ms %.1f\n", static_cast<double>(*longest) / 1e6);
            std::fflush(stdout);
            std::_Exit(0);
        }
    });
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench bare T0 URL | reader T0 ARG... | block T0 ARCHIVE\n");
        return 2;
    }
    const std::string mode = argv[1];
    g_startNs = std::atoll(argv[2]);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    if (mode == "bare") {
        QApplication application(argc, argv);
        QWebEngineView view;
        ReportOnFirstPage(&view);
        view.resize(1024, 768);
        view.show();
        view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[3])));
        return QApplication::exec();
    }

    const bool block = mode == "block";
    // As the reader's main() does, with a watch for the view once it exists.
    RegisterProgramSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tomelark"));
    QSet<QWebEngineView*> watched;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* view = qobject_cast<QWebEngineView*>(widget);
            if (view && !watched.contains(view)) {
                watched.insert(view);
                if (block) {
                    WatchGuiBlockOnOpening(view, argv[3]);
                } else {
                    ReportOnFirstPage(view);
                }
            }
        }
    });
    watch.start(1);
    CTomelarkApp app;
    QStringList arguments;
    for (int i = block ? argc : 3; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!app.InitInstance(arguments)) return app.ExitInstance(1);
    return app.ExitInstance(QApplication::exec());
}
