// Harness for bench/startup_bench.sh: from the shell's clock before the process
// starts to the first page shown, for the reader and for a bare engine view.
//   startup_bench bare T0 URL        a QWebEngineView alone, loading URL
//   startup_bench reader T0 ARG...   the reader as its main() starts it, with ARG...
// T0 is the shell's CLOCK_REALTIME in nanoseconds (date +%s%N) just before the
// start. Prints "first_page_ms X" when the first page of a file or of the local
// server has loaded, then ends at once: the bench measures the way in, not out.
#include "app/TomelarkApp.h"
#include "browser/ResSchemeHandler.h"

#include <QApplication>
#include <QSet>
#include <QTimer>
#include <QWebEngineView>

#include <unistd.h>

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

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench bare T0 URL | reader T0 ARG...\n");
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

    // As the reader's main() does, with a watch for the view once it exists.
    RegisterResScheme();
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
                ReportOnFirstPage(view);
            }
        }
    });
    watch.start(1);
    CTomelarkApp app;
    QStringList arguments;
    for (int i = 3; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (!app.InitInstance(arguments)) return app.ExitInstance(1);
    return app.ExitInstance(QApplication::exec());
}
