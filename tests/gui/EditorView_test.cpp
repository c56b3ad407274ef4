// The decoded source and the text of a page in the desktop's text editor: what
// reaches the editor is the page as its scripts left it, in UTF-8; the file
// stays while the reader runs; an editor that cannot be started is said so and
// leaves no file behind.
#include "tests/gui/GuiTestSupport.h"

#include "frame/MainFrame.h"
#include "tests/support/EnvironmentOverride.h"
#include "view/CommandIds.h"

#include <QMessageBox>

#include <sys/stat.h>

#include <filesystem>

namespace {

// A page whose script replaces its text once it runs; a comment stands before
// its root element.
constexpr char kSelfDecodingPage[] =
    "<!-- 书名：测试 --><html><head><meta charset='utf-8'><title>decode</title></head>"
    "<body><p id='p'>QUJD</p><script>document.getElementById('p').textContent = '解码后的正文';</script>"
    "</body></html>";

class EditorViewTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        std::filesystem::create_directories(m_files.File("bin"));
        std::filesystem::create_directories(m_files.File("tmp"));
    }

    // A stand-in for the desktop's opener on PATH: it keeps a copy of the file
    // it was given and its path, and ends with `status`.
    void InstallOpener(int status) {
        const std::string script = m_files.Write(
            "bin/xdg-open", "#!/bin/sh\ncp \"$1\" '" + m_files.File("seen.txt") + "'\nprintf '%s' \"$1\" > '" +
                                m_files.File("arg.txt") + "'\nexit " + std::to_string(status) + "\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    CTomelarkView* StartOnPage() {
        CTomelarkView* view = StartReader({QString::fromStdString(m_files.Write("decode.html", kSelfDecodingPage))});
        EXPECT_TRUE(WaitForPage(view, "decode.html"));
        EXPECT_TRUE(WaitUntil([&] {
            return view->RunProgramScript(QStringLiteral("document.body.innerText")).toString().contains("解码");
        }));
        return view;
    }

    // What the opener was handed after the command, or nothing within the time.
    std::optional<std::string> Opened(int id) {
        std::filesystem::remove(m_files.File("seen.txt"));
        std::filesystem::remove(m_files.File("arg.txt"));
        m_app->GetMainWnd()->OnCmdMsg(id);
        if (!WaitUntil([&] { return std::filesystem::exists(m_files.File("arg.txt")); }, 10000)) return std::nullopt;
        HandleEventsFor(100);
        return TempDir::Read(m_files.File("seen.txt"));
    }

    std::string OpenedPath() const { return TempDir::Read(m_files.File("arg.txt")); }

    // The notice the command shows (answered), or "<no box>".
    QString NoticeOf(int id) {
        QString text = QStringLiteral("<no box>");
        ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
            text = box->text();
            box->accept();
        });
        m_app->GetMainWnd()->OnCmdMsg(id);
        WaitUntil([&] { return answer.Answered(); }, 10000);
        HandleEventsFor(100);
        return text;
    }

    bool TempFolderIsEmpty() const { return std::filesystem::is_empty(m_files.File("tmp")); }
};

TEST_F(EditorViewTest, DecodedSourceAndTextReachTheEditorInUtf8AndStayUntilTheReaderEnds) {
    InstallOpener(0);
    EnvironmentOverride path("PATH", m_files.File("bin") + ":/usr/bin:/bin");
    EnvironmentOverride tmp("TMPDIR", m_files.File("tmp"));
    CTomelarkView* view = StartOnPage();

    const std::optional<std::string> source = Opened(ID_VIEW_DECODED_SOURCE);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->rfind("<!-- 书名：测试 -->\n<html>", 0), 0u) << *source;
    EXPECT_NE(source->find("<p id=\"p\">解码后的正文</p>"), std::string::npos) << *source;
    EXPECT_EQ(source->find("QUJD"), std::string::npos);
    const std::string sourceFile = OpenedPath();
    EXPECT_EQ(std::filesystem::path(sourceFile).parent_path(), m_files.File("tmp"));
    EXPECT_EQ(std::filesystem::path(sourceFile).extension(), ".txt");
    struct stat info;
    ASSERT_EQ(stat(sourceFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::optional<std::string> text = Opened(ID_VIEW_TEXT);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "解码后的正文");
    const std::string textFile = OpenedPath();
    EXPECT_NE(textFile, sourceFile);

    // The editor may read its file long after the opener has returned.
    HandleEventsFor(1500);
    EXPECT_TRUE(std::filesystem::exists(sourceFile));
    EXPECT_TRUE(std::filesystem::exists(textFile));
    EXPECT_EQ(view->EditorFiles().size(), 2u);
    StopReader();
    EXPECT_TRUE(TempFolderIsEmpty());
}

TEST_F(EditorViewTest, AnEditorThatCannotBeStartedIsSaidSoAndLeavesNoFile) {
    struct Case {
        const char* name;
        bool installed;
    };
    for (const Case& c : {Case{"opener fails", true}, Case{"no opener", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_files.File("bin"));
        std::filesystem::create_directories(m_files.File("bin"));
        if (c.installed) InstallOpener(3);
        // Without the stand-in, nothing on PATH opens files.
        EnvironmentOverride path("PATH", c.installed ? m_files.File("bin") + ":/usr/bin:/bin" : m_files.File("bin"));
        EnvironmentOverride tmp("TMPDIR", m_files.File("tmp"));
        CTomelarkView* view = StartOnPage();
        EXPECT_EQ(NoticeOf(ID_VIEW_TEXT), QStringLiteral("抱歉，无法启动记事本查看文本。"));
        EXPECT_TRUE(view->EditorFiles().empty());
        EXPECT_TRUE(TempFolderIsEmpty());
        StopReader();
    }
}

TEST_F(EditorViewTest, APageWithoutTextStartsNoEditor) {
    InstallOpener(0);
    EnvironmentOverride path("PATH", m_files.File("bin"));
    EnvironmentOverride tmp("TMPDIR", m_files.File("tmp"));
    CTomelarkView* view = StartReader({QString::fromStdString(m_files.Write("empty.html", "<html><body></body></html>"))});
    ASSERT_TRUE(WaitForPage(view, "empty.html"));
    EXPECT_EQ(NoticeOf(ID_VIEW_TEXT), QStringLiteral("抱歉，此页面中没有可以查看的文本。"));
    EXPECT_FALSE(std::filesystem::exists(m_files.File("arg.txt")));
    EXPECT_TRUE(TempFolderIsEmpty());
}

}  // namespace
