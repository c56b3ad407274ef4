// What the engine would download: local files and archive entries go to the
// desktop's program (a stand-in opener on PATH records what it is handed), files
// from the web are saved where the user says, and every end is told.
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/PasswordList.h"
#include "frame/DownloadHandler.h"
#include "frame/MainFrame.h"
#include "frame/ProgressStatusBar.h"
#include "tests/support/ArchiveTestSupport.h"
#include "view/CommandIds.h"
#include "webserver/WebServer.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

// Answers GET requests on 127.0.0.1 from a table of path -> reply bytes.
class ReplyServer : public QObject {
public:
    // One newConnection signal may stand for several waiting sockets, hence the loop. The sockets
    // delete themselves on disconnecting, and their handlers go with them because the socket is
    // the context object. Listening without a port number takes a free one.
    ReplyServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    // The port is known once the constructor is listening; `path` has to start with a slash.
    QString Url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }
    // The reply's bytes; those after `pauseAt` follow a second later, so that the
    // receiver sees the transfer under way.
    void Reply(const QByteArray& path, const QByteArray& bytes, qsizetype pauseAt = -1) {
        // A second call for the same path replaces the first. A negative `pauseAt` sends the reply
        // in one go.
        m_replies[path] = {bytes, pauseAt};
    }

private:
    // Runs once for each batch of bytes that arrives, so the request is collected in a property of
    // the socket until the blank line ends its headers. The path is the second word of the first
    // line: "GET /page.htm HTTP/1.1" gives "/page.htm".
    void Answer(QTcpSocket* socket) {
        const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n")) return;
        const QByteArray path = request.split(' ').value(1);
        const auto it = m_replies.find(path);
        if (it == m_replies.end()) {
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const auto& [bytes, pauseAt] = it->second;
        if (pauseAt < 0) {
            socket->write(bytes);
            // disconnectFromHost still sends what is waiting to be written before it closes the
            // connection.
            socket->disconnectFromHost();
            return;
        }
        socket->write(bytes.left(pauseAt));
        // The socket is the timer's context, so if the receiver hangs up first and the socket is
        // deleted, the callback does not run. The rest is copied, since `bytes` refers into the
        // table.
        QTimer::singleShot(1000, socket, [socket, rest = bytes.mid(pauseAt)] {
            socket->write(rest);
            socket->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    std::map<QByteArray, std::pair<QByteArray, qsizetype>> m_replies;
};

// The declared length is the body's own unless one is given; a larger one makes a reply that ends
// too early. The attachment header asks the engine to save the file instead of showing it.
QByteArray Attachment(const QByteArray& name, const QByteArray& body, qint64 declaredLength = -1) {
    return "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Length: " + QByteArray::number(declaredLength < 0 ? body.size() : declaredLength) +
           "\r\n\r\n" + body;
}

QByteArray HtmlReply(const QByteArray& html) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(html.size()) +
           "\r\n\r\n" + html;
}

class DownloadTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
        // Copied before PATH is changed, because the pointer from getenv need not outlive setenv.
        // TearDown puts this value back.
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The opener copies what it is handed before it logs it: the reader
        // may remove its temporary files by the time the test looks.
        const std::string opener = m_bin.Write(kDesktopOpener,
                                               "#!/bin/sh\ncp \"$1\" '" + m_bin.File("opened.copy") + "'\n"
                                               "printf '%s\\n' \"$1\" >> '" + m_bin.File("opened.log") + "'\n");
        chmod(opener.c_str(), 0755);
        setenv("PATH", (m_bin.path().string() + ":" + m_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        ReaderTest::TearDown();
    }

    // One path for each line of the log, in the order of opening. The tests poll this while the
    // opener runs as a process of its own.
    std::vector<std::string> Opened() const {
        std::istringstream lines(TempDir::Read(m_bin.File("opened.log")));
        std::vector<std::string> opened;
        for (std::string line; std::getline(lines, line);) opened.push_back(line);
        return opened;
    }

    QString MessageText() const { return m_app->GetMainWnd()->StatusBar()->PaneFor(ID_SEPARATOR)->text(); }

    TempDir m_bin;
    std::string m_path;
};

TEST_F(DownloadTest, LocalFilesTheEngineDoesNotShowGoToTheDesktopsProgram) {
    StoreOption("PARA_NO_ACTIVEX", "1");  // no plug-ins: no PDF viewer either
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    // The whole log is compared each time, so a file opened twice or out of order fails as well as
    // one that is missing.
    std::vector<std::string> expected;
    for (const char* name : {"报告.doc", "letter.rtf", "paper.pdf"}) {
        SCOPED_TRACE(name);
        const std::string file = m_files.Write(name, std::string("content of ") + name);
        view->OpenLocation(file);
        expected.push_back(file);
        ASSERT_TRUE(WaitUntil([&] { return Opened() == expected; }, 10000));
        // The script copies before it logs, so once the path is in the log the copy is complete.
        EXPECT_EQ(TempDir::Read(m_bin.File("opened.copy")), std::string("content of ") + name);
        EXPECT_EQ(MessageText(), QStringLiteral("已交给桌面程序打开：") + QString::fromStdString(file));
    }
    EXPECT_TRUE(view->GetLocationURL().contains("Tomelark_home.page"));
}

TEST_F(DownloadTest, WithoutTheDesktopsOpenerTheUserIsTold) {
    // Replaces the PATH from SetUp with a folder that holds no opener; TearDown restores the saved
    // one.
    setenv("PATH", m_files.path().c_str(), 1);
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    const std::string file = m_files.Write("a.doc", "doc");
    QString shown;
    // In place before the file is opened, because the message box is modal and has to be answered
    // while WaitUntil handles events.
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        shown = box->text();
        box->accept();
    });
    view->OpenLocation(file);
    ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }, 10000));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("无法打开这个文件：\n") + QString::fromStdString(file))) << shown.toStdString();
}

// A page's mail link goes to the desktop's mail program, and when the desktop
// has none (its opener then fails, as xdg-open does) the user is told.
TEST_F(DownloadTest, MailLinkGoesToTheDesktopOrTheUserIsTold) {
    const std::string address = "mailto:someone@example.org?subject=%E4%BD%A0%E5%A5%BD";
    CTomelarkView* view = OpenPage("mail.html", "<title>mail</title><a href='" + address +
                                                    "' style='display:block;height:300px'>mail</a>");
    ASSERT_NE(view, nullptr);
    QWidget* input = view->GetBrowserWindow()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(WaitUntil([&] { return Opened().size() == 1; }, 10000));
    EXPECT_EQ(Opened().front(), address);

    const std::string failing = m_bin.Write(kDesktopOpener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                                                 m_bin.File("opened.log") + "'\nexit 3\n");
    chmod(failing.c_str(), 0755);
    QString shown;
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        shown = box->text();
        box->accept();
    });
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }, 10000));
    EXPECT_EQ(Opened().size(), 2u);
    EXPECT_EQ(shown, QStringLiteral("无法写邮件到这个地址：\nmailto:someone@example.org?subject=你好\n"
                                    "桌面的打开程序 xdg-open 没有找到，或没有找到收发邮件的程序。"));
    EXPECT_TRUE(view->GetLocationURL().endsWith("mail.html"));
}

// An entry of a book that the engine does not show is written to a temporary
// file of ours, handed on, and removed when the reader ends.
TEST_F(DownloadTest, ArchiveEntryGoesToTheDesktopsProgramFromAPrivateFile) {
    archive_test::StoredZipWriter zip;
    zip.Add("index.htm", "<title>index</title><a href='notes.doc'>notes</a>");
    zip.Add("notes.doc", "DOC BYTES");
    const std::string book = m_files.File("book.zip");
    zip.Write(book);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitUntil([&] { return Opened().size() == 1; }, 10000));
    const std::filesystem::path opened = Opened().front();
    EXPECT_EQ(opened.filename(), "notes.doc");
    EXPECT_EQ(TempDir::Read(m_bin.File("opened.copy")), "DOC BYTES");
    // A folder of ours alone, outside the archive's folder.
    const std::filesystem::path folder = opened.parent_path().parent_path();
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(folder.parent_path(), m_files.path());
    EXPECT_TRUE(view->GetLocationURL().endsWith("index.htm"));

    // The temporary file has to last as long as the reader, so its removal can be checked only
    // after this.
    StopReader();
    EXPECT_FALSE(std::filesystem::exists(opened));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A saved web page in one MHTML file: a heading, and a picture that only the
// file's second part holds.
std::string MhtmlPage() {
    const char* lines[] = {
        "From: <Saved by the engine>",
        "Snapshot-Content-Location: http://example.org/page.html",
        "Subject: saved",
        "MIME-Version: 1.0",
        "Content-Type: multipart/related;",
        "\ttype=\"text/html\";",
        "\tboundary=\"----part----\"",
        "",
        "------part----",
        "Content-Type: text/html",
        "Content-Transfer-Encoding: quoted-printable",
        "Content-Location: http://example.org/page.html",
        "",
        "<html><head><title>saved</title></head><body><h1>Inside the MHT</h1>"
        "<img src=3D\"http://example.org/dot.png\"></body></html>",
        "------part----",
        "Content-Type: image/png",
        "Content-Transfer-Encoding: base64",
        "Content-Location: http://example.org/dot.png",
        "",
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
        "------part------",
    };
    std::string text;
    for (const char* line : lines) text += std::string(line) + "\r\n";
    return text;
}

// What the saved page shows: its heading and the width of its picture (0 when
// the picture did not come).
QString MhtmlPageShown(CTomelarkView* view) {
    return view
        ->RunProgramScript(QStringLiteral("document.querySelector('h1') ? document.querySelector('h1').textContent + "
                                          "' ' + document.querySelector('img').naturalWidth : ''"))
        .toString();
}

// The engine shows an MHTML page only from a local file; the book's entry is
// shown from a private copy as the entry itself: the book stays open, the entry
// is the reading position, the page before it one step back.
TEST_F(DownloadTest, SavedMhtmlPageOfABookShowsInTheView) {
    StoreOption("PARA_SAVE_RST", "1");
    archive_test::StoredZipWriter zip;
    zip.Add("index.htm",
            "<title>index</title><a href='saved/page.mht' style='display:block;height:300px'>saved page</a>");
    zip.Add("saved/page.mht", MhtmlPage());
    const std::string book = m_files.File("book.zip");
    zip.Write(book);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    const QString entry = view->GetLocationURL().replace(QStringLiteral("index.htm"), QStringLiteral("saved/page.mht"));
    QTest::mouseClick(view->GetBrowserWindow()->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(WaitUntil([&] { return MhtmlPageShown(view) == QStringLiteral("Inside the MHT 1"); }))
        << MhtmlPageShown(view).toStdString();
    const std::filesystem::path copy = view->GetPage()->url().toLocalFile().toStdString();
    EXPECT_EQ(copy.filename(), "page.mht");
    struct stat info {};
    ASSERT_EQ(stat(copy.parent_path().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_TRUE(WaitUntil([&] { return view->GetLocationURL() == entry && view->IsDocumentComplete(); }))
        << view->GetLocationURL().toStdString();
    EXPECT_EQ(theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP), entry.toStdString());
    EXPECT_TRUE(theWebServer.IsRunning());
    EXPECT_TRUE(Opened().empty());

    m_app->GetMainWnd()->OnCmdMsg(ID_GO_BACK);
    ASSERT_TRUE(WaitForPage(view, "index.htm")) << view->GetLocationURL().toStdString();
    m_app->GetMainWnd()->OnCmdMsg(ID_GO_FORWARD);
    EXPECT_TRUE(WaitUntil([&] { return MhtmlPageShown(view) == QStringLiteral("Inside the MHT 1"); }));
    EXPECT_TRUE(WaitUntil([&] { return theParaBlock.m_strings.GetString(PARA_STR_CUR_PATH_IN_ZIP) == entry.toStdString(); }));

    // The copy goes with the program; the next start shows the entry again.
    m_app->GetMainWnd()->close();
    StopReader();
    EXPECT_FALSE(std::filesystem::exists(copy.parent_path().parent_path()));
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/saved/page.mht");
    view = StartReader();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return MhtmlPageShown(view) == QStringLiteral("Inside the MHT 1"); }));
    EXPECT_TRUE(view->GetLocationURL().endsWith("saved/page.mht")) << view->GetLocationURL().toStdString();
}

// In a frame the engine refuses an MHTML page from a file as well: the page
// around it keeps the view, and the entry goes where other entries the engine
// does not show go.
TEST_F(DownloadTest, SavedMhtmlPageInAFrameLeavesTheViewToItsPage) {
    archive_test::StoredZipWriter zip;
    zip.Add("index.htm", "<title>index</title><iframe src='page.mht'></iframe>");
    zip.Add("page.mht", MhtmlPage());
    const std::string book = m_files.File("book.zip");
    zip.Write(book);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    ASSERT_TRUE(WaitUntil([&] { return Opened().size() == 1; }, 10000));
    EXPECT_EQ(std::filesystem::path(Opened().front()).filename(), "page.mht");
    HandleEventsFor(500);
    EXPECT_TRUE(view->GetLocationURL().endsWith("index.htm")) << view->GetLocationURL().toStdString();
}

// Adds a local web server and a download folder. SetUp serves the page with the link, and each
// test registers its own reply for /book.zip before it calls FollowTheLink.
class WebDownloadTest : public DownloadTest {
protected:
    void SetUp() override {
        DownloadTest::SetUp();
        // The user's download folder, as the desktop names it.
        m_downloads = m_files.path() / "下载";
        std::filesystem::create_directories(m_downloads);
        // Written before the reader starts, so that the save dialog can propose this folder.
        WriteFileBytes(m_config.File("user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"" + m_downloads.string() + "\"\n");
        m_server.Reply("/page.htm", HtmlReply("<title>web</title><a href='/book.zip'>book</a>"));
    }

    // Opens the web page and follows its link; the save dialog is answered by
    // `answer`, which also sees what the dialog proposed.
    void FollowTheLink(const std::function<void(QFileDialog*)>& answer) {
        // The reader is started here, so replies and options must be ready before the call.
        CTomelarkView* view = StartReader();
        ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
        view->OpenLocation(m_server.Url("/page.htm").toStdString());
        ASSERT_TRUE(WaitForPage(view, "page.htm"));
        ModalAnswerer<QFileDialog> dialog([&](QFileDialog* d) {
            m_proposedFolder = d->directory().absolutePath();
            // Noted before `answer` runs, because Choose overwrites the proposed name in this same
            // field.
            if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) m_proposedName = name->text();
            answer(d);
        });
        view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
        // Returns once the dialog has been answered, not when the download has ended; the tests
        // wait for the message that tells the end.
        ASSERT_TRUE(WaitUntil([&] { return dialog.Answered(); }, 10000));
    }

    static void Choose(QFileDialog* dialog, const std::string& path) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "no file name field";
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        name->setText(QString::fromStdString(path));
        // Called by name because accept is protected in QFileDialog.
        QMetaObject::invokeMethod(dialog, "accept");
    }

    ReplyServer m_server;
    std::filesystem::path m_downloads;
    QString m_proposedFolder;
    QString m_proposedName;
};

TEST_F(WebDownloadTest, FileFromTheWebIsSavedWhereTheUserSays) {
    const QByteArray body(300 * 1024, 'z');
    const QByteArray reply = Attachment("book.zip", body);
    // The body has 307200 bytes and the pause comes 153600 before the end, so the headers and half
    // of the body arrive first and the rest a second later. That gives the progress bar time to
    // appear.
    m_server.Reply("/book.zip", reply, reply.size() - body.size() / 2);
    const std::string target = m_files.File("saved.zip");
    bool progressShown = false;
    FollowTheLink([&](QFileDialog* dialog) {
        // The progress pane shows the download as it comes.
        auto* bar = m_app->GetMainWnd()->StatusBar()->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // The bar is hidden again at the end, so its being visible is noted at each change of
        // value. `bar` is captured by value, as it is local to this callback, while progressShown
        // belongs to the test and outlives it. The connection is made before Choose lets the
        // saving begin.
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [&, bar] { progressShown |= bar->isVisible(); });
        Choose(dialog, target);
    });
    EXPECT_EQ(m_proposedFolder.toStdString(), m_downloads.string());
    EXPECT_EQ(m_proposedName, "book.zip");
    // The completion message is the sign that the file can be read and the progress bar checked.
    ASSERT_TRUE(WaitUntil([&] { return MessageText() == QStringLiteral("下载完成：") + QString::fromStdString(target); }))
        << MessageText().toStdString();
    EXPECT_EQ(TempDir::Read(target), body.toStdString());
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(m_app->GetMainWnd()->StatusBar()->IsProgressVisible());
    EXPECT_TRUE(Opened().empty());
}

TEST_F(WebDownloadTest, DownloadCutShortIsReported) {
    // Thirteen bytes come where 100000 are announced, and then the server closes the connection.
    m_server.Reply("/book.zip", Attachment("book.zip", "only a little", 100000));
    const std::string target = m_files.File("cut.zip");
    QString shown;
    // Set up before the link is followed, so it is ready whenever the failure is reported. It
    // answers message boxes and leaves the file dialog to the answerer in FollowTheLink.
    ModalAnswerer<QMessageBox> notice([&](QMessageBox* box) {
        shown = box->text();
        box->accept();
    });
    FollowTheLink([&](QFileDialog* dialog) { Choose(dialog, target); });
    ASSERT_TRUE(WaitUntil([&] { return notice.Answered(); })) << MessageText().toStdString();
    EXPECT_EQ(shown, QStringLiteral("下载失败：\n") + QString::fromStdString(target) +
                         QStringLiteral("\n服务器没有送来完整的文件。"));
    EXPECT_EQ(MessageText(), QStringLiteral("下载失败：") + QString::fromStdString(target));
    EXPECT_FALSE(m_app->GetMainWnd()->StatusBar()->IsProgressVisible());
}

TEST_F(WebDownloadTest, DownloadTheUserDeclinesSaysSoAndSavesNothing) {
    m_server.Reply("/book.zip", Attachment("book.zip", "zip bytes"));
    FollowTheLink([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "reject"); });
    // No target was chosen, so the message gives the bare file name instead of a path.
    EXPECT_TRUE(WaitUntil([&] { return MessageText() == QStringLiteral("下载已取消：book.zip"); }))
        << MessageText().toStdString();
    // The folder was created empty in SetUp, so a partial file left behind would show up here too.
    EXPECT_TRUE(std::filesystem::is_empty(m_downloads));
}

}  // namespace
