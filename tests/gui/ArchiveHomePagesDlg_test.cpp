/*
 * Edits the ordered list of home page names through the dialog's own widgets and compares the list
 * shown, the name file and g_homePageNames. The file and the global change on a save, while
 * typing, moving and deleting alter only the list in the dialog. StartWithFile has to run before a
 * dialog is constructed, so that the names it starts from are loaded. Message boxes block the
 * click or key press that opens them, so a ModalAnswerer is set up ahead of that action.
 */
#include "tests/gui/GuiTestSupport.h"

#include "archive/ListFiles.h"
#include "controls/DlgItem.h"
#include "controls/GuiHelpers.h"
#include "dialogs/ArchiveHomePagesDlg.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <optional>

namespace {

class ArchiveHomePagesDlgTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        m_file = platform::DataFilePath(".zhp");
        // StartWithFile may write the file in tests that never start the reader, so the folder is
        // made here.
        std::filesystem::create_directories(std::filesystem::path(m_file).parent_path());
    }

    // The name file as start-up finds it (absent for null).
    void StartWithFile(const char* content) {
        // remove_all also clears a non-empty folder of that name, which one test puts in the
        // file's place.
        std::filesystem::remove_all(m_file);
        if (content) WriteFileBytes(m_file, content);
        LoadHomePageNames();
    }

    static QPushButton* Button(QDialog& dialog, int id) {
        auto* button = GetDlgItem<QPushButton>(&dialog, id);
        EXPECT_NE(button, nullptr) << id;
        return button;
    }

    // Reads the rows from top to bottom, so comparing the result checks the order as well as the
    // names.
    static QStringList Shown(const CArchiveHomePagesDlg& dialog) {
        QStringList shown;
        for (int i = 0; i < dialog.ComboList()->count(); ++i) shown << dialog.ComboList()->item(i)->text();
        return shown;
    }

    // Presses the button; the text of the message box that came, if any.
    static std::optional<QString> Press(CArchiveHomePagesDlg& dialog, int id) {
        std::optional<QString> notice;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            // button() gives null for a button the box does not have, so a question is answered
            // with Yes and a plain notice with Ok. Pressing delete through this helper therefore
            // really deletes.
            box->button(box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok)->click();
        });
        Button(dialog, id)->click();
        return notice;
    }

    std::string m_file;
};

TEST_F(ArchiveHomePagesDlgTest, ShowsTheNamesInTrialOrderAndRefusesADuplicateIgnoringCase) {
    StartWithFile(nullptr);
    CArchiveHomePagesDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), "压缩文件首页管理");
    EXPECT_EQ(Shown(dialog), (QStringList{"start", "index", "default", "content", "contents"}));
    dialog.show();
    struct Case {
        const char* typed;
        const char* notice;  // null: none
        QStringList shown;
    };
    // One dialog serves all cases, so each starts from the list the one before left. "Index" is
    // refused because of "index", "  readme \t" loses its outer blanks, and "   " has nothing left
    // after trimming and is dropped without a message.
    const Case cases[] = {
        {"Index", "主页表中已经有此文件名。", {"start", "index", "default", "content", "contents"}},
        {"  readme \t", nullptr, {"start", "index", "default", "content", "contents", "readme"}},
        {"Aaa", nullptr, {"start", "index", "default", "content", "contents", "readme", "Aaa"}},
        {"   ", nullptr, {"start", "index", "default", "content", "contents", "readme", "Aaa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<QString> notice;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        dialog.ComboEdit()->setText(QString::fromUtf8(c.typed));
        QTest::keyClick(dialog.ComboEdit(), Qt::Key_Return);
        EXPECT_EQ(notice.has_value(), c.notice != nullptr);
        if (c.notice && notice) {
            EXPECT_EQ(*notice, QString::fromUtf8(c.notice));
        }
        EXPECT_EQ(Shown(dialog), c.shown);
        // Return in the edit field adds a name and must not close the dialog as a default button
        // might.
        EXPECT_TRUE(dialog.isVisible());
    }
}

TEST_F(ArchiveHomePagesDlgTest, MovesKeepTheMovedNameSelectedAndBeepAtTheEnds) {
    StartWithFile("a\r\nb\r\nc\r\nd\r\ne\r\n");
    CArchiveHomePagesDlg dialog;
    struct Case {
        const char* name;
        int row;  // -1: none selected
        int button;
        const char* notice;
        QStringList shown;
        int selected;
    };
    // The moves build on each other, and row counts in the list as it then stands. In a, b, c, d,
    // e row 2 is c; moved up, it gives a, c, b, d, e with row 1 selected, and the next case moves
    // it back. The last case leaves a, c, b, d, e, the order the save below must write.
    const Case cases[] = {
        {"nothing selected", -1, CArchiveHomePagesDlg::IDC_MOVE_UP, "请先在列表中选择要移动的项。",
         {"a", "b", "c", "d", "e"}, -1},
        {"first up only beeps", 0, CArchiveHomePagesDlg::IDC_MOVE_UP, nullptr, {"a", "b", "c", "d", "e"}, 0},
        {"last down only beeps", 4, CArchiveHomePagesDlg::IDC_MOVE_DOWN, nullptr, {"a", "b", "c", "d", "e"}, 4},
        {"third up becomes second", 2, CArchiveHomePagesDlg::IDC_MOVE_UP, nullptr, {"a", "c", "b", "d", "e"}, 1},
        {"and down again", 1, CArchiveHomePagesDlg::IDC_MOVE_DOWN, nullptr, {"a", "b", "c", "d", "e"}, 2},
        {"second down", 1, CArchiveHomePagesDlg::IDC_MOVE_DOWN, nullptr, {"a", "c", "b", "d", "e"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.ComboList()->setCurrentRow(c.row);
        if (c.row < 0) dialog.ComboList()->clearSelection();
        const std::optional<QString> notice = Press(dialog, c.button);
        // A missing box and a null notice both become an empty text, so an unexpected message
        // fails the case too.
        EXPECT_EQ(notice.value_or(""), QString::fromUtf8(c.notice ? c.notice : ""));
        EXPECT_EQ(Shown(dialog), c.shown);
        if (c.selected >= 0) {
            // front() needs a non-empty list, so the count is asserted, not just expected. It also
            // shows that a move leaves no second row selected.
            ASSERT_EQ(dialog.ComboList()->selectedItems().size(), 1);
            EXPECT_EQ(dialog.ComboList()->row(dialog.ComboList()->selectedItems().front()), c.selected);
        }
    }
    // Nothing reaches the file or the program's names before Save.
    EXPECT_EQ(TempDir::Read(m_file), "a\r\nb\r\nc\r\nd\r\ne\r\n");
    EXPECT_EQ(g_homePageNames, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    Press(dialog, CArchiveHomePagesDlg::IDC_SAVE);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(TempDir::Read(m_file), "a\r\nc\r\nb\r\nd\r\ne\r\n");
    EXPECT_EQ(g_homePageNames, (std::vector<std::string>{"a", "c", "b", "d", "e"}));
}

// A name of bytes no code page reads (shown with U+FFFD) is saved in its own
// bytes wherever it moved, also by a later save from the names read back.
TEST_F(ArchiveHomePagesDlgTest, ANameNoCodePageReadsIsSavedInItsOwnBytes) {
    // B0 cannot stand alone in UTF-8, and in GBK it opens a two-byte character that the line end
    // cuts short.
    StartWithFile("index\r\nab\xB0\r\n");
    {
        CArchiveHomePagesDlg dialog;
        ASSERT_EQ(Shown(dialog), (QStringList{"index", "ab\uFFFD"}));
        dialog.ComboList()->setCurrentRow(1);
        Press(dialog, CArchiveHomePagesDlg::IDC_MOVE_UP);
        Press(dialog, CArchiveHomePagesDlg::IDC_SAVE);
        // The bytes must travel with the row when it moves. Saving the shown text would lose B0,
        // since U+FFFD does not tell which byte it replaced.
        EXPECT_EQ(TempDir::Read(m_file), "ab\xB0\r\nindex\r\n");
    }
    // The test does not reload the names in between, so this dialog works from what the first save
    // left behind, and the raw bytes must have survived there too.
    CArchiveHomePagesDlg dialog;
    dialog.ComboEdit()->setText("new");
    // IDOK is the add button here: it puts the typed name in the list and leaves the dialog open.
    Button(dialog, IDOK)->click();
    Press(dialog, CArchiveHomePagesDlg::IDC_SAVE);
    EXPECT_EQ(TempDir::Read(m_file), "ab\xB0\r\nindex\r\nnew\r\n");
    EXPECT_EQ(g_homePageNames, (std::vector<std::string>{"ab\uFFFD", "index", "new"}));
}

TEST_F(ArchiveHomePagesDlgTest, SaveWritesOnlyAChangeAndAnEmptyListStaysEmpty) {
    StartWithFile(nullptr);
    {
        CArchiveHomePagesDlg dialog;
        Press(dialog, CArchiveHomePagesDlg::IDC_SAVE);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        // The five default names were not changed, so saving leaves the absent file absent.
        EXPECT_FALSE(std::filesystem::exists(m_file));
    }
    CArchiveHomePagesDlg dialog;
    // Press answers the question with Yes, so each round removes the first row; the loop ends only
    // because of that.
    while (dialog.ComboList()->count() > 0) {
        dialog.ComboList()->setCurrentRow(0);
        EXPECT_EQ(Press(dialog, CArchiveHomePagesDlg::IDC_DELETE).value_or(""), "您真的想删除此项吗？");
    }
    // With no row left to select, the dialog asks for a selection instead of asking for
    // confirmation.
    EXPECT_EQ(Press(dialog, CArchiveHomePagesDlg::IDC_DELETE).value_or(""), "请先在列表中选择要删除的项。");
    Press(dialog, CArchiveHomePagesDlg::IDC_SAVE);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(TempDir::Read(m_file), "");
    // No defaults until the next start.
    EXPECT_TRUE(g_homePageNames.empty());
    // Loading an empty file brings the five default names back, so an emptied list lasts only
    // until the names are loaded again.
    LoadHomePageNames();
    EXPECT_EQ(g_homePageNames.size(), 5u);
}

TEST_F(ArchiveHomePagesDlgTest, ClosingAfterAChangeAsksWhetherToSave) {
    struct Case {
        QMessageBox::StandardButton answer;
        int result;
        const char* file;
    };
    // Yes ends the dialog with the same result as a save; No ends it as cancelled and leaves the
    // file as it was.
    const Case cases[] = {
        {QMessageBox::Yes, IDOK, "index\r\nadded\r\n"},
        {QMessageBox::No, IDCANCEL, "index\r\n"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh file and freshly loaded names, or the "added" saved by the first
        // would be a duplicate in the second.
        StartWithFile("index\r\n");
        QString asked;
        ModalAnswerer<QMessageBox> question([&](QMessageBox* box) {
            asked = box->text();
            box->button(c.answer)->click();
        });
        // Two answerers are at work: this one acts once the dialog runs, and its Escape opens the
        // question box, which the other one answers before the key press returns.
        ModalAnswerer<CArchiveHomePagesDlg> user([&](CArchiveHomePagesDlg* dialog) {
            dialog->ComboEdit()->setText("added");
            Button(*dialog, IDOK)->click();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        CArchiveHomePagesDlg dialog;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(asked, "关闭前需要保存更改吗？");
        EXPECT_EQ(TempDir::Read(m_file), c.file);
        // The expected names are split from the expected file text, so memory and file are held to
        // the same content.
        EXPECT_EQ(g_homePageNames, SplitListText(c.file));
    }
}

TEST_F(ArchiveHomePagesDlgTest, ANameFileThatCannotBeWrittenKeepsTheDialogOpen) {
    StartWithFile(nullptr);
    // A folder where the file should be: no file can replace it, not even for root.
    std::filesystem::create_directories(m_file);
    // The entry makes the folder non-empty, so a plain remove or rename cannot clear it out of the
    // way either.
    WriteFileBytes(m_file + "/kept", "kept");
    CArchiveHomePagesDlg dialog;
    dialog.show();
    dialog.ComboEdit()->setText("mine");
    Button(dialog, IDOK)->click();
    EXPECT_EQ(Press(dialog, CArchiveHomePagesDlg::IDC_SAVE).value_or(""), "压缩文件主页表无法保存。");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Shown(dialog).back(), "mine");
    EXPECT_EQ(TempDir::Read(m_file + "/kept"), "kept");
    // A failed save must leave the program's names alone: still the five defaults, while "mine"
    // stays in the dialog for another try.
    EXPECT_EQ(g_homePageNames.size(), 5u);
}

TEST_F(ArchiveHomePagesDlgTest, TheFrameCommandRunsTheDialog) {
    StartReader();
    ModalAnswerer<CArchiveHomePagesDlg> user([](CArchiveHomePagesDlg* dialog) {
        EXPECT_EQ(dialog->parentWidget(), GetMainWindow());
        dialog->reject();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_ARCHIVE_HOMEPAGES);
    // The parent check sits inside the callback and would be skipped silently if no dialog came
    // up, so this makes sure that it ran.
    EXPECT_TRUE(user.Answered());
}

}  // namespace
