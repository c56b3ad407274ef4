// Harness for bench/startup_bench.sh: the longest the reader's GUI thread goes
// without handling its events (a 1 ms timer) while it opens a large archive.
//   startup_bench block ARCHIVE   the reader started on its home page opens ARCHIVE
//                                 as File Open does
// Prints "gui_block_ms X" once the archive's page has loaded, then ends at once.
// (Start to first page is timed from outside the reader, by startup_watch.)
#include "app/TomelarkApp.h"
#include "browser/CustomOccManager.h"
#include "controls/GuiHelpers.h"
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
#include <string>

namespace {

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
    if (argc != 3 || std::string(argv[1]) != "block") {
        std::fprintf(stderr, "usage: startup_bench block ARCHIVE\n");
        return 2;
    }
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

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
                WatchGuiBlockOnOpening(view, argv[2]);
            }
        }
    });
    watch.start(1);
    CTomelarkApp app;
    if (!app.InitInstance({})) return app.ExitInstance(1);
    return app.ExitInstance(QApplication::exec());
}
