#include "app/TomelarkApp.h"
#include "browser/CustomOccManager.h"

#include <QApplication>

#include <unistd.h>

int main(int argc, char* argv[]) {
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
