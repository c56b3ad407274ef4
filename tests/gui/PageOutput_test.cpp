// Saving and printing the page shown: the three saved forms, a save that cannot
// be written, printing into a PDF file and a preview with its pages.
#include "tests/gui/GuiTestSupport.h"

#include "controls/SingleFileSel.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <filesystem>

namespace {

// The later checks look for pieces of this text. The heading and the paragraph are searched for in
// the saved files. The picture has a relative address, so it resolves to pic.png beside the page,
// and the complete form has a file to copy.
constexpr char kPage[] =
    "<html><head><meta charset='utf-8'><title>保存测试</title></head>"
    "<body><h1>第一章</h1><img src='pic.png'><p>正文</p></body></html>";

// The tests share one path: StartOnPage writes the page and opens it, SaveAs drives the file
// dialog, and Holds is polled until the saved file has the expected text. Saving can go on after
// the dialog has closed, so a file is waited for rather than read at once.
class PageOutputTest : public ReaderTest {
protected:
    CTomelarkView* StartOnPage() {
        // The picture is written before the reader starts, so the page finds it on its first load.
        // Its bytes need not decode: the tests ask only whether the file was copied.
        m_files.Write("pic.png", "not really a picture");
        CTomelarkView* view = StartReader({QString::fromStdString(m_files.Write("page.html", kPage))});
        // EXPECT is used because the fatal ASSERT macros return without a value and do not compile
        // in a function that returns one.
        EXPECT_TRUE(WaitForPage(view, "page.html"));
        return view;
    }

    // Saves through the dialog as a user does: the name typed, a form chosen.
    void SaveAs(const std::string& path, int form) {
        // The answerer must exist before the command is sent. The dialog is modal, so OnCmdMsg
        // returns only after this callback has closed it.
        ModalAnswerer<CSingleFileSel> user([&](CSingleFileSel* dialog) {
            // The form is a position in the dialog's filter list: 0 is the complete page, 1 the
            // HTML only, 2 the single file. The name is typed after the filter is chosen, so the
            // typed text is what accept() finds.
            dialog->selectNameFilter(dialog->nameFilters().at(form));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path));
            // QDialog declares accept() public and virtual. Calling it through the base still runs
            // the file dialog's own override, with its checks of the name.
            static_cast<QDialog*>(dialog)->accept();
        });
        m_app->GetMainWnd()->OnCmdMsg(ID_FILE_SAVE_AS);
        EXPECT_TRUE(user.Answered());
    }

    // Made for polling: a file that is not there yet, or is only half written, gives false and is
    // looked at again. The search compares raw bytes, so Chinese text is found only in a file
    // saved as UTF-8.
    static bool Holds(const std::string& file, const std::string& text) {
        return std::filesystem::exists(file) && TempDir::Read(file).find(text) != std::string::npos;
    }
};

TEST_F(PageOutputTest, ThePageIsSavedInEachOfTheThreeForms) {
    StartOnPage();
    struct Case {
        const char* name;
        int form;
        const char* file;
        const char* marker;  // what only that form holds
    };
    // The complete form is known by the address of its picture, which now points into
    // complete_files, and the single file by its MIME header.
    const Case cases[] = {
        {"complete", 0, "out/complete.htm", "complete_files/"},
        {"HTML only", 1, "out/only.htm", "<h1>第一章</h1>"},
        {"single file", 2, "out/single.mht", "MIME-Version"},
    };
    std::filesystem::create_directories(m_files.File("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_files.File(c.file);
        SaveAs(file, c.form);
        EXPECT_TRUE(WaitUntil([&] { return Holds(file, c.marker); })) << TempDir::Read(file);
    }
    // The folder takes the page's name without its extension: complete.htm gives complete_files.
    EXPECT_TRUE(std::filesystem::exists(m_files.File("out/complete_files/pic.png")));
}

TEST_F(PageOutputTest, ASaveThatCannotBeWrittenIsSaidSo) {
    StartOnPage();
    QString notice;
    // Two answerers are alive during SaveAs, each waiting for its own dialog type. This one is
    // made first so that it catches the notice whenever the notice appears.
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    // Below a file, where no folder can be made.
    SaveAs(m_files.File("page.html/page.htm"), 1);
    // The failure may be reported after the file dialog has closed. Until the box is answered the
    // notice is empty, so the comparison below has to wait for it.
    ASSERT_TRUE(WaitUntil([&] { return answer.Answered(); }));
    EXPECT_EQ(notice, QStringLiteral("抱歉，网页没有保存：\n") + QString::fromStdString(m_files.File("page.html/page.htm")) +
                          QStringLiteral("\n文件路径中有一级不是文件夹。"));
}

// A Chinese character takes three bytes of a file name, and the file system
// holds 255: the name of a long title is cut so that the page, and the
// folder of its pictures, can be written.
TEST_F(PageOutputTest, APageWithALongTitleIsProposedANameThatFitsAndIsSaved) {
    QString title;
    // Four characters 25 times make 100, which is 300 bytes in UTF-8 and so too long for one file
    // name.
    for (int i = 0; i < 25; ++i) title += QStringLiteral("读书笔记");  // 100 characters
    m_files.Write("pic.png", "not really a picture");
    const std::string page = m_files.Write(
        "long.html", "<html><head><meta charset='utf-8'><title>" + title.toStdString() +
                         "</title></head><body><img src='pic.png'><p>正文</p></body></html>");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "long.html"));
    std::filesystem::create_directories(m_files.File("out"));
    QString proposed;
    ModalAnswerer<CSingleFileSel> user([&](CSingleFileSel* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        proposed = name->text();
        // The proposed name is kept as it is and only the folder is put before it, so what gets
        // saved is the reader's own proposal. No form is chosen here; the picture folder expected
        // at the end needs the dialog to open on the complete form.
        name->setText(QString::fromStdString(m_files.File("out/")) + proposed);
        static_cast<QDialog*>(dialog)->accept();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_FILE_SAVE_AS);
    ASSERT_TRUE(user.Answered());
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".htm"))) << proposed.toStdString();
    // The cut must fall between characters: half a character at the end would no longer match the
    // start of the title. Four is the length of ".htm".
    EXPECT_TRUE(title.startsWith(proposed.chopped(4))) << proposed.toStdString();
    EXPECT_LE(proposed.toUtf8().size(), 255);
    // Guards against cutting too much. The folder's "_files" takes 6 of the 255 bytes and leaves
    // 249, which is 83 characters of three bytes; with ".htm" the longest name that fits has 87.
    EXPECT_GE(proposed.size(), 80);
    const std::string saved = m_files.File("out/" + proposed.toStdString());
    EXPECT_TRUE(WaitUntil([&] { return Holds(saved, "正文"); }));
    const std::string pictures = m_files.File("out/" + proposed.chopped(4).toStdString() + "_files/pic.png");
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(pictures); }));
}

TEST_F(PageOutputTest, ANameTheFileSystemCannotHoldIsRefusedInTheDialog) {
    StartOnPage();
    QString name;
    for (int i = 0; i < 25; ++i) name += QStringLiteral("读书笔记");  // 300 bytes
    name += QStringLiteral(".htm");
    QString notice;
    bool stayed = false;
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
        // Inside this callback the message box is still the active modal window. The zero timer
        // runs once the box has closed, when the file dialog should be on top again. Rejecting
        // that dialog is what lets the command inside SaveAs return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<CSingleFileSel*>(QApplication::activeModalWidget());
            stayed = dialog != nullptr;
            if (dialog) dialog->reject();
        });
    });
    std::filesystem::create_directories(m_files.File("out"));
    SaveAs(m_files.File("out/" + name.toStdString()), 1);
    // The notice gives the bare name, without its folder, since the name is what has to be
    // shortened.
    EXPECT_EQ(notice, QStringLiteral("抱歉，文件名太长，文件系统放不下，请改短一些：\n") + name);
    EXPECT_TRUE(stayed) << "the dialog stays for another name";
    // Time for a late write to show itself before the folder is found empty.
    HandleEventsFor(300);
    EXPECT_TRUE(std::filesystem::is_empty(m_files.File("out")));
}

// The complete form also makes the folder of the page's pictures, named after
// the page: the engine would leave the pictures out, without a word.
TEST_F(PageOutputTest, TheCompleteFormIsRefusedWhenItsFolderWouldNotFit) {
    StartOnPage();
    // The page's own name is 250 + 4 = 254 bytes and fits, so only the folder name, 250 + 6, goes
    // over the limit of 255.
    const std::string path = m_files.File(std::string(250, 'n') + ".htm");  // the folder: 256 bytes
    {
        // The block ends this answerer before the second save, which should succeed without a
        // notice.
        QString notice;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        SaveAs(path, 0);
        EXPECT_EQ(notice, QStringLiteral("抱歉，网页没有保存：\n") + QString::fromStdString(path) +
                              QStringLiteral("\n文件名或路径太长，文件系统放不下。"));
        HandleEventsFor(300);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    SaveAs(path, 1);
    EXPECT_TRUE(WaitUntil([&] { return Holds(path, "<h1>第一章</h1>"); })) << "the HTML alone fits";
}

TEST_F(PageOutputTest, PrintingIntoAPdfFile) {
    CTomelarkView* view = StartOnPage();
    const std::string pdf = m_files.File("page.pdf");
    // The output is set on the view's printer beforehand, so the print dialog can be accepted
    // unchanged.
    view->Printer()->setOutputFormat(QPrinter::PdfFormat);
    view->Printer()->setOutputFileName(QString::fromStdString(pdf));
    ModalAnswerer<QPrintDialog> user([](QPrintDialog* dialog) { dialog->accept(); });
    m_app->GetMainWnd()->OnCmdMsg(ID_FILE_PRINT);
    EXPECT_TRUE(user.Answered());
    // A PDF starts with "%PDF" and closes with "%%EOF". Asking for both waits until the file has
    // been written to its end.
    EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(pdf).rfind("%PDF", 0) == 0 && Holds(pdf, "%%EOF"); }));
}

TEST_F(PageOutputTest, ThePreviewShowsThePagesOfThePage) {
    // 5000 pixels are several sheets of paper high, so the preview must split the page.
    const std::string tall = m_files.Write(
        "tall.html", "<html><body><div style='height:5000px'>long</div><p>end</p></body></html>");
    CTomelarkView* view = StartReader({QString::fromStdString(tall)});
    ASSERT_TRUE(WaitForPage(view, "tall.html"));
    // Stays -1 if no preview with pages is ever seen, which fails the check at the end.
    int pages = -1;
    // Looked at until its pages are there, then closed.
    QTimer look;
    // The preview is modal and holds the command until it closes, so the timer has to be started
    // first and does its looking from inside the preview's event loop.
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget());
        if (!preview) return;
        auto* widget = preview->findChild<QPrintPreviewWidget*>();
        // The dialog can be up before its pages are laid out; a count of zero means look again at
        // the next tick.
        if (!widget || widget->pageCount() == 0) return;
        pages = widget->pageCount();
        look.stop();
        preview->reject();
    });
    look.start();
    // A way out if the pages never come: the preview is closed after 30 seconds, and the test
    // fails instead of hanging.
    QTimer::singleShot(30000, [&] {
        if (auto* preview = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget())) preview->reject();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_FILE_PRINT_PREVIEW);
    EXPECT_GT(pages, 1);
}

}  // namespace
