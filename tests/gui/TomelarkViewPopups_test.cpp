/*
 * Starts the whole reader against small local pages whose scripts or links ask for a new window,
 * then checks where that window ended up. A test writes its pages first and starts the reader on
 * one of them. It then waits for a page to arrive, or lets a fixed time pass when nothing is
 * supposed to happen. The verdict comes from the view's address together with the number of
 * visible top-level browser windows under the main frame. One test takes its page from a tiny HTTP
 * server, because there the opener has to be a web page rather than a local file.
 */
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QTcpServer>
#include <QTest>
#include <QTcpSocket>
#include <QWebEngineView>

namespace {

// One web page on 127.0.0.1 whose script opens a window 2 s after it loaded.
class WebPageServer : public QObject {
public:
    explicit WebPageServer(QByteArray body) : m_body(std::move(body)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several queued connections, so the queue is drained until
            // it returns null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in pieces, so the bytes so far are kept on the socket
                    // itself. After "GET /page.htm HT" there is no blank line yet, and the handler
                    // waits for the next piece.
                    const QByteArray request = socket->property("request").toByteArray() + socket->readAll();
                    socket->setProperty("request", request);
                    if (!request.contains("\r\n\r\n")) return;
                    // The requested path is not looked at: each complete request gets the same
                    // body. The length is counted in bytes, as m_body is a byte array.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                  QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Closes only after the queued reply has been written; the disconnected signal
                    // then frees the socket.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one; Url() reads it back and is meaningful
        // only after this call.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/page.htm").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
    QByteArray m_body;
};

class TomelarkViewPopupsTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        theParaBlock.Reset(false);
        m_target = m_files.Write("target.html", "<title>target</title><p>target</p>");
    }

    // Uses EXPECT because ASSERT needs a function returning void. The view may therefore come back
    // null, and callers check it before going on.
    CTomelarkView* Open(const std::string& name, const std::string& script) {
        const std::string page = m_files.Write(name, "<title>opener</title><p>opener</p><script>" + script + "</script>");
        CTomelarkView* view = StartReader({QString::fromStdString(page)});
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(WaitForPage(view, QString::fromStdString(name)));
        }
        return view;
    }

    // Only the file name goes into the script: "/tmp/a/target.html" gives
    // window.open('target.html');. It resolves against the opener's address, so both pages must
    // lie in the same directory.
    std::string OpenTarget() const { return "window.open('" + m_target.substr(m_target.rfind('/') + 1) + "');"; }

    // Browser windows of their own, beside the reader's.
    int PopupWindows() const {
        int count = 0;
        for (QWebEngineView* browser : m_app->GetMainWnd()->findChildren<QWebEngineView*>()) {
            // The search also finds the reader's embedded browser, which is not a top-level window
            // and so is not counted.
            if (browser->isWindow() && browser->isVisible()) ++count;
        }
        return count;
    }

    std::string m_target;
};

TEST_F(TomelarkViewPopupsTest, AWindowOpenedWhileThePageLoadsIsBlocked) {
    CTomelarkView* view = Open("opener.html", OpenTarget());
    ASSERT_NE(view, nullptr);
    // A window that must not appear cannot be waited for, so the script simply gets time to act.
    HandleEventsFor(1500);
    EXPECT_TRUE(view->GetLocationURL().endsWith("opener.html"));
    EXPECT_EQ(PopupWindows(), 0);
}

TEST_F(TomelarkViewPopupsTest, OneLaterShowsInTheReadersOwnView) {
    CTomelarkView* view = Open("opener.html", "setTimeout(function () { " + OpenTarget() + " }, 2000);");
    ASSERT_NE(view, nullptr);
    // Set to a known value so that the last check proves it was cleared, not that it was empty all
    // along.
    view->m_strRestoreLocation = "pending";
    EXPECT_TRUE(WaitForPage(view, "target.html"));
    EXPECT_EQ(PopupWindows(), 0);
    EXPECT_TRUE(view->m_strRestoreLocation.empty());
}

// A link to a new window clicked by the reader opens in the view, and the page
// the reader came from is one step back, by the Back command and by the
// engine's history keys, as after any other link.
TEST_F(TomelarkViewPopupsTest, BackReturnsFromACaughtPopupToItsOpener) {
    // The link is a 300-pixel block, so the click at (40, 40) lands on it.
    const std::string page =
        m_files.Write("opener.html", "<title>opener</title><a href='target.html' target='_blank' "
                                     "style='display:block;height:300px'>target</a>");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "opener.html"));
    CMainFrame* frame = m_app->GetMainWnd();
    frame->activateWindow();
    QWidget* input = view->GetBrowserWindow()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(40, 40));
    ASSERT_TRUE(WaitForPage(view, "target.html"));
    EXPECT_EQ(PopupWindows(), 0);

    struct Step {
        const char* how;
        int command;  // the command the step takes
        std::function<void()> go;
        const char* arrivesAt;
    };
    // The order matters: each step starts where the previous one ended, beginning at target.html,
    // so keys and commands each go back once and forward once.
    const Step steps[] = {
        {"Alt+Left", ID_GO_BACK, [&] { QTest::keyClick(input, Qt::Key_Left, Qt::AltModifier); }, "opener.html"},
        {"Alt+Right", ID_GO_FORWARD, [&] { QTest::keyClick(input, Qt::Key_Right, Qt::AltModifier); }, "target.html"},
        {"Back", ID_GO_BACK, [&] { frame->OnCmdMsg(ID_GO_BACK); }, "opener.html"},
        {"Forward", ID_GO_FORWARD, [&] { frame->OnCmdMsg(ID_GO_FORWARD); }, "target.html"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.how);
        // Enabled as the window's idle update finds the page's history.
        ASSERT_TRUE(WaitUntil([&] { return frame->ActionFor(step.command)->isEnabled(); }, 5000));
        step.go();
        EXPECT_TRUE(WaitForPage(view, step.arrivesAt)) << view->GetLocationURL().toStdString();
    }
}

TEST_F(TomelarkViewPopupsTest, WithPopupsAllowedAWindowOfItsOwnOpens) {
    // Stored before Open() starts the reader; the tests that expect no window leave this option
    // alone.
    StoreOption("PARA_NO_POP_WND", "0");
    CTomelarkView* view = Open("opener.html", OpenTarget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return PopupWindows() == 1; }, 10000));
    QWebEngineView* popup = nullptr;
    for (QWebEngineView* browser : m_app->GetMainWnd()->findChildren<QWebEngineView*>()) {
        if (browser->isWindow()) popup = browser;
    }
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return popup->url().toString().endsWith("target.html"); }, 10000));
    EXPECT_TRUE(qobject_cast<CCustomControlSite*>(popup->page()) != nullptr);
    EXPECT_TRUE(view->GetLocationURL().endsWith("opener.html"));
}

TEST_F(TomelarkViewPopupsTest, AWebPagesLocalTargetIsDropped) {
    // The two-second delay takes the call past page loading, so blocking during the load is not
    // what stops it. The 3500 ms wait below outlasts the timer.
    const QByteArray body = "<title>web</title><script>setTimeout(function () { window.open('file://" +
                            QByteArray::fromStdString(m_target) + "'); }, 2000);</script>";
    WebPageServer server(body);
    CTomelarkView* view = StartReader({server.Url()});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "page.htm"));
    HandleEventsFor(3500);
    EXPECT_TRUE(view->GetLocationURL().endsWith("page.htm"));
    EXPECT_EQ(PopupWindows(), 0);
}

TEST_F(TomelarkViewPopupsTest, AFilteredAddressIsNeverOpened) {
    // Written before the reader starts. The entry's capital C still has to match casino.html.
    WriteFileBytes(platform::DataFilePath(".flt"), "Casino\r\n");
    const std::string filtered = m_files.Write("casino.html", "<title>casino</title>");
    const std::string page = m_files.Write("start.html", "<title>start</title>");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "start.html"));
    view->OpenLocation(filtered);
    HandleEventsFor(1500);
    EXPECT_TRUE(view->GetLocationURL().endsWith("start.html"));

    // With the filter off the same address opens, which shows that the filter, not a bad path,
    // held it back before.
    theParaBlock.SetInt(PARA_WND_FILTER, 0, false);
    view->OpenLocation(filtered);
    EXPECT_TRUE(WaitForPage(view, "casino.html"));
}

}  // namespace
