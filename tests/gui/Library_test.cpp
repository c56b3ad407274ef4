// The library dialog on a prepared bookshelf file, and the controls it is made of.
#include "tests/gui/GuiTestSupport.h"

#include "controls/FolderSelector.h"
#include "controls/ReportListCtrl.h"
#include "frame/DlgFileBrowse.h"
#include "frame/MainFrame.h"
#include "frame/ThreadDlgBar.h"
#include "platform/CodePage.h"
#include "reading/Bookshelves.h"
#include "reading/LibraryDlg.h"
#include "view/CommandIds.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

QString Row(CReportListCtrl* list, int row) {
    QString text = QStringLiteral("<none>");
    list->GetCellText(row, 0, text);
    return text;
}

// Presses the button of the next message box and keeps its text.
QString AnswerNextBox(QMessageBox::StandardButton button, const std::function<void()>& action) {
    QString text = QStringLiteral("<no box>");
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        text = box->text();
        box->button(button)->click();
    });
    action();
    return text;
}

class LibraryTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        m_novels = m_files.File("小说");
        m_essays = m_files.File("essays");
        fs::create_directories(m_novels);
        fs::create_directories(m_essays);
    }

    // The path depends on the data folder, which SetUp has reset for this test, and the bytes go
    // out unchanged, so that a test controls the spaces and line ends.
    void WriteShelves(const std::string& text) {
        const std::string path = platform::DataFilePath(".blb");
        WriteFileBytes(path, text);
    }

    std::string m_novels;
    std::string m_essays;
};

TEST_F(LibraryTest, ShowsTheFileAndWritesTheDefaultItWasGiven) {
    // The spaces around the first folder, the empty line and the star are there on purpose:
    // loading must give two trimmed rows, with the star kept as the mark of the default.
    WriteShelves("  " + m_novels + " \r\n\r\n*" + m_essays + "\r\n");
    ASSERT_TRUE(StartReader());
    EXPECT_EQ(std::string(GetDefaultBookshelf()), m_essays);

    CLibraryDlg dialog;
    CReportListCtrl* list = dialog.List();
    ASSERT_EQ(list->ColumnCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("书架文件夹"));
    EXPECT_EQ(list->columnWidth(0), 480);
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(Row(list, 0).toStdString(), m_novels);
    EXPECT_EQ(Row(list, 1).toStdString(), "*" + m_essays);

    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.OnSetDefault(); }), QStringLiteral("请先选择需要设置的项。"));
    // Setting the default takes the star from row 1 and gives it to row 0, so that one row bears
    // it.
    list->SelectRow(0, false);
    dialog.OnSetDefault();
    EXPECT_EQ(Row(list, 0).toStdString(), "*" + m_novels);
    EXPECT_EQ(Row(list, 1).toStdString(), m_essays);
    dialog.OnSetDefault();  // again: still one mark
    EXPECT_EQ(Row(list, 0).toStdString(), "*" + m_novels);

    // The default folder added again is no duplicate of its marked row.
    dialog.AddFolder(QString::fromStdString(m_novels));
    // The plain folder differs from its starred row by the star, so a third row appears. The
    // essays folder has lost its star and equals its row, which brings the refusal below.
    EXPECT_EQ(list->RowCount(), 3);
    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.AddFolder(QString::fromStdString(m_essays)); }),
              QString::fromStdString(m_essays) + QStringLiteral("\n已在列表中，请重新选择。"));
    EXPECT_EQ(list->RowCount(), 3);

    // OK writes the rows in list order, each ended by CR LF, and makes the new default known at
    // once, without a restart.
    dialog.accept();
    EXPECT_EQ(TempDir::Read(platform::DataFilePath(".blb")),
              "*" + m_novels + "\r\n" + m_essays + "\r\n" + m_novels + "\r\n");
    EXPECT_EQ(std::string(GetDefaultBookshelf()), m_novels);
}

TEST_F(LibraryTest, OkOnAnEmptyListRemovesTheFileAndAFailedSaveKeepsEverything) {
    WriteShelves(m_novels + "\r\n");
    ASSERT_TRUE(StartReader());
    {
        CLibraryDlg dialog;
        EXPECT_EQ(AnswerNextBox(QMessageBox::Yes, [&] { dialog.OnClear(); }), QStringLiteral("您真的想清空列表吗？"));
        EXPECT_EQ(dialog.List()->RowCount(), 0);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(fs::exists(platform::DataFilePath(".blb")));
    EXPECT_EQ(g_bookshelves.Count(), 0u);

    // A folder where the file must be: neither a save nor a removal can succeed.
    fs::create_directories(platform::DataFilePath(".blb") + "/kept");
    for (bool empty : {false, true}) {
        CLibraryDlg dialog;
        if (!empty) dialog.AddFolder(QString::fromStdString(m_essays));
        dialog.show();
        EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.accept(); }),
                  QStringLiteral("存盘失败。\n") + QString::fromStdString(platform::DataFilePath(".blb")) +
                      QStringLiteral("：此处是一个文件夹，不是文件。"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(fs::exists(platform::DataFilePath(".blb") + "/kept"));
        EXPECT_EQ(g_bookshelves.Count(), 0u);
    }
}

// One line in the legacy code page among UTF-8 Chinese folders, and one with a
// lone legacy byte: every other line still reads as written, and OK with
// nothing changed writes the same folders back, the one no code page reads in
// its own bytes.
TEST_F(LibraryTest, EachLineReadsInItsOwnCodePageAndOkWritesTheRowsAsRead) {
    const std::string old = m_files.File("旧书架");
    WriteShelves(m_novels + "\r\n" + *platform::Utf8ToGb18030(old) + "\r\n/x\xB0\r\n*" + m_essays + "\r\n");
    ASSERT_TRUE(StartReader());
    EXPECT_EQ(std::string(GetDefaultBookshelf()), m_essays);

    CLibraryDlg dialog;
    CReportListCtrl* list = dialog.List();
    ASSERT_EQ(list->RowCount(), 4);
    EXPECT_EQ(Row(list, 0).toStdString(), m_novels);
    EXPECT_EQ(Row(list, 1).toStdString(), old);
    EXPECT_EQ(Row(list, 2), QStringLiteral("/x\uFFFD"));
    EXPECT_EQ(Row(list, 3).toStdString(), "*" + m_essays);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(TempDir::Read(platform::DataFilePath(".blb")),
              m_novels + "\r\n" + old + "\r\n/x\xB0\r\n*" + m_essays + "\r\n");
    EXPECT_EQ(std::string(GetDefaultBookshelf()), m_essays);
}

// The default mark is no part of the folder: set on the row of bytes no code page
// reads and taken off it again, the folder keeps its bytes. Those bytes go to
// one line: a folder added with the same text is UTF-8.
TEST_F(LibraryTest, AFolderNoCodePageReadsKeepsItsBytesWhereverTheDefaultGoes) {
    const std::string file = platform::DataFilePath(".blb");
    WriteShelves("/x\xB0\r\n*" + m_essays + "\r\n");
    ASSERT_TRUE(StartReader());
    {
        CLibraryDlg dialog;
        dialog.List()->SelectRow(0, false);
        dialog.OnSetDefault();
        ASSERT_EQ(Row(dialog.List(), 0), QStringLiteral("*/x\uFFFD"));
        dialog.AddFolder(QStringLiteral("/x\uFFFD"));
        dialog.accept();
        EXPECT_EQ(TempDir::Read(file), "*/x\xB0\r\n" + m_essays + "\r\n/x\uFFFD\r\n");
        EXPECT_EQ(std::string(GetDefaultBookshelf()), "/x\uFFFD");
    }
    CLibraryDlg dialog;
    ASSERT_EQ(dialog.List()->RowCount(), 3);
    dialog.List()->SelectRow(1, false);
    dialog.OnSetDefault();
    dialog.accept();
    EXPECT_EQ(TempDir::Read(file), "/x\xB0\r\n*" + m_essays + "\r\n/x\uFFFD\r\n");
}

TEST_F(LibraryTest, AFolderTheFileCannotKeepIsRefusedAndATrailingSlashIsDropped) {
    ASSERT_TRUE(StartReader());
    CLibraryDlg dialog;
    CReportListCtrl* list = dialog.List();
    const QString lineBreak = QStringLiteral("文件夹名中含有换行符，书库无法保存此文件夹，请重新选择。");
    const QString blank = QStringLiteral("文件夹名以空格等空白字符开头或结尾，书库无法保存此文件夹，请重新选择。");
    struct Refused {
        std::string folder;
        QString reason;
    };
    const Refused refused[] = {
        {m_files.File("上卷\n下卷"), lineBreak},
        {m_files.File("上卷\r下卷"), lineBreak},
        {m_files.File("空字符") + std::string(1, '\0') + "x", lineBreak},
        {m_files.File("尾部空格 "), blank},
        {m_files.File("尾部制表符\t"), blank},
        {" " + m_novels, blank},
        {"/" + std::string(4093, 'a'), QStringLiteral("文件夹的路径太长，书库无法保存此文件夹，请重新选择。")},
    };
    for (const Refused& c : refused) {
        const QString folder = QString::fromStdString(c.folder);
        EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.AddFolder(folder); }), folder + "\n" + c.reason)
            << c.folder;
    }
    EXPECT_EQ(list->RowCount(), 0);
    // The longest folder that still fits with the default mark.
    dialog.AddFolder(QString::fromStdString("/" + std::string(4092, 'b')));
    EXPECT_EQ(list->RowCount(), 1);
    dialog.List()->DeleteAllRows();

    // A trailing '/' names the same folder: it is stored without, and the same
    // folder given again is a duplicate whichever way it is written.
    dialog.AddFolder(QString::fromStdString(m_novels + "/"));
    dialog.OnDropFiles({QUrl::fromLocalFile(QString::fromStdString(m_essays + "/"))});
    dialog.AddFolder(QStringLiteral("/"));
    ASSERT_EQ(list->RowCount(), 3);
    EXPECT_EQ(Row(list, 0).toStdString(), m_novels);
    EXPECT_EQ(Row(list, 1).toStdString(), m_essays);
    EXPECT_EQ(Row(list, 2), QStringLiteral("/"));
    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.AddFolder(QString::fromStdString(m_novels + "//")); }),
              QString::fromStdString(m_novels) + QStringLiteral("\n已在列表中，请重新选择。"));
    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok,
                            [&] { dialog.OnDropFiles({QUrl::fromLocalFile(QString::fromStdString(m_essays + "/"))}); }),
              QString::fromStdString(m_essays) + QStringLiteral("\n已在列表中，请重新选择。"));
    EXPECT_EQ(list->RowCount(), 3);
}

// Folders that exist and that the selector accepts, but that no line of the
// bookshelf file can name: refused after the selector closed, nothing added.
TEST_F(LibraryTest, TheFolderSelectorsChoiceIsCheckedAsWell) {
    const std::string twoLines = m_files.File("上卷\n下卷");
    const std::string trailing = m_files.File("书 ");
    fs::create_directories(twoLines);
    fs::create_directories(trailing);
    ASSERT_TRUE(StartReader());
    CLibraryDlg dialog;
    for (const std::string& folder : {twoLines, trailing}) {
        ModalAnswerer<CFolderSelector> choose([&](CFolderSelector* selector) {
            auto* model = qobject_cast<QFileSystemModel*>(selector->FolderTree()->model());
            ASSERT_TRUE(model);
            const QModelIndex index = model->index(QString::fromStdString(folder));
            ASSERT_TRUE(index.isValid());
            selector->FolderTree()->setCurrentIndex(index);
            selector->OkButton()->click();
        });
        const QString notice = AnswerNextBox(QMessageBox::Ok, [&] { dialog.OnAdd(); });
        EXPECT_TRUE(choose.Answered());
        EXPECT_TRUE(notice.startsWith(QString::fromStdString(folder) + "\n")) << notice.toStdString();
        EXPECT_TRUE(notice.endsWith(QStringLiteral("书库无法保存此文件夹，请重新选择。"))) << notice.toStdString();
    }
    EXPECT_EQ(dialog.List()->RowCount(), 0);
}

TEST_F(LibraryTest, DroppedFilesAddTheirFoldersAndDeletingAsksFirst) {
    ASSERT_TRUE(StartReader());
    CLibraryDlg dialog;
    const std::string book = m_files.Write("小说/book.zip", "zip");
    // A dropped file counts as the folder that holds it, a dropped folder as itself.
    dialog.OnDropFiles({QUrl::fromLocalFile(QString::fromStdString(book)), QUrl::fromLocalFile(QString::fromStdString(m_essays))});
    CReportListCtrl* list = dialog.List();
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(Row(list, 0).toStdString(), m_novels);
    EXPECT_EQ(Row(list, 1).toStdString(), m_essays);

    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.OnDelete(); }), QStringLiteral("请先选择需要删除的项。"));
    list->SelectRow(1, false);
    EXPECT_EQ(AnswerNextBox(QMessageBox::No, [&] { dialog.OnDelete(); }), QStringLiteral("您真的想删除所选项吗？"));
    EXPECT_EQ(list->RowCount(), 2);
    AnswerNextBox(QMessageBox::Yes, [&] { dialog.OnDelete(); });
    ASSERT_EQ(list->RowCount(), 1);
    EXPECT_EQ(Row(list, 0).toStdString(), m_novels);
}

TEST_F(LibraryTest, OpenShowsTheFolderInTheFilePaneAndAMissingOneSaysSo) {
    const std::string page = m_files.Write("page.html", "<title>p</title>x");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "page.html"));
    CMainFrame* frame = m_app->GetMainWnd();
    CLibraryDlg dialog;
    // Adding does not ask whether the folder exists; that comes out when it is opened.
    dialog.AddFolder(QString::fromStdString(m_files.File("gone")));
    dialog.AddFolder(QStringLiteral("*") + QString::fromStdString(m_novels));
    dialog.List()->SelectRow(0, false);
    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { dialog.OnOpen(); }), QStringLiteral("抱歉，所选文件夹无效，或已不存在。"));
    EXPECT_FALSE(frame->IsFileListVisible());

    // Row 0 is still selected from the failed attempt, so the selection is cleared first.
    dialog.List()->clearSelection();
    dialog.List()->SelectRow(1, false);
    dialog.OnOpen();  // the mark is not part of the folder
    ASSERT_TRUE(frame->IsFileListVisible());
    EXPECT_TRUE(WaitUntil([&] { return frame->FileBar()->FileBrowser()->ShownFolder().toStdString() == m_novels; }));
}

TEST_F(LibraryTest, TheDefaultBookshelfCommandShowsThePaneAtThatFolder) {
    // The default stands second, so the star and not the order must decide which folder is shown.
    WriteShelves(m_essays + "\r\n*" + m_novels + "\r\n");
    const std::string page = m_files.Write("page.html", "<title>p</title>x");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "page.html"));
    CMainFrame* frame = m_app->GetMainWnd();
    EXPECT_TRUE(frame->OnCmdMsg(ID_DEFAULT_BOOKSHELF));
    ASSERT_TRUE(frame->IsFileListVisible());
    EXPECT_TRUE(WaitUntil([&] { return frame->FileBar()->FileBrowser()->ShownFolder().toStdString() == m_novels; }));
}

TEST_F(LibraryTest, TheListGrowsWithTheDialog) {
    ASSERT_TRUE(StartReader());
    CLibraryDlg dialog;
    dialog.show();
    const QSize first = dialog.size();
    const QSize listBefore = dialog.List()->size();
    QWidget* ok = dialog.Control(1);
    const QPoint okBefore = ok->pos();
    dialog.resize(first + QSize(90, 60));
    // Gives the resize time to reach the list, which must take the whole gain of 90 by 60 pixels.
    HandleEventsFor(50);
    EXPECT_EQ(dialog.List()->size(), listBefore + QSize(90, 60));
    EXPECT_EQ(ok->pos(), okBefore);  // the buttons keep their places
    EXPECT_EQ(dialog.minimumSize(), first);
}

TEST(ReportListCtrlTest, RowsKeepTheirTextsThroughColumnsAndDeletions) {
    CReportListCtrl list;
    // Semicolons separate the headings, and each gives its text, alignment and width; the 1 makes
    // column 0 centred here.
    ASSERT_TRUE(list.SetHeadings(QStringLiteral("A,1,100;B,2,50")));
    EXPECT_EQ(list.columnWidth(1), 50);
    EXPECT_EQ(list.headerItem()->textAlignment(0) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The number returned is the row really used: 99 on an empty list gives 0, and the next
    // insertion at 0 pushes this row down to 1.
    EXPECT_EQ(list.AddRow(99, {"a0", "a1"}), 0);  // past the end: appended
    EXPECT_EQ(list.AddRow(0, {"b0"}), 0);
    QString text;
    list.GetCellText(1, 1, text);
    EXPECT_EQ(text, "a1");
    ASSERT_TRUE(list.SetCellText(0, 1, "b1"));
    list.GetCellText(0, 1, text);
    EXPECT_EQ(text, "b1");

    // A column inserted later lengthens every row's copy from its cells.
    EXPECT_EQ(list.InsertColumn(1, "C", Qt::AlignLeft, 30), 1);
    list.GetCellText(0, 2, text);
    EXPECT_EQ(text, "b1");
    text = "unchanged";
    list.GetCellText(0, 1, text);
    EXPECT_EQ(text, "");

    // Deleting the last row with selectNext selects the new last row.
    list.SelectRow(1, false);
    EXPECT_TRUE(list.DeleteRow(1, true));
    EXPECT_EQ(list.GetNextSelectedRow(-1), 0);
    EXPECT_FALSE(list.DeleteRow(5));
    // The callback's false forbids the deletion, so row 0 stays, still selected, and is the one
    // row that DeleteSelectedRows then counts.
    EXPECT_FALSE(list.DeleteRow(0, false, [](unsigned, quintptr) { return false; }));
    EXPECT_EQ(list.DeleteSelectedRows(), 1);
    EXPECT_EQ(list.DeleteAllRows(), 0);
    EXPECT_FALSE(list.SelectRow(0, true));
    // A click on a heading sorts nothing.
    EXPECT_FALSE(list.header()->sectionsClickable());
    EXPECT_FALSE(list.isSortingEnabled());
}

TEST(ReportListCtrlTest, ACellsToolTipIsItsTextCutTo79Characters) {
    CReportListCtrl list;
    list.SetHeadings(QStringLiteral("A,300"));
    list.AddRow(0, {QString(100, QLatin1Char('x'))});
    list.resize(500, 200);
    list.show();
    HandleEventsFor(50);
    const QRect cell = list.visualItemRect(list.topLevelItem(0));
    EXPECT_EQ(list.ToolTipTextAt(cell.center()), QString(79, QLatin1Char('x')));
    // The list is 500 wide and its column 300, so x 400 is inside the widget but past the cells.
    EXPECT_TRUE(list.ToolTipTextAt(QPoint(400, cell.center().y())).isEmpty());  // right of the last column
    EXPECT_TRUE(list.ToolTipTextAt(QPoint(10, cell.bottom() + 40)).isEmpty());  // below the last row
}

TEST(FolderSelectorTest, TypedPathsAreCheckedAndMissingOnesMadeOnlyWhenAllowed) {
    TempDir dir;
    const std::string file = dir.Write("plain.txt", "x");
    // The fifth argument decides about missing folders: false refuses them, true offers to create
    // them. ValidateFolder gives 0 for an accepted folder, 1 for a refused one, -1 when the user
    // declines the creation and 2 when the creation fails.
    CFolderSelector strict("选择文件夹", "请选择书架文件夹：", dir.path().c_str(), nullptr, false, nullptr, true);
    EXPECT_EQ(strict.EditBox()->text().toStdString(), dir.path().string());
    const QString missing = QString::fromStdString(dir.File("a/b/c"));
    EXPECT_EQ(AnswerNextBox(QMessageBox::Ok, [&] { EXPECT_EQ(strict.ValidateFolder(missing), 1); }),
              QStringLiteral("您所指定的目录\n\n%1\n\n无效。请重新指定。").arg(missing));
    AnswerNextBox(QMessageBox::Ok, [&] { EXPECT_EQ(strict.ValidateFolder(QString::fromStdString(file)), 1); });
    // The folder exists, yet with a slash at its end it is refused.
    AnswerNextBox(QMessageBox::Ok,
                  [&] { EXPECT_EQ(strict.ValidateFolder(QString::fromStdString(dir.path().string() + "/")), 1); });
    EXPECT_EQ(strict.ValidateFolder(QString::fromStdString(dir.path().string())), 0);

    CFolderSelector lenient(nullptr, nullptr, nullptr, nullptr, true, nullptr, false);
    EXPECT_EQ(AnswerNextBox(QMessageBox::No, [&] { EXPECT_EQ(lenient.ValidateFolder(missing), -1); }),
              QStringLiteral("您所指定的目录\n\n%1\n\n不存在。您想创建它吗？").arg(missing));
    EXPECT_FALSE(fs::exists(dir.File("a")));
    AnswerNextBox(QMessageBox::Yes, [&] { EXPECT_EQ(lenient.ValidateFolder(missing), 0); });
    EXPECT_TRUE(fs::is_directory(missing.toStdString()));
    // A file where a level must go: the creation says it cannot be done.
    const QString blocked = QString::fromStdString(file + "/below");
    QStringList texts;
    // One call brings two boxes here, the offer to create and the report of failure, and a
    // ModalAnswerer answers just one. This timer keeps running and presses Yes where there is one,
    // else OK.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        texts << box->text();
        box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
    });
    boxes.start(20);
    EXPECT_EQ(lenient.ValidateFolder(blocked), 2);
    boxes.stop();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[1].contains(QStringLiteral("无法创建。请检查驱动器是否为光驱")));

    // OK closes only for an accepted path, which GetPath gives as typed.
    lenient.EditBox()->setText(missing);
    lenient.accept();
    EXPECT_EQ(lenient.result(), QDialog::Accepted);
    EXPECT_EQ(lenient.GetPath(), missing);
    lenient.EditBox()->clear();
    EXPECT_FALSE(lenient.OkButton()->isEnabled());
}

// Whether the tree shows the folder selected in its viewport, every level above
// it open.
bool ShowsSelected(QTreeView* tree, const QString& folder) {
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    const QModelIndex index = model->index(folder);
    if (!index.isValid() || tree->currentIndex() != index || !tree->selectionModel()->isSelected(index)) return false;
    for (QModelIndex up = index.parent(); up.isValid() && up != tree->rootIndex(); up = up.parent()) {
        if (!tree->isExpanded(up)) return false;
    }
    const QRect rect = tree->visualRect(index);
    return rect.isValid() && tree->viewport()->rect().contains(rect.center());
}

// The folder the selector opens at is selected and in sight, deep in the tree
// and below many siblings, whether the caller named it or it is the current
// directory; it stays so while the tree reads the folders around it.
TEST(FolderSelectorTest, TheInitialFolderIsSelectedAndInSight) {
    TempDir dir;
    for (int i = 0; i < 80; ++i) fs::create_directories(dir.File("卷" + std::to_string(100 + i)));
    const std::string deep = dir.File("卷175/第二层/书架");
    fs::create_directories(deep);
    const QString initial = QString::fromStdString(deep);
    const QString before = QDir::currentPath();
    for (bool given : {true, false}) {
        SCOPED_TRACE(given ? "given" : "the current directory");
        if (!given) ASSERT_TRUE(QDir::setCurrent(initial));
        CFolderSelector selector(nullptr, nullptr, given ? deep.c_str() : nullptr, nullptr, false, nullptr, true);
        selector.show();
        QTreeView* tree = selector.FolderTree();
        for (int waited = 0; waited < 10000 && !ShowsSelected(tree, initial); waited += 20) QTest::qWait(20);
        EXPECT_TRUE(ShowsSelected(tree, initial));
        QTest::qWait(500);
        EXPECT_TRUE(ShowsSelected(tree, initial));
        EXPECT_EQ(selector.EditBox()->text(), initial);
        QDir::setCurrent(before);
    }
}

// What the user does in the tree is theirs: once they chose, the tree no longer
// goes back to the initial folder. (The tree is rooted at the test's folder, so
// that the other tests' folders coming and going meanwhile do not move it.)
TEST(FolderSelectorTest, AfterTheUsersOwnChoiceTheTreeStaysWhereTheyPutIt) {
    TempDir dir;
    for (int i = 0; i < 80; ++i) fs::create_directories(dir.File("卷" + std::to_string(100 + i)));
    const QString initial = QString::fromStdString(dir.File("卷175"));
    const QString chosen = QString::fromStdString(dir.File("卷101"));
    const std::string root = dir.path().string();
    CFolderSelector selector(nullptr, nullptr, dir.File("卷175").c_str(), nullptr, false, root.c_str(), true);
    selector.show();
    QTreeView* tree = selector.FolderTree();
    for (int waited = 0; waited < 10000 && !ShowsSelected(tree, initial); waited += 20) QTest::qWait(20);
    ASSERT_TRUE(ShowsSelected(tree, initial));
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    tree->scrollTo(model->index(chosen), QAbstractItemView::PositionAtCenter);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(model->index(chosen)).center());
    ASSERT_TRUE(ShowsSelected(tree, chosen));
    // Something more for the tree to read, as a folder made meanwhile would be.
    fs::create_directories(dir.File("卷099"));
    QTest::qWait(500);
    EXPECT_TRUE(ShowsSelected(tree, chosen));
    EXPECT_EQ(selector.EditBox()->text(), chosen);
}

TEST(FolderSelectorTest, ChoosingAFolderInTheTreePutsItsPathInTheEditBox) {
    TempDir dir;
    fs::create_directories(dir.File("书架"));
    CFolderSelector selector(nullptr, nullptr, dir.path().c_str(), nullptr, false, nullptr, true);
    auto* model = qobject_cast<QFileSystemModel*>(selector.FolderTree()->model());
    ASSERT_TRUE(model);
    const QModelIndex folder = model->index(QString::fromStdString(dir.File("书架")));
    ASSERT_TRUE(folder.isValid());
    selector.FolderTree()->setCurrentIndex(folder);
    EXPECT_EQ(selector.EditBox()->text().toStdString(), dir.File("书架"));
}

}  // namespace
