// The frame's side of the cross-thread messages: the path relay and the answer
// to a reading thread's question.
#include "tests/gui/GuiTestSupport.h"

#include "archive/ArchiveQuestion.h"
#include "archive/PasswordList.h"
#include "dialogs/ArchivePasswordsDlg.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <atomic>
#include <thread>

namespace {

class MainFrameTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        SetPasswordKeyStore(PasswordKeyStore::KeyFileOnly);
    }
};

// A reading thread that asks one question and keeps the answer.
class Asker {
public:
    explicit Asker(int kind, std::string text = {}) : m_thread([this, kind, text] {
        m_answer = AskArchiveQuestion(kind, text);
        m_done = true;
    }) {}
    ~Asker() {
        if (m_thread.joinable()) m_thread.join();
    }
    bool Done() const { return m_done; }
    int Answer() const { return m_answer; }

private:
    std::atomic<int> m_answer{-1};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

TEST_F(MainFrameTest, PathsFromThePanesOpenInTheViewAndTheViewsOwnAreNotReopened) {
    const std::string fromPane = m_files.Write("pane.html", "<title>pane</title>");
    const std::string fromView = m_files.Write("view.html", "<title>view</title>");
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    CMainFrame* frame = m_app->GetMainWnd();

    EXPECT_EQ(frame->OnPathNotify(fromView, kPathFromView), 1);
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().contains("Tomelark_home.page"));

    EXPECT_EQ(frame->OnPathNotify(fromPane, kPathFromFileList), 1);
    EXPECT_TRUE(WaitForPage(view, "pane.html"));
    EXPECT_FALSE(frame->m_bRelaying);

    // A report that comes while a relay runs is dropped.
    frame->m_bRelaying = true;
    EXPECT_EQ(frame->OnPathNotify(fromView, kPathFromArchivePane), 1);
    frame->m_bRelaying = false;
    HandleEventsFor(300);
    EXPECT_TRUE(view->GetLocationURL().contains("pane.html"));
}

TEST_F(MainFrameTest, ReadingThreadsGetTheUsersAnswer) {
    StartReader();
    struct Case {
        const char* name;
        int kind;
        bool typePassword;
        int answer;
    };
    const Case cases[] = {
        {"solid archive notice", kQueryNoFirstHeader, false, 0},
        {"password typed", kQueryPasswordsFailed, true, kAnswerTryAgain},
        {"question cancelled", kQueryPasswordsFailed, false, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString notice;
        ModalAnswerer<QMessageBox> noticeAnswer([&](QMessageBox* box) {
            notice = box->text();
            box->accept();
        });
        ModalAnswerer<CArchivePasswordsDlg> dialogAnswer([&](CArchivePasswordsDlg* dialog) {
            if (!c.typePassword) {
                dialog->reject();
                return;
            }
            dialog->ComboEdit()->setText("typed");
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->isDefault()) button->click();
            }
        });
        Asker asker(c.kind);
        ASSERT_TRUE(WaitUntil([&] { return asker.Done(); }, 10000));
        EXPECT_EQ(asker.Answer(), c.answer);
        EXPECT_EQ(noticeAnswer.Answered(), c.kind == kQueryNoFirstHeader);
        EXPECT_EQ(dialogAnswer.Answered(), c.kind == kQueryPasswordsFailed);
        if (c.kind == kQueryNoFirstHeader) {
            EXPECT_EQ(notice, QStringLiteral("抱歉，用固实（solid）方式压缩的文件只能从第1卷打开。"));
        }
    }
    EXPECT_EQ(GetPasswordList(), std::vector<std::string>{"typed"});
}

TEST_F(MainFrameTest, MissingVolumeAndRar5QuestionsShowTheirBoxes) {
    StartReader();
    struct Case {
        const char* name;
        int kind;
        QMessageBox::StandardButton click;
        QString text;
        int answer;
    };
    const Case cases[] = {
        {"volume found", kQueryMissingVolume, QMessageBox::Ok,
         QStringLiteral("请插入包含 /books/set.part2.rar 的盘并点“确定”，或点“放弃”退出。"), kAnswerTryAgain},
        {"volume given up", kQueryMissingVolume, QMessageBox::Cancel,
         QStringLiteral("请插入包含 /books/set.part2.rar 的盘并点“确定”，或点“放弃”退出。"), 0},
        {"RAR 5.0", kQueryRar5, QMessageBox::Ok, QStringLiteral("抱歉，本程序不能读取RAR 5.0格式的压缩文件。"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown;
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            shown = box->text();
            box->button(c.click)->click();
        });
        Asker asker(c.kind, "/books/set.part2.rar");
        ASSERT_TRUE(WaitUntil([&] { return asker.Done(); }, 10000));
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(asker.Answer(), c.answer);
    }
}

TEST_F(MainFrameTest, QuestionStillPendingAtShutdownIsGivenUp) {
    StartReader();
    ModalAnswerer<QDialog> anyDialog([](QDialog* dialog) { dialog->reject(); });
    Asker asker(kQueryPasswordsFailed);
    // The question is queued for the frame, which goes away before it gets to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(asker.Done());
    StopReader();
    QElapsedTimer clock;
    clock.start();
    while (!asker.Done() && clock.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(asker.Done());
    EXPECT_EQ(asker.Answer(), 0);
    EXPECT_FALSE(anyDialog.Answered());
}

}  // namespace
