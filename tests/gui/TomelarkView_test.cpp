/*
 * Tests the reading view with a live browser: layout, script and picture blocking, message boxes,
 * recovery from a dead renderer and the File Open dialog. Options reach the view in two ways:
 * StoreOption before the reader starts, or theParaBlock.SetInt while it runs, followed by
 * UpdateDownloadFlags and a reload where downloads are concerned. PictureServer runs on the test's
 * own event loop, so it answers only while a test waits or handles events. Tests for something
 * that must not happen let a fixed time pass before they look.
 */
#include "tests/gui/GuiTestSupport.h"

#include "appcore/IniRecentList.h"
#include "appcore/ParaBlock.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"
#include "view/DisplayLayout.h"
#include "view/TomelarkDoc.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>

#include <signal.h>

#include <atomic>

namespace {

using TomelarkViewTest = ReaderTest;

// Serves one page that shows a picture, on 127.0.0.1, and counts the requests for
// the picture.
class PictureServer : public QObject {
public:
    PictureServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; PageUrl reads it back from the
        // listening server.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString PageUrl() const { return QStringLiteral("http://127.0.0.1:%1/page.htm").arg(m_server.serverPort()); }
    int PictureRequests() const { return m_pictureRequests; }

private:
    // Runs on each readyRead. The bytes received so far are kept in a property of the socket, so
    // parallel connections don't mix; until the blank line that ends the headers has come, it
    // returns and waits for the next piece.
    void Answer(QTcpSocket* socket) {
        // A request may arrive in pieces; answer once it is whole.
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n")) return;
        QByteArray body;
        QByteArray type;
        if (request.startsWith("GET /pic.png")) {
            ++m_pictureRequests;
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::red);
            QBuffer buffer(&body);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
            type = "image/png";
        } else if (request.startsWith("GET /page.htm")) {
            body = "<html><head><title>pictures</title></head><body><img src=\"/pic.png\"></body></html>";
            type = "text/html";
        } else {
            // Other paths, such as a browser's own request for /favicon.ico, get an empty 404 and
            // leave the picture count alone.
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // The no-store header keeps the picture out of the browser's cache. Without it a reload
        // could show the picture with no request, and the counts would prove nothing.
        socket->write("HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body);
        // Closes after the pending bytes are written, so the reply isn't cut short.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    int m_pictureRequests = 0;
};

TEST_F(TomelarkViewTest, WidthLimitCentresTheBrowserBetweenColouredBands) {
    StoreOption("PARA_WIDTH_LIMIT_IT", "1");
    StoreOption("PARA_WIDTH_LIMITED", "700");
    CTomelarkView* view = OpenPage("white.html", "<body style='background:#ffffff;margin:0'></body>");
    ASSERT_NE(view, nullptr);
    CMainFrame* frame = m_app->GetMainWnd();
    frame->showNormal();
    frame->resize(1100, 700);
    // More than 800 pixels of view around a 700 limit leaves over 100 to share, so each centred
    // band is over 50 wide and the samples 5 pixels from the edges fall inside it.
    ASSERT_TRUE(WaitUntil([&] { return view->width() > 800; }));
    const HorizontalSpan span = LimitedBrowserSpan({0, view->width()}, 700);
    ASSERT_TRUE(WaitUntil([&] { return view->GetBrowserWindow()->geometry().left() == span.left; }));
    EXPECT_EQ(view->GetBrowserWindow()->geometry().width(), span.right - span.left);

    struct Case {
        int stored;
        QColor band;
    };
    const Case cases[] = {
        {0x000000FF, QColor(255, 0, 0)},  // red in the low byte
        {kSystemWindowColor, view->palette().color(QPalette::Window)},
    };
    for (const Case& c : cases) {
        theParaBlock.SetInt(PARA_WIDTH_LIMITED_BG_COLOR, c.stored, false);
        view->update();
        // The page is painted asynchronously, so a new picture is grabbed on every try. The white
        // centre shows that the band colour hasn't covered the page.
        EXPECT_TRUE(WaitUntil([&] {
            const QImage shot = view->grab().toImage();
            return shot.pixelColor(5, shot.height() / 2) == c.band &&
                   shot.pixelColor(shot.width() - 5, shot.height() / 2) == c.band &&
                   shot.pixelColor(shot.width() / 2, shot.height() / 2) == QColor(Qt::white);
        }, 10000)) << std::hex << c.stored;
    }
}

TEST_F(TomelarkViewTest, PageScriptsStayOffWhileTheProgramsScriptsRun) {
    StoreOption("PARA_NO_SCRIPT", "1");
    CTomelarkView* view =
        OpenPage("script.html", "<title>static</title><script>document.title = 'ran';</script><p style='height:4000px'>x</p>");
    ASSERT_NE(view, nullptr);
    // A script that doesn't run gives no signal to wait for, so it gets time to change the title
    // before the title is checked.
    HandleEventsFor(300);
    EXPECT_EQ(m_app->GetDocument()->GetTitle(), "static");
    EXPECT_EQ(view->DownloadFlags() & DLCTL_NO_SCRIPTS, DLCTL_NO_SCRIPTS);

    // The program's own scripts still read and move the scroll position.
    view->ScrollToPosition(0, 500);
    int x = -1;
    int y = -1;
    ASSERT_TRUE(WaitUntil([&] {
        view->GetScrollPosition(&x, &y);
        return y == 500;
    }, 5000));

    // The option changes first, the flags are then worked out from it, and the reload comes last:
    // the script skipped earlier gets its chance only when the page loads again.
    theParaBlock.SetInt(PARA_NO_SCRIPT, 0, false);
    view->UpdateDownloadFlags();
    view->NotifyDownloadControlChanged();
    view->Refresh();
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "ran"; }));
}

TEST_F(TomelarkViewTest, PicturesAreNeverRequestedWhileImagesAreOff) {
    PictureServer server;
    StoreOption("PARA_NO_IMAGE", "1");
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    // The home page must be finished first, so that its load can't be mixed up with that of the
    // server's page.
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    view->OpenLocation(server.PageUrl().toStdString());
    ASSERT_TRUE(WaitForPage(view, "page.htm"));
    HandleEventsFor(500);
    EXPECT_EQ(server.PictureRequests(), 0);

    theParaBlock.SetInt(PARA_NO_IMAGE, 0, false);
    view->UpdateDownloadFlags();
    view->NotifyDownloadControlChanged();
    view->Refresh();
    EXPECT_TRUE(WaitUntil([&] { return server.PictureRequests() >= 1; }));
}

TEST_F(TomelarkViewTest, ScriptMessagesShowNoBox) {
    // Any box that does appear is counted and closed, so the test ends either way.
    int boxesShown = 0;
    QTimer watch;
    // A modal box runs an event loop of its own, in which this timer still fires; that is how a
    // box can be closed while the page's script is waiting on it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) {
                ++boxesShown;
                dialog->reject();
            }
        }
    });
    watch.start(20);
    CTomelarkView* view = OpenPage(
        "alert.html",
        "<title>before</title><script>alert('hello'); console.log('quiet');"
        "document.title = (confirm('sure?') ? 'yes' : 'no') + '/' + prompt('name?', 'x');</script>");
    ASSERT_NE(view, nullptr);
    // The script went on past every question, each answered as refused.
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "no/null"; }));
    EXPECT_EQ(boxesShown, 0);
}

TEST_F(TomelarkViewTest, BrowserIsMadeAgainWhenItsRendererDies) {
    CTomelarkView* view = OpenPage("first.html", "<title>first</title>");
    ASSERT_NE(view, nullptr);
    QWebEngineView* before = view->GetBrowserWindow();
    const qint64 pid = view->GetPage()->renderProcessPid();
    // Zero means no renderer process is running. The check also guards the next line, since kill
    // with pid 0 signals the test's whole process group.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    // The old pointer is only compared, never followed, because its browser may be gone by now.
    ASSERT_TRUE(WaitUntil([&] { return view->GetBrowserWindow() != before; }));
    EXPECT_TRUE(WaitForPage(view, "Tomelark_home.page"));
}

}  // namespace

namespace {

// File Open offers every kind the reader reads, and "All Files" lists files
// without a dot in their names too.
TEST_F(TomelarkViewTest, FileOpenListsEveryFileAndOpensTheChoice) {
    CTomelarkView* view = OpenPage("start.html", "<title>start</title>");
    ASSERT_NE(view, nullptr);
    const std::string chosen = m_files.Write("chosen.html", "<title>chosen</title>");
    QStringList filters;
    {
        // Set up before the command is sent, because the dialog has to be answered while it is
        // open. The filters are copied out for checking after it closes.
        ModalAnswerer<QFileDialog> answer([&](QFileDialog* dialog) {
            filters = dialog->nameFilters();
            // Typed, as a user would: the dialog takes a selection made in code
            // only while its name field has no focus.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                ADD_FAILURE() << "no file name field";
                // Closes the dialog even on failure, so the command can return and the test can
                // end.
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            name->setText(QString::fromStdString(chosen));
            // QFileDialog::accept is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        m_app->GetMainWnd()->OnCmdMsg(ID_FILE_OPEN);
        EXPECT_TRUE(answer.Answered());
    }
    ASSERT_FALSE(filters.isEmpty());
    // Must hold before the fixed indexes below are used; a shorter list would be read past its
    // end.
    ASSERT_EQ(filters.size(), 7);
    EXPECT_TRUE(filters.first().startsWith("Supported Files (*.htm *.html "));
    EXPECT_EQ(filters[2], "Text Files (*.txt)");
    EXPECT_EQ(filters[3], "Doc Files (*.doc *.rtf)");
    EXPECT_EQ(filters.last(), "All Files (*)");
    EXPECT_TRUE(WaitForPage(view, "chosen.html"));
    EXPECT_EQ((*m_app->m_pRecentFileList)[0], chosen);
}

}  // namespace

namespace {

// A page saved from the web still shows its online pictures; the download-control
// options still decide whether they load.
TEST_F(TomelarkViewTest, SavedLocalPageLoadsItsOnlinePictures) {
    PictureServer server;
    const QString picture = QString(server.PageUrl()).replace("page.htm", "pic.png");
    CTomelarkView* view = OpenPage(
        "saved.html", "<title>saved</title><img id='p' src='" + picture.toStdString() + "'>");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitUntil([&] {
        // naturalWidth is 0 until a picture has been decoded, so 8, the width PictureServer draws,
        // proves that it really arrived.
        return view->RunProgramScript(QStringLiteral("document.getElementById('p').naturalWidth")).toInt() == 8;
    }, 10000));
    EXPECT_GE(server.PictureRequests(), 1);

    // The count may already be above 1, so the check after the reload compares with this value
    // rather than with a fixed number.
    const int requested = server.PictureRequests();
    theParaBlock.SetInt(PARA_NO_IMAGE, 1, false);
    view->UpdateDownloadFlags();
    view->Refresh();
    ASSERT_TRUE(WaitForPage(view, "saved.html"));
    HandleEventsFor(500);
    EXPECT_EQ(server.PictureRequests(), requested);
}

}  // namespace
