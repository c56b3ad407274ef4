#include "app/TomelarkApp.h"
#include "browser/CustomOccManager.h"

#include <QApplication>

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <future>
#include <system_error>

int main(int argc, char* argv[]) {
    // The desktop's font configuration takes a few milliseconds to read: it is
    // read beside the start of Qt and the engine, so that the window's first
    // text finds it read.
    std::future<void> fonts;
    try {
        fonts = std::async(std::launch::async, [] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: the window reads it when it needs it.
    }
    // The engine refuses its sandbox to root; nobody else loses it.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RegisterProgramSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tomelark"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/res/tomelark.png")));

    CTomelarkApp app;
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    if (!app.InitInstance(arguments)) return app.ExitInstance(1);
    return app.ExitInstance(QApplication::exec());
}
