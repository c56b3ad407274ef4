// The reader end to end on books it reads through its local server: ZIP files
// made by Debian's zip in the test's own folder, opened the way a user opens
// them, checked by the page shown, the status bar and the INI file left behind.
#include "tests/gui/BookFixtures.h"
#include "tests/gui/GuiTestSupport.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "archive/ArchiveSession.h"
#include "archive/PasswordList.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/MainFrame.h"
#include "frame/ProgressStatusBar.h"
#include "platform/CodePage.h"
#include "platform/PortChoice.h"
#include "tests/support/ArchiveTestSupport.h"
#include "tests/support/RarTestSupport.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"
#include "webserver/WebServer.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Entries = ZipEntries;

std::string Page(const std::string& title, const std::string& body) { return TestPage(title, body); }
std::string LongPage(const std::string& title) { return LongTestPage(title); }

class ArchiveRoadTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    }

    // The archive `name` in the test's folder with the entries given, and their
    // folders as entries of their own; encrypted when a password is given.
    std::string MakeZip(const std::string& name, const Entries& entries, const std::string& password = {}) {
        return MakeTestZip(m_files, name, entries, password);
    }

    // A book whose names list picks cover.htm, though a.htm sorts first.
    std::string MakeBook(const std::string& name = "book.zip", const std::string& password = {}) {
        WriteDataFile(".zhp", "cover\r\n");
        return MakeZip(name,
                       {{"a.htm", Page("A", "a")},
                        {"cover.htm", Page("Cover", "<a href='text/ch1.htm'>第一章</a>")},
                        {"text/ch1.htm", LongPage("Chapter 1")},
                        {"notes.dat", "not a page"}},
                       password);
    }

    static void WriteDataFile(const char* extension, const std::string& content) {
        const std::string path = platform::DataFilePath(extension);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFileBytes(path, content);
    }

    QString ArchiveIndicator() const {
        return m_app->GetMainWnd()->StatusBar()->PaneFor(ID_INDICATOR_ARCHIVE)->text();
    }

    static QString PageText(CTomelarkView* view) {
        return view->RunProgramScript(QStringLiteral("document.body ? document.body.innerText : ''")).toString();
    }

    static QString ServerAddress(const std::string& entry) {
        return QString::fromStdString(g_serverBaseUrl.Get() + entry);
    }
};

TEST_F(ArchiveRoadTest, BookOpensAtTheNamedHomePageThroughTheLocalServer) {
    const std::string book = MakeBook();
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "cover.htm")) << view->GetLocationURL().toStdString();

    EXPECT_TRUE(theWebServer.IsRunning());
    EXPECT_EQ(view->GetLocationURL(), ServerAddress("cover.htm"));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "Cover"; }));
    // Three pages listed of four files; the folder entry counts for nothing.
    EXPECT_EQ(ArchiveIndicator(), "3/4");
    EXPECT_EQ(m_app->GetMainWnd()->AddressBar()->currentText(), "cover.htm");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/cover.htm");

    // A link inside the book is one more request to the same server.
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitForPage(view, "text/ch1.htm"));
    EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains("Chapter 1"); }));
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/text/ch1.htm");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);

    view->OpenLocation(ServerAddress("missing.htm").toStdString());
    ASSERT_TRUE(WaitForPage(view, "missing.htm"));
    EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains("404 Resource not found"); }))
        << PageText(view).toStdString();
}

TEST_F(ArchiveRoadTest, RarBookOpensThroughTheLocalServer) {
    rar_test::StoredRarWriter writer;
    writer.AddDirectory("text");
    writer.Add("index.htm", Page("Home", "<a href='text/ch1.htm'>one</a>"));
    writer.Add("text\\ch1.htm", Page("One", "Chapter 1"));
    writer.Add("text\\pic.gif", "GIF89a");
    const std::string book = m_files.Write("book.rar", writer.Build());
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "index.htm")) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "Home"; }));
    EXPECT_EQ(ArchiveIndicator(), "2/3");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);

    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitForPage(view, "text/ch1.htm"));
    EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains("Chapter 1"); }));

    view->OpenLocation(ServerAddress("text/missing.htm").toStdString());
    ASSERT_TRUE(WaitForPage(view, "missing.htm"));
    EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains("404 Resource not found"); }));
}

// A listing that needs the password asks from its own thread, and the answer
// typed into the question opens the book.
TEST_F(ArchiveRoadTest, RarBookWithEncryptedNamesAsksWhileItLists) {
    const std::string book =
        m_files.Write("names.rar", TempDir::Read(rar_test::Sample("test_read_format_rar4_encrypted_filenames.rar")));
    WriteDataFile(".pwd", "wrong\r\n");
    bool windowShown = false;
    ModalAnswerer<CArchivePasswordsDlg> answer([&](CArchivePasswordsDlg* dialog) {
        // Start-up lists the book before its window shows: the question comes over the window.
        windowShown = m_app->GetMainWnd() && m_app->GetMainWnd()->isVisible();
        QTest::keyClicks(dialog->ComboEdit(), "password");
        QTest::keyClick(dialog->ComboEdit(), Qt::Key_Return);
    });
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "a.txt")) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(answer.Answered());
    EXPECT_TRUE(windowShown);
    EXPECT_EQ(ArchiveIndicator(), "4/4");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);
}

// A listing that takes long (here: it waits for the password) does not hold the
// window: events queued before the opening are handled meanwhile, and a location
// asked for meanwhile is opened after the book, not in the middle of it.
TEST_F(ArchiveRoadTest, EventsAreHandledWhileABookListsLongAndWhatIsAskedMeanwhileOpensAfterIt) {
    const std::string book =
        m_files.Write("names.rar", TempDir::Read(rar_test::Sample("test_read_format_rar4_encrypted_filenames.rar")));
    const std::string later = m_files.Write("later.htm", Page("Later", "asked while the book listed"));
    ModalAnswerer<CArchivePasswordsDlg> answer([&](CArchivePasswordsDlg* dialog) {
        QTest::keyClicks(dialog->ComboEdit(), "password");
        QTest::keyClick(dialog->ComboEdit(), Qt::Key_Return);
    });
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));

    bool opening = true;
    bool handledWhileOpening = false;
    QMetaObject::invokeMethod(
        view,
        [&] {
            handledWhileOpening = opening;
            view->OpenLocation(later);
        },
        Qt::QueuedConnection);
    view->OpenFileAnew(book);
    opening = false;
    EXPECT_TRUE(handledWhileOpening);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "a.txt");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);

    ASSERT_TRUE(WaitForPage(view, "later.htm")) << view->GetLocationURL().toStdString();
    HandleEventsFor(500);
    EXPECT_TRUE(view->GetLocationURL().endsWith("later.htm")) << view->GetLocationURL().toStdString();
}

TEST_F(ArchiveRoadTest, CompressedRarSampleOpensAtItsHomePage) {
    const std::string book = rar_test::Sample("test_read_format_rar_compress_best.rar");
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "LibarchiveAddingTest.html")) << view->GetLocationURL().toStdString();
    EXPECT_EQ(view->GetLocationURL(), ServerAddress("LibarchiveAddingTest.html"));
    // Three documents of four files; the folders count for nothing.
    EXPECT_EQ(ArchiveIndicator(), "3/4");
    EXPECT_TRUE(WaitUntil([&] { return !PageText(view).isEmpty(); }));
    EXPECT_FALSE(PageText(view).contains("404 Resource not found"));
}

TEST_F(ArchiveRoadTest, ChineseEntryNamesAreServed) {
    const std::string book = MakeZip("中文.zip", {{"正文/第一章.htm", Page("第一章", "<a href='第二章.htm'>下一章</a>")},
                                                 {"正文/第二章.htm", Page("第二章", "第二章正文")}});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, QUrl::toPercentEncoding("第一章.htm"))) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "第一章"; }));
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitForPage(view, QUrl::toPercentEncoding("第二章.htm")));
    EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains("第二章正文"); }));
    // Stored as the browser has it, so that the next start asks for the same entry.
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/" + QUrl::toPercentEncoding("正文/第二章.htm", "/").toStdString());
}

// A text file reads as it does from the disk: UTF-8 text is declared so (the
// engine would read it in windows-1252), GBK text is still guessed right.
TEST_F(ArchiveRoadTest, ChinesePlainTextReadsRightInUtf8AndGbk) {
    const std::string line = "这是一个说明文件。";
    std::string utf8;
    for (int i = 0; i < 200; ++i) utf8 += line + "\n";
    const std::string varied =
        "第一章　山中岁月\n"
        "那一年的春天来得特别早，山脚下的桃花在二月底就开了。村里的老人说，这是好年成的兆头。"
        "少年每天清晨背着书包走过长长的石板路，到镇上的学堂去读书。先生是个严厉的人，"
        "讲起古文来却总是眉飞色舞，仿佛那些千百年前的故事就发生在昨天。放学以后，"
        "他常常坐在河边的柳树下，看渔船慢慢地划过水面，想着外面的世界究竟是什么样子。\n";
    const std::optional<std::string> gbk = platform::Utf8ToGb18030(varied + varied + varied);
    ASSERT_TRUE(gbk);
    const std::pair<std::string, std::string> books[] = {
        {MakeZip("utf8.zip", {{"说明.txt", utf8}}), line},
        {MakeZip("gbk.zip", {{"山中.txt", *gbk}}), "那一年的春天来得特别早"},
    };
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    for (const auto& [book, text] : books) {
        SCOPED_TRACE(book);
        view->OpenLocation(book);
        ASSERT_TRUE(WaitForPage(view, ".txt")) << view->GetLocationURL().toStdString();
        EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains(QString::fromStdString(text)); }))
            << PageText(view).left(80).toStdString();
    }
}

// A minute of silence in 8-bit PCM at 8 kHz (480 KB), for a media element to
// seek in past what it loads at first.
std::string SilentWave() {
    const std::uint32_t samples = 60 * 8000;
    std::string wave = "RIFF";
    auto put32 = [&wave](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) wave += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    auto put16 = [&wave](std::uint16_t value) {
        wave += static_cast<char>(value & 0xff);
        wave += static_cast<char>(value >> 8);
    };
    put32(36 + samples);
    wave += "WAVEfmt ";
    put32(16);
    put16(1);        // PCM
    put16(1);        // mono
    put32(8000);     // samples a second
    put32(8000);     // bytes a second
    put16(1);        // bytes a sample
    put16(8);        // bits a sample
    wave += "data";
    put32(samples);
    wave += std::string(samples, '\x80');
    return wave;
}

// A zipped site as the common documentation generators and saved pages make it
// works in a book as it does from the disk: what the engine refuses of a wrong
// type (a style sheet and a module script with a version query, a module
// worker, a picture with a query), a page in UTF-8 that declares no character
// set, a search page with a query, a link to a folder, a text file without an
// extension, and a sound sought to where it has not been loaded yet.
TEST_F(ArchiveRoadTest, ZippedSiteWorksAsItDoesFromTheDisk) {
    const std::string book = MakeZip(
        "site.zip",
        {{"index.html",
          "<!DOCTYPE html>\n<html><head><title>书首页</title>"
          "<link rel='stylesheet' href='_static/site.css?2022.1'>"
          "<script type='module' src='app.mjs?v=3'></script></head>"
          "<body><p id='p'>书首页</p><img id='pic' src='pic.svg?v=2'>"
          "<audio id='sound' preload='metadata' src='tone.wav'></audio>"
          "<a href='sub/'>sub</a></body></html>"},
         {"_static/site.css", "#p { color: rgb(1, 2, 3); }"},
         {"app.mjs", "import { word } from './lib.mjs';\n"
                     "document.body.dataset.module = word;\n"
                     "const worker = new Worker('worker.mjs', { type: 'module' });\n"
                     "worker.onmessage = (e) => { document.body.dataset.worker = e.data; };\n"},
         {"lib.mjs", "export const word = 'ran';\n"},
         {"worker.mjs", "import { word } from './lib.mjs';\npostMessage(word);\n"},
         {"pic.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='7' height='5'/>"},
         {"tone.wav", SilentWave()},
         {"search.html", "<!DOCTYPE html><title>Search</title><p>search page</p>"},
         {"sub/index.html", "<!DOCTYPE html><title>Sub</title><p>folder page</p>"},
         {"README", "Read <http://example.org/> first.\nSecond line.\n"}});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForPage(view, "index.html")) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "书首页"; }))
        << m_app->GetDocument()->GetTitle().toStdString();
    const auto script = [&](const char* text) { return view->RunProgramScript(QString::fromUtf8(text)).toString(); };
    EXPECT_TRUE(WaitUntil([&] { return script("getComputedStyle(document.getElementById('p')).color") ==
                                       "rgb(1, 2, 3)"; }))
        << script("getComputedStyle(document.getElementById('p')).color").toStdString();
    EXPECT_TRUE(WaitUntil([&] { return script("document.body.dataset.module || ''") == "ran"; }));
    EXPECT_TRUE(WaitUntil([&] { return script("document.body.dataset.worker || ''") == "ran"; }));
    EXPECT_TRUE(WaitUntil([&] { return script("String(document.getElementById('pic').naturalWidth)") == "7"; }));
    // A seek past what was loaded asks for the bytes from there on, which come
    // as a part of the entry.
    EXPECT_TRUE(WaitUntil([&] { return script("String(document.getElementById('sound').readyState >= 1)") == "true"; }));
    script("document.getElementById('sound').currentTime = 50");
    const char* const sought =
        "(() => { const s = document.getElementById('sound');"
        " return s.error ? 'error ' + s.error.code"
        " : String(!s.seeking && s.readyState >= 2 && Math.abs(s.currentTime - 50) < 1); })()";
    EXPECT_TRUE(WaitUntil([&] { return script(sought) == "true"; })) << script(sought).toStdString();

    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    EXPECT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Sub"; }))
        << view->GetLocationURL().toStdString() << " " << PageText(view).toStdString();

    view->OpenLocation(ServerAddress("search.html?q=Python.h").toStdString());
    EXPECT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Search"; }))
        << PageText(view).toStdString();

    view->OpenLocation(ServerAddress("README").toStdString());
    EXPECT_TRUE(WaitUntil([&] {
        return view->IsDocumentComplete() && PageText(view).contains("Read <http://example.org/> first.\nSecond line.");
    })) << PageText(view).toStdString();
}

// A book whose home page lies in a folder opens at that page, and the page's
// relative links stay inside the folder: a name that is special in an address
// ('#', '%', a blank) is sent escaped, and a RAR folder stored with backslashes
// is addressed with slashes, as the browser resolves links by them.
TEST_F(ArchiveRoadTest, HomePageInAFolderOpensAndItsLinksStayInTheFolder) {
    const std::string next = "<a href='第二课.htm'>next</a>";
    rar_test::StoredRarWriter writer;
    writer.Add("红楼\\index.htm", Page("Home", next));
    writer.Add("红楼\\第二课.htm", Page("Second", "2"));
    const std::vector<std::string> books = {
        MakeZip("C#教程.zip", {{"C#教程/index.htm", Page("Home", next)}, {"C#教程/第二课.htm", Page("Second", "2")}}),
        MakeZip("百分.zip", {{"100% 纯/index.htm", Page("Home", next)}, {"100% 纯/第二课.htm", Page("Second", "2")}}),
        m_files.Write("红楼.rar", writer.Build()),
    };
    CTomelarkView* view = StartReader();
    ASSERT_NE(view, nullptr);
    for (const std::string& book : books) {
        SCOPED_TRACE(book);
        view->OpenLocation(book);
        ASSERT_TRUE(WaitUntil([&] {
            return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Home";
        })) << view->GetLocationURL().toStdString() << " " << PageText(view).toStdString();
        view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
        EXPECT_TRUE(WaitUntil([&] {
            return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Second";
        })) << view->GetLocationURL().toStdString() << " " << PageText(view).toStdString();
    }
}

// A ZIP book made by an old Windows tool stores its folders with backslashes: it
// opens at its page in the folder, whose picture and link beside it are found.
TEST_F(ArchiveRoadTest, ZipBookStoredWithBackslashesKeepsItsLinksInTheFolder) {
    static const char kGif[] =  // one white pixel
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02" "D\x01\x00;";
    archive_test::StoredZipWriter writer;
    writer.Add("旧书\\index.htm", Page("Home", "<img src='图\\点.gif'><a href='第二课.htm'>next</a>"));
    writer.Add("旧书\\第二课.htm", Page("Second", "2"));
    writer.Add("旧书\\图\\点.gif", std::string(kGif, sizeof kGif - 1));
    const std::string book = m_files.File("旧书.zip");
    writer.Write(book);
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Home"; }))
        << view->GetLocationURL().toStdString() << " " << PageText(view).toStdString();
    EXPECT_EQ(view->GetLocationURL().toStdString(),
              ServerAddress(QUrl::toPercentEncoding("旧书/index.htm", "/").toStdString()).toStdString());
    EXPECT_TRUE(WaitUntil([&] {
        return view->RunProgramScript(QStringLiteral("document.images[0].complete && document.images[0].naturalWidth"))
                   .toInt() == 1;
    }));
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    EXPECT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == "Second"; }))
        << view->GetLocationURL().toStdString() << " " << PageText(view).toStdString();
}

// The address bar shows a page of a book by its entry alone; Enter on that text
// opens the same page of the book again, where the engine took the text for a
// web site's name. The bar's list keeps the text as shown.
TEST_F(ArchiveRoadTest, EnterOnTheEntryTheAddressBarShowsReopensThatPage) {
    WriteDataFile(".zhp", "cover\r\n");
    const std::string book = MakeZip("手册.zip", {{"cover.htm", Page("Cover", "c")}, {"正文/第一章.htm", Page("One", "1")}});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "cover.htm")) << view->GetLocationURL().toStdString();
    CMainFrame* frame = m_app->GetMainWnd();
    struct Case {
        std::string entry;  // as the address has it
        QString shown;
        QString title;
    };
    const Case cases[] = {
        {"cover.htm", "cover.htm", "Cover"},
        {QUrl::toPercentEncoding("正文/第一章.htm", "/").toStdString(), "正文/第一章.htm", "One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        view->OpenLocation(ServerAddress(c.entry).toStdString());
        ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete() && m_app->GetDocument()->GetTitle() == c.title; }));
        ASSERT_EQ(frame->AddressBar()->currentText(), c.shown);
        // Gone with the document: tells the page opened again from the one left as it was.
        view->RunProgramScript(QStringLiteral("window.shownBefore = 1"));
        const int listed = frame->AddressBar()->count();
        // The key as the keyboard gives it: to the bar, which has the focus.
        QTest::keyClick(frame->AddressBar(), Qt::Key_Return);
        EXPECT_TRUE(WaitUntil([&] {
            return view->IsDocumentComplete() &&
                   view->RunProgramScript(QStringLiteral("typeof window.shownBefore")).toString() == "undefined";
        })) << view->GetLocationURL().toStdString();
        EXPECT_EQ(view->GetLocationURL(), ServerAddress(c.entry));
        EXPECT_EQ(m_app->GetDocument()->GetTitle(), c.title);
        EXPECT_EQ(frame->AddressBar()->currentText(), c.shown);
        EXPECT_TRUE(theWebServer.IsRunning());
        ASSERT_EQ(frame->AddressBar()->count(), listed + 1);
        EXPECT_EQ(frame->AddressBar()->itemText(listed), c.shown);
    }
}

// The window names a page by its entry, never by the server's address, and shows
// Chinese names as characters while the stored form stays escaped.
TEST_F(ArchiveRoadTest, WindowShowsEntryNamesNotTheServer) {
    const std::string book = MakeZip("文本.zip", {{"正文/说明.txt", "没有标题的文本"}});
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, QUrl::toPercentEncoding("说明.txt"))) << view->GetLocationURL().toStdString();
    CMainFrame* frame = m_app->GetMainWnd();
    EXPECT_TRUE(WaitUntil([&] { return frame->windowTitle() == "正文/说明.txt - Tomelark"; }))
        << frame->windowTitle().toStdString();
    EXPECT_EQ(frame->AddressBar()->currentText(), "正文/说明.txt");
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/" + QUrl::toPercentEncoding("正文/说明.txt", "/").toStdString());

    // A link's text left in the status bar (hovered, then followed) gives way to
    // the idle text once the next page is complete, also when the engine never
    // reports that the hover ended.
    QLabel* status = frame->StatusBar()->PaneFor(ID_SEPARATOR);
    QObject::disconnect(view->GetPage(), &QWebEnginePage::linkHovered, nullptr, nullptr);
    frame->SetPaneTextById(ID_SEPARATOR, QStringLiteral("正文/说明.txt"));
    view->Refresh();
    EXPECT_TRUE(WaitUntil([&] { return status->text() == "完成"; }, 10000)) << status->text().toStdString();
}

TEST_F(ArchiveRoadTest, ServerRunsWhileTheReaderStaysInsideBooks) {
    const std::string first = MakeBook("first.zip");
    const std::string second = MakeZip("second.maff", {{"index.htm", Page("Second", "second")}});
    const std::string outside = m_files.Write("outside.html", Page("Outside", "outside"));
    CTomelarkView* view = StartReader({QString::fromStdString(first)});
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    const int port = g_serverPort;

    // Another book while the server runs keeps its port.
    view->OpenLocation(second);
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    EXPECT_EQ(g_serverPort, port);
    EXPECT_EQ(view->GetLocationURL(), ServerAddress("index.htm"));
    EXPECT_EQ(ArchiveIndicator(), "1/1");
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), second);

    // A page outside: the server stops and the archive is forgotten.
    view->OpenLocation(outside);
    ASSERT_TRUE(WaitForPage(view, "outside.html"));
    EXPECT_FALSE(theWebServer.IsRunning());
    EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), "file://" + outside);
    EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "");
    EXPECT_EQ(ArchiveIndicator(), "");

    // And the next book starts it again.
    view->OpenLocation(first);
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    EXPECT_TRUE(theWebServer.IsRunning());
    EXPECT_EQ(view->GetLocationURL(), ServerAddress("cover.htm"));
}

TEST_F(ArchiveRoadTest, ReadingPositionInsideABookOutlivesTheProgram) {
    struct Case {
        const char* saveRestore;
        bool restored;
    };
    for (const Case& c : {Case{"1", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.saveRestore);
        const std::string book = MakeBook();
        StoreOption("PARA_SAVE_RST", c.saveRestore);
        CTomelarkView* view = StartReader({QString::fromStdString(book)});
        ASSERT_TRUE(WaitForPage(view, "cover.htm"));
        view->OpenLocation(ServerAddress("text/ch1.htm").toStdString());
        ASSERT_TRUE(WaitForPage(view, "text/ch1.htm"));
        view->ScrollToPosition(0, 900);
        int x = -1;
        int y = -1;
        ASSERT_TRUE(WaitUntil([&] {
            view->GetScrollPosition(&x, &y);
            return y == 900;
        }, 5000));
        m_app->GetMainWnd()->close();
        StopReader();
        EXPECT_FALSE(theWebServer.IsRunning());

        EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), c.restored ? "900" : "0");
        EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "*/text/ch1.htm");
        EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);

        view = StartReader();
        ASSERT_NE(view, nullptr);
        if (!c.restored) {
            EXPECT_TRUE(WaitForPage(view, "Tomelark_home.page")) << view->GetLocationURL().toStdString();
            StopReader();
            continue;
        }
        ASSERT_TRUE(WaitForPage(view, "text/ch1.htm")) << view->GetLocationURL().toStdString();
        EXPECT_EQ(view->GetLocationURL(), ServerAddress("text/ch1.htm"));
        EXPECT_TRUE(WaitUntil([&] {
            view->GetScrollPosition(&x, &y);
            return y == 900;
        }, 5000)) << y;
        // Applied once, so a later page of the book opens at its top.
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "0");
        EXPECT_EQ(ArchiveIndicator(), "3/4");
        StopReader();
    }
}

TEST_F(ArchiveRoadTest, StoredPageFollowsTheServerToAPortChosenAnew) {
    const std::string book = MakeBook();
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    ASSERT_FALSE(theWebServer.IsRunning());
    // The block was read while the base address named this port; another
    // program listens there now, so the server starts on another one.
    const std::string oldBase = g_serverBaseUrl.Get();
    const int oldPort = g_serverPort;
    QTcpServer squatter;
    // Taken already, by another reader perhaps, does as well; that one may let
    // it go again meanwhile, so the port is known to be held only by the squatter.
    const bool squatted = squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(oldPort));
    if (!squatted) {
        ASSERT_NE(ChooseServerPort(), oldPort);
    }
    CParaBlock block;
    block.m_strings.SetString(PARA_STR_CURRENT_PATH, book, false);
    block.m_strings.SetString(PARA_STR_CUR_PATH_IN_ZIP, oldBase + "text/ch1.htm", false);
    block.SetInt(PARA_STARTPOINT_Y, 900, false);

    view->RestoreReadingPosition(block);
    ASSERT_TRUE(WaitForPage(view, "text/ch1.htm")) << view->GetLocationURL().toStdString();
    if (squatted) EXPECT_NE(g_serverPort, oldPort);
    EXPECT_EQ(view->GetLocationURL(), ServerAddress("text/ch1.htm"));
    int x = -1;
    int y = -1;
    EXPECT_TRUE(WaitUntil([&] {
        view->GetScrollPosition(&x, &y);
        return y == 900;
    }, 5000)) << y;
}

// Sockets bound to the ports the server would try in turn, not listening: the
// port choice does not see them, but the server cannot bind there. A port still
// held by an earlier connection's TIME_WAIT cannot be bound that way; it is
// taken by a listener instead, which moves the choice on to the next port.
// (FirstBlocked() is the first port the server would try.)
class PortBlocker {
public:
    explicit PortBlocker(int ports = kServerStartAttempts) {
        constexpr int kTries = 20;
        int lowest = kFirstServerPort;
        int blocked = 0;
        for (int i = 0; i < kTries + ports && blocked < ports; ++i) {
            const int port = ChooseServerPort(lowest);
            // A port that nothing here can bind (someone else's) blocks the
            // server as well.
            const bool bound = Bind(port, false);
            if (!bound && Bind(port, true)) continue;
            if (bound && ChooseServerPort(lowest) != port) break;
            if (blocked++ == 0) m_first = port;
            lowest = port + 1;
        }
        m_blocks = blocked == ports;
    }
    ~PortBlocker() {
        for (int socket : m_sockets) ::close(socket);
    }
    bool Blocks() const { return m_blocks; }
    int FirstBlocked() const { return m_first; }

private:
    bool Bind(int port, bool listenReusing) {
        const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return false;
        m_sockets.push_back(socket);
        const int on = 1;
        if (listenReusing) setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        return !listenReusing || ::listen(socket, 1) == 0;
    }

    std::vector<int> m_sockets;
    bool m_blocks = false;
    int m_first = 0;
};

// A port that nothing listens on but that cannot be bound (a socket bound
// without listening, a server between its bind and its listen) is passed over:
// the server starts above it and the book opens.
TEST_F(ArchiveRoadTest, APortThatCannotBeBoundIsPassedOver) {
    const std::string book = MakeBook();
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    PortBlocker blocker(1);
    ASSERT_TRUE(blocker.Blocks());
    view->OpenLocation(book);
    ASSERT_TRUE(WaitForPage(view, "cover.htm")) << view->GetLocationURL().toStdString();
    EXPECT_TRUE(theWebServer.IsRunning());
    EXPECT_GT(g_serverPort, blocker.FirstBlocked());
}

TEST_F(ArchiveRoadTest, BookWithoutAPageShowsTheErrorPageAndForgetsTheScrollPoint) {
    const std::string noPage = MakeZip("nopage.zip", {{"notes.dat", "data"}, {"more.bin", "data"}});
    const std::string book = MakeBook();
    struct Case {
        const char* name;
        std::string target;
        bool blockPort;
    };
    const Case cases[] = {
        {"no page inside", noPage, false},
        {"missing RAR file", m_files.File("gone.RAR"), false},
        {"server cannot start", book, true},
    };
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<PortBlocker> blocker;
        if (c.blockPort) {
            blocker = std::make_unique<PortBlocker>();
            ASSERT_TRUE(blocker->Blocks());
        }
        view->m_nRestoreY = 600;
        theParaBlock.SetInt(PARA_STARTPOINT_Y, 600, true);

        view->OpenLocation(c.target);
        ASSERT_TRUE(WaitForPage(view, "dnserror.htm"));
        EXPECT_EQ(QUrl(view->GetLocationURL()).fragment(QUrl::FullyDecoded).toStdString(), c.target);
        EXPECT_FALSE(theWebServer.IsRunning());
        EXPECT_EQ(view->m_nRestoreY, 0);
        EXPECT_EQ(ReadIni("ParaBlock", "PARA_STARTPOINT_Y"), "0");
        EXPECT_EQ(ReadIni("ParaBlock", "CurPathInZip"), "");
    }
}

// The error page names what could not be shown as plain text, put in by the
// program: it shows with page scripts off, and no name breaks it.
TEST_F(ArchiveRoadTest, ErrorPageNamesTheTargetAsTextWithPageScriptsOff) {
    StoreOption("PARA_NO_SCRIPT", "1");
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    for (const char* name : {"缺少的书.rar", "100%.zip", "a%41b.zip", "<b>粗体</b>#1.maff"}) {
        SCOPED_TRACE(name);
        const std::string target = m_files.File(name);
        view->OpenLocation(target);
        ASSERT_TRUE(WaitForPage(view, "dnserror.htm"));
        EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains(QString::fromStdString(target)); }, 5000))
            << PageText(view).toStdString();
        EXPECT_EQ(view->RunProgramScript(QStringLiteral("document.querySelectorAll('b').length")).toInt(), 0);
        view->GoHomePage();
        ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    }
}

// The engine asks a page's server for its icon; the local server is asked for
// entries only (for a solid RAR archive each miss would cost a scan).
TEST_F(ArchiveRoadTest, NoIconIsAskedOfTheLocalServer) {
    const std::string book = MakeBook();
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    std::mutex mutex;
    std::vector<std::string> asked;
    theWebServer.SetSharedEntrySource([&](const std::string& requestPath) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            asked.push_back(requestPath);
        }
        return theArchiveSession.ExtractSharedByUrlPath(requestPath);
    });
    view->OpenLocation(book);
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    view->RunProgramScript(QStringLiteral("document.querySelector('a').click()"));
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));
    HandleEventsFor(1500);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"cover.htm", "text/ch1.htm"}));
}

// Drops the files on the widget as the window system does: the window finds the
// widget under the point that takes drops.
void DropOnWidget(QWidget* target, const QList<QUrl>& urls) {
    QWidget* top = target->window();
    const QPointF at = target->mapTo(top, target->rect().center());
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top->windowHandle(), &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top->windowHandle(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(top->windowHandle(), &drop);
}

// A book dropped on the page goes the way File Open takes it, not to the engine;
// so does one dropped on a browser made again after its renderer went away.
TEST_F(ArchiveRoadTest, BookDroppedOnThePageOpensThroughTheLocalServer) {
    const std::string book = MakeBook();
    CTomelarkView* view = StartReader();
    for (bool remade : {false, true}) {
        SCOPED_TRACE(remade ? "browser made again" : "first browser");
        if (remade) view->RecreateBrowser();
        ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
        QWidget* page = view->GetBrowserWindow()->focusProxy();
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->acceptDrops());
        DropOnWidget(page, {QUrl::fromLocalFile(QString::fromStdString(book))});
        ASSERT_TRUE(WaitForPage(view, "cover.htm")) << view->GetLocationURL().toStdString();
        EXPECT_EQ(view->GetLocationURL(), ServerAddress("cover.htm"));
        EXPECT_EQ(ReadIni("ParaBlock", "CurrentPath"), book);
    }
}

TEST_F(ArchiveRoadTest, LocalPathWithAQuestionMarkIsRefused) {
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    // A name that looks like markup shows as it is written.
    for (const char* name : {"why?.zip", "<i>why?.htm"}) {
        SCOPED_TRACE(name);
        const std::string odd = m_files.Write(name, "PK");
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        {
            ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
                shown = box->text();
                format = box->textFormat();
                box->accept();
            });
            view->OpenLocation(odd);
            EXPECT_TRUE(WaitUntil([&] { return answer.Answered(); }, 5000));
        }
        EXPECT_EQ(shown, QString::fromStdString(odd) + QStringLiteral("\r\n包含一个无效的路径字符（?），请更名。"));
        EXPECT_EQ(format, Qt::PlainText);
    }
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().contains("Tomelark_home.page"));
    EXPECT_FALSE(theWebServer.IsRunning());
}

TEST_F(ArchiveRoadTest, EncryptedBookOpensWithAStoredPassword) {
    WriteDataFile(".pwd", "wrong\r\nsecret\r\n");
    const std::string book = MakeBook("locked.zip", "secret");
    ModalAnswerer<QDialog> noQuestion([](QDialog* dialog) { dialog->reject(); });
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "Cover"; }));
    EXPECT_FALSE(noQuestion.Answered());
}

// Reading the list may wait for the keyring: start-up leaves it to the first
// encrypted entry, which is read on a thread that can wait.
TEST_F(ArchiveRoadTest, PasswordListIsReadAtTheFirstEncryptedEntryNotAtStart) {
    WriteDataFile(".pwd", "secret\r\n");
    const std::string book = MakeBook("locked.zip", "secret");
    ModalAnswerer<QDialog> noQuestion([](QDialog* dialog) { dialog->reject(); });
    const auto storedList = [] {
        std::lock_guard lock(g_passwordLock);
        return g_passwordList;
    };
    {
        std::lock_guard lock(g_passwordLock);
        g_passwordList.clear();  // as a process starts
    }
    CTomelarkView* view = StartReader();
    EXPECT_TRUE(storedList().empty());
    view->OpenFileAnew(book);
    ASSERT_TRUE(WaitForPage(view, "cover.htm"));
    EXPECT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == "Cover"; }));
    EXPECT_FALSE(noQuestion.Answered());
    EXPECT_EQ(GetPasswordList(), std::vector<std::string>{"secret"});
}

TEST_F(ArchiveRoadTest, AnUnreadablePasswordFileIsToldWhenFirstNeeded) {
    WriteDataFile(".pwd", "placeholder\r\n");
    LoadPasswordList();
    ASSERT_TRUE(SavePasswordList({"secret"}));
    std::string damaged = TempDir::Read(platform::DataFilePath(".pwd"));
    damaged[damaged.size() / 2] ^= 0x01;
    WriteDataFile(".pwd", damaged);
    const std::string book = MakeBook("locked.zip", "secret");
    QStringList notices;
    ModalAnswerer<QMessageBox> notice([&](QMessageBox* box) {
        notices << box->text();
        box->accept();
    });
    ModalAnswerer<CArchivePasswordsDlg> question([](CArchivePasswordsDlg* dialog) { dialog->reject(); });
    CTomelarkView* view = StartReader();
    HandleEventsFor(300);
    EXPECT_TRUE(notices.isEmpty());  // nothing read at start, nothing to tell yet
    view->OpenFileAnew(book);
    ASSERT_TRUE(WaitUntil([&] { return question.Answered() && notice.Answered(); }));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().contains("无法读取或解密")) << notices.front().toStdString();
    EXPECT_EQ(TempDir::Read(platform::DataFilePath(".pwd")), damaged);
}

TEST_F(ArchiveRoadTest, EncryptedBookAsksWhenNoStoredPasswordFits) {
    struct Case {
        const char* typed;  // null: the question is cancelled
        const char* pageText;
    };
    for (const Case& c : {Case{"  secret ", "第一章"}, Case{nullptr, "404 Resource not found"}}) {
        SCOPED_TRACE(c.typed ? c.typed : "cancelled");
        WriteDataFile(".pwd", "wrong\r\n");
        const std::string book = MakeBook("locked.zip", "secret");
        QString title;
        ModalAnswerer<CArchivePasswordsDlg> answer([&](CArchivePasswordsDlg* dialog) {
            title = dialog->windowTitle();
            if (!c.typed) {
                dialog->reject();
                return;
            }
            QTest::keyClicks(dialog->ComboEdit(), c.typed);
            QTest::keyClick(dialog->ComboEdit(), Qt::Key_Return);
        });
        CTomelarkView* view = StartReader({QString::fromStdString(book)});
        ASSERT_TRUE(WaitForPage(view, "cover.htm"));
        EXPECT_TRUE(WaitUntil([&] { return PageText(view).contains(c.pageText); })) << PageText(view).toStdString();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(title, "压缩文件密码管理");

        // A typed password is kept, protected, for the next time.
        const std::string stored = TempDir::Read(platform::DataFilePath(".pwd"));
        if (c.typed) {
            EXPECT_TRUE(IsProtectedPasswordText(stored));
            EXPECT_EQ(ReadPasswordFile(platform::DataFilePath(".pwd")), (std::vector<std::string>{"secret", "wrong"}));
            EXPECT_EQ(GetPasswordList(), (std::vector<std::string>{"secret", "wrong"}));
        } else {
            EXPECT_EQ(stored, "wrong\r\n");
        }
        StopReader();
    }
}

}  // namespace
