/*
 * Drives the password dialog through its own widgets and then compares up to three places: the
 * list shown, the password file on disk and the program's list in memory. The three differ until a
 * save succeeds, so most tests first write the file and load the list, and check afterwards which
 * of them changed. Message boxes and the dialog itself run modally inside the call that opens
 * them. An answerer therefore has to exist before the click, key press or DoModal() it serves, and
 * its captured results can be read once that call returns.
 */
#include "tests/gui/GuiTestSupport.h"

#include "archive/PasswordList.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "view/CommandIds.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <optional>

namespace {

class ArchivePasswordsDlgTest : public ReaderTest {
protected:
    // Opening a file for writing does not create its folder, so the data folder is made here,
    // before a test writes the password file.
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
        m_file = platform::DataFilePath(".pwd");
        std::filesystem::create_directories(std::filesystem::path(m_file).parent_path());
    }

    // The password file as start-up finds it.
    void StartWithFile(const std::string& content) {
        WriteFileBytes(m_file, content);
        LoadPasswordList();
    }

    // Finds a button by its exact caption; an '&' mnemonic would count as part of the text.
    // ADD_FAILURE marks the test failed without ending it, hence the null return.
    static QPushButton* Button(QDialog& dialog, const char* text) {
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
            if (button->text() == QString::fromUtf8(text)) return button;
        }
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }

    static QStringList Shown(const CArchivePasswordsDlg& dialog) {
        QStringList shown;
        for (int i = 0; i < dialog.ComboList()->count(); ++i) shown << dialog.ComboList()->item(i)->text();
        return shown;
    }

    // Types the text and presses Enter; the text of the message box that came, if any.
    static std::optional<QString> Add(CArchivePasswordsDlg& dialog, const QString& text) {
        // Stays empty when no box comes, which keeps "no notice" apart from a notice without text.
        std::optional<QString> notice;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        dialog.ComboEdit()->setText(text);
        QTest::keyClick(dialog.ComboEdit(), Qt::Key_Return);
        return notice;
    }

    std::string m_file;
};

TEST_F(ArchivePasswordsDlgTest, ShowsTheFileSortedAndSavesItProtectedInThatOrder) {
    // Covers what loading does to the lines: the blanks around A are trimmed, the empty line is
    // skipped, and b and B both stay because they differ in case. The loaded list keeps the file's
    // order: b, A, c, B.
    StartWithFile("b\r\n  A \r\n\r\nc\nB\r\n");
    // The dialog reads the file, not the program's list.
    WriteFileBytes(m_file, "b\r\nA\r\nc\r\nB\r\nzed\r\n");
    CArchivePasswordsDlg dialog;
    // The dialog sorts without regard to case, so A comes before b. Plain byte order would put B
    // (0x42) before b (0x62); here b stays first, as it does in the file.
    EXPECT_EQ(Shown(dialog), (QStringList{"A", "b", "B", "c", "zed"}));
    EXPECT_EQ(GetPasswordList(), (std::vector<std::string>{"b", "A", "c", "B"}));

    // Saving without a change still writes the file, and reloads the list from it.
    Button(dialog, "保存")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(IsProtectedPasswordText(TempDir::Read(m_file)));
    const std::vector<std::string> sorted{"A", "b", "B", "c", "zed"};
    EXPECT_EQ(ReadPasswordFile(m_file), sorted);
    EXPECT_EQ(GetPasswordList(), sorted);
}


// A password of bytes no code page reads (shown with U+FFFD) is saved in its own
// bytes; one the user adds is UTF-8.
TEST_F(ArchivePasswordsDlgTest, APasswordNoCodePageReadsIsSavedInItsOwnBytes) {
    // B0 cannot start a character in UTF-8, and in GBK it is a lead byte that would need a trail
    // byte, where this line ends.
    StartWithFile("q\xB0\r\np\r\n");
    CArchivePasswordsDlg dialog;
    dialog.show();
    ASSERT_EQ(Shown(dialog), (QStringList{"p", "q\uFFFD"}));
    // Typed text holding a real U+FFFD must not be mixed up with the one that only stands in for
    // B0 on screen. In the saved text r is followed by the three UTF-8 bytes of U+FFFD, while q is
    // still followed by the single byte B0.
    Add(dialog, QStringLiteral("r\uFFFD"));
    Button(dialog, "保存")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    std::string plain;
    ASSERT_TRUE(UnprotectPasswordText(TempDir::Read(m_file), plain));
    EXPECT_EQ(plain, "p\r\nq\xB0\r\nr\uFFFD\r\n");
}

TEST_F(ArchivePasswordsDlgTest, AddTrimsAndRefusesAnExactDuplicate) {
    StartWithFile("Secret\r\n");
    CArchivePasswordsDlg dialog;
    // Enter presses the default button of a dialog that is shown.
    dialog.show();
    struct Case {
        const char* typed;
        const char* notice;  // null: none
        QStringList shown;
        const char* textLeft;
    };
    // All cases run on one dialog, so each expected list builds on the case before and the order
    // matters. The duplicate test is case-sensitive: "Secret" is refused, "secret" is added. A
    // refused duplicate still empties the edit field, unlike blank text.
    const Case cases[] = {
        {"  new one\t", nullptr, {"new one", "Secret"}, ""},
        {"Secret", "密码表中已经有此密码。", {"new one", "Secret"}, ""},
        {"secret", nullptr, {"new one", "Secret", "secret"}, ""},
        // Blank text only beeps: nothing added, the text stays.
        {"   ", nullptr, {"new one", "Secret", "secret"}, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QString> notice = Add(dialog, QString::fromUtf8(c.typed));
        // Compared in both directions, so a box that nobody expected fails the case as well.
        EXPECT_EQ(notice.has_value(), c.notice != nullptr);
        if (c.notice && notice) {
            EXPECT_EQ(*notice, QString::fromUtf8(c.notice));
        }
        EXPECT_EQ(Shown(dialog), c.shown);
        EXPECT_EQ(dialog.ComboEdit()->text(), QString::fromUtf8(c.textLeft));
    }
    // Nothing reaches the file before Save.
    EXPECT_EQ(TempDir::Read(m_file), "Secret\r\n");
}

TEST_F(ArchivePasswordsDlgTest, DeleteNeedsASelectionAndAYes) {
    StartWithFile("one\r\ntwo\r\n");
    CArchivePasswordsDlg dialog;
    struct Case {
        int row;
        QMessageBox::StandardButton answer;
        const char* question;
        QStringList shown;
    };
    // The cases share one dialog, and row 1 has to survive the No for the Yes case to delete it.
    const Case cases[] = {
        {-1, QMessageBox::Ok, "请先在列表中选择要删除的密码。", {"one", "two"}},
        {1, QMessageBox::No, "您真的想删除此密码吗？", {"one", "two"}},
        {1, QMessageBox::Yes, "您真的想删除此密码吗？", {"one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        dialog.ComboList()->setCurrentRow(c.row);
        // Qt keeps the current row and the selection apart; clearing both leaves no row for Delete
        // to act on.
        if (c.row < 0) dialog.ComboList()->clearSelection();
        QString asked;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            asked = box->text();
            box->button(c.answer)->click();
        });
        Button(dialog, "删除")->click();
        // The text is reset for each case, so a box that never came shows up here as an empty
        // string.
        EXPECT_EQ(asked, QString::fromUtf8(c.question));
        EXPECT_EQ(Shown(dialog), c.shown);
    }
}

TEST_F(ArchivePasswordsDlgTest, ClosingAfterAChangeAsksWhetherToSave) {
    struct Case {
        const char* name;
        bool change;
        QMessageBox::StandardButton answer;  // NoButton: no question expected
        int result;
        std::vector<std::string> saved;
    };
    const Case cases[] = {
        {"change kept", true, QMessageBox::Yes, IDOK, {"added", "old"}},
        {"change dropped", true, QMessageBox::No, IDCANCEL, {"old"}},
        {"no change", false, QMessageBox::NoButton, IDCANCEL, {"old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing and loading again for each case undoes what the previous one saved.
        StartWithFile("old\r\n");
        QString asked;
        ModalAnswerer<QMessageBox> question([&](QMessageBox* box) {
            asked = box->text();
            box->button(c.answer)->click();
        });
        // Runs inside DoModal(). The click on 放弃 may raise the question, which the other answerer
        // handles before that click returns. Answering Yes there turns giving up into a save, so
        // DoModal() returns IDOK; No leaves both the file and the program's list at "old".
        ModalAnswerer<CArchivePasswordsDlg> user([&](CArchivePasswordsDlg* dialog) {
            if (c.change) {
                dialog->ComboEdit()->setText("added");
                Button(*dialog, "添加")->click();
            }
            Button(*dialog, "放弃")->click();
        });
        CArchivePasswordsDlg dialog;
        EXPECT_EQ(dialog.DoModal(), c.result);
        // The unchanged dialog has to close without any question, so a box in that case is a
        // failure too.
        EXPECT_EQ(question.Answered(), c.answer != QMessageBox::NoButton);
        if (c.answer != QMessageBox::NoButton) {
            EXPECT_EQ(asked, "密码已改变，关闭前需要保存更改吗？");
        }
        EXPECT_EQ(ReadPasswordFile(m_file), c.saved);
        EXPECT_EQ(GetPasswordList(), c.saved);
    }
}

TEST_F(ArchivePasswordsDlgTest, AskModeEndsWithTryAgainOnAnyTypedPassword) {
    struct Case {
        const char* typed;  // null: cancelled
        bool duplicateNotice;
        int result;
        std::vector<std::string> saved;
    };
    // A duplicate is a valid answer in ask mode: "known" brings the notice, yet the dialog ends
    // with IDOK and the list still holds it once.
    const Case cases[] = {
        {"fresh", false, IDOK, {"fresh", "known"}},
        {"known", true, IDOK, {"known"}},
        {nullptr, false, IDCANCEL, {"known"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "cancelled");
        StartWithFile("known\r\n");
        bool noticed = false;
        ModalAnswerer<QMessageBox> notice([&](QMessageBox* box) {
            noticed = box->text() == "密码表中已经有此密码。";
            box->accept();
        });
        ModalAnswerer<CArchivePasswordsDlg> user([&](CArchivePasswordsDlg* dialog) {
            if (!c.typed) {
                Button(*dialog, "放弃")->click();
                return;
            }
            dialog->ComboEdit()->setText(c.typed);
            // In ask mode this one key press adds the password, saves the file and ends the
            // dialog. Otherwise Enter only adds, and saving takes a separate click.
            QTest::keyClick(dialog->ComboEdit(), Qt::Key_Return);
        });
        CArchivePasswordsDlg dialog;
        dialog.m_bAskMode = true;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(noticed, c.duplicateNotice);
        EXPECT_EQ(GetPasswordList(), c.saved);
        // Saved means written in the protected form, a duplicate too.
        EXPECT_EQ(IsProtectedPasswordText(TempDir::Read(m_file)), c.result == IDOK);
    }
}

// A password file the program cannot read may hold what the user wants back: a
// save replaces it only when the user says so.
TEST_F(ArchivePasswordsDlgTest, AnUnreadableFileIsReplacedOnlyWithConsent) {
    StartWithFile("old\r\n");
    ASSERT_TRUE(SavePasswordList({"old"}));
    std::string damaged = TempDir::Read(m_file);
    // Flipping one bit in the middle keeps the length of the protected file but makes its content
    // undecipherable.
    damaged[damaged.size() / 2] ^= 0x01;
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "agreed" : "refused");
        // Both rounds start from the same damaged bytes, whatever the round before wrote.
        StartWithFile(damaged);
        CArchivePasswordsDlg dialog;
        EXPECT_TRUE(Shown(dialog).isEmpty());
        dialog.ComboEdit()->setText("new");
        Button(dialog, "添加")->click();

        // Every box that comes: the question answered as scripted, a notice with OK.
        QStringList boxes;
        // A repeating timer can answer several boxes in a row, which refusing needs: the question
        // is followed by a notice. It keeps firing in the event loop of each box, while the click
        // on 保存 is still waiting to return.
        QTimer answerer;
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No message box is up at this tick; the next one looks again.
            if (!box) return;
            boxes << box->text();
            // Only the question has a Yes button, which tells it from a plain notice.
            if (box->button(QMessageBox::Yes)) {
                box->button(agree ? QMessageBox::Yes : QMessageBox::No)->click();
            } else {
                box->accept();
            }
        });
        answerer.start();
        Button(dialog, "保存")->click();
        answerer.stop();

        // Has to stop the test when it fails, because front() on an empty list is undefined.
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.front().startsWith("密码文件无法读取或解密。")) << boxes.front().toStdString();
        if (agree) {
            EXPECT_EQ(boxes.size(), 1);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(ReadPasswordFile(m_file), std::vector<std::string>{"new"});
            EXPECT_EQ(GetPasswordList(), std::vector<std::string>{"new"});
        } else {
            // The first text was checked above by its beginning, so it is compared with itself
            // here; what this line tests is that exactly one more box came, and its text.
            EXPECT_EQ(boxes, (QStringList{boxes.front(), "密码表没有保存，密码文件保持原样。"}));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            // Compared byte for byte, so even a rewrite of the same passwords would be noticed.
            EXPECT_EQ(TempDir::Read(m_file), damaged);
        }
    }
}

TEST_F(ArchivePasswordsDlgTest, SaveThatCannotWriteTellsTheUserAndStaysOpen) {
    // A folder where the file should be: no file can replace it, not even for root.
    std::filesystem::create_directories(m_file);
    // A file inside keeps the folder from being removed as an empty one, and shows at the end that
    // the failed save left the content alone.
    WriteFileBytes(m_file + "/kept", "kept");
    LoadPasswordList();
    CArchivePasswordsDlg dialog;
    dialog.show();
    dialog.ComboEdit()->setText("lost");
    Button(dialog, "添加")->click();
    QString notice;
    // Set up only after the password was added, so the notice it records comes from the save.
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    Button(dialog, "保存")->click();
    EXPECT_EQ(notice, "密码文件无法保存。");
    // Still open with the list the user made, to save again or to give up.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Shown(dialog), QStringList{"lost"});
    EXPECT_EQ(TempDir::Read(m_file + "/kept"), "kept");
    // The program's list does not take over the dialog's entries when the write fails: "lost" is
    // in the dialog alone.
    EXPECT_TRUE(GetPasswordList().empty());
}

}  // namespace
