// The anchor of bench/startup_bench.sh: a program that is nothing but an engine
// view. It loads URL and, when the load has finished, records it in MARKER as the
// reader records its page in its INI file (section [bare], key "loaded"), written
// beside and renamed into place. It then runs on until it is ended.
//
//   startup_bare URL MARKER
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 3) return 2;
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const QString marker = QString::fromLocal8Bit(argv[2]);
    QWebEngineView view;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view, marker](bool ok) {
        if (!ok) return;
        QFile file(marker + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.write("[bare]\nloaded=" + view.url().toEncoded() + "\n");
        file.close();
        std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(marker).constData());
    });
    // As the reader's window comes up on a first start.
    view.showMaximized();
    view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
    return QApplication::exec();
}
