// The program's launchers and file-manager entries made from the window, with a
// fresh home and XDG folders per test.
#include "appcore/DesktopEntries.h"
#include "dialogs/ShortcutDlg.h"
#include "frame/MainFrame.h"
#include "tests/gui/GuiTestSupport.h"
#include "view/CommandIds.h"

#include <QCheckBox>
#include <QMessageBox>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Checks the launchers and file-manager entries by comparing real files on disk with what the
// window shows. SetUp redirects the home and data folders into the test's temporary folder and
// then computes the places that the tests hand to the path helpers, so the program and the checks
// look at the same files. RunDialog builds a fresh dialog for each call and records its boxes
// before changing them, which makes the recorded values a reading of the state the previous step
// left. The context-menu tests send the frame's command instead and need the reader started first.
class DesktopIntegrationTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // HOME has to be redirected before the places are computed, because the desktop entry
        // below holds a literal $HOME. With HOME at the temporary folder it resolves to
        // m_files.File("桌面"), the value the first test expects.
        setenv("HOME", m_files.path().c_str(), 1);
        setenv("XDG_DATA_HOME", m_files.File("data").c_str(), 1);
        // The desktop as the user's XDG folders name it, not the default ~/Desktop.
        WriteFileBytes(m_config.File("user-dirs.dirs"), "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
        fs::create_directories(m_files.File("桌面"));
        m_places = CurrentDesktopPlaces();
    }

    // Runs the dialog, lets `change` set the boxes, and presses OK (or Cancel).
    void RunDialog(const std::function<void(CShortcutDlg*)>& change, bool ok = true) {
        // No modal loop is run: accept() or reject() is called directly, so a message box raised
        // by OK appears inside this call.
        CShortcutDlg dialog;
        m_desktopWasTicked = dialog.DesktopBox()->isChecked();
        m_menuWasTicked = dialog.MenuBox()->isChecked();
        change(&dialog);
        if (ok) {
            dialog.accept();
        } else {
            dialog.reject();
        }
    }

    DesktopPlaces m_places;
    bool m_desktopWasTicked = false;
    bool m_menuWasTicked = false;
};

TEST_F(DesktopIntegrationTest, BoxesShowTheLaunchersThatExistAndOkMakesThemSo) {
    EXPECT_EQ(m_places.desktopFolder, m_files.File("桌面"));
    // Starts with a menu launcher and no desktop one, so that a single OK has to create one file
    // and delete the other.
    ASSERT_TRUE(CreateShellLink(m_places, MenuShortcutPath(m_places), "PNG"));
    RunDialog([](CShortcutDlg* dialog) {
        dialog->DesktopBox()->setChecked(true);
        dialog->MenuBox()->setChecked(false);
    });
    EXPECT_FALSE(m_desktopWasTicked);
    EXPECT_TRUE(m_menuWasTicked);
    EXPECT_FALSE(fs::exists(MenuShortcutPath(m_places)));
    const std::string desktop = DesktopShortcutPath(m_places);
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_EQ(TempDir::Read(desktop), LauncherEntryText(m_places));
    // The icon the launcher names is a real picture of the program.
    QImage icon(QString::fromStdString(ProgramIconPath(m_places)));
    EXPECT_EQ(icon.size(), QSize(256, 256));

    RunDialog([](CShortcutDlg* dialog) { dialog->DesktopBox()->setChecked(false); }, false);
    EXPECT_TRUE(m_desktopWasTicked);
    EXPECT_TRUE(fs::exists(desktop));  // Cancel changes nothing

    RunDialog([](CShortcutDlg* dialog) { dialog->DesktopBox()->setChecked(false); });
    EXPECT_FALSE(fs::exists(desktop));
    // The menu launcher went in the first run, so this was the last one, and the icon goes with
    // it.
    EXPECT_FALSE(fs::exists(ProgramIconPath(m_places)));
}

TEST_F(DesktopIntegrationTest, ALauncherThatCannotBeMadeIsReportedAndTheOtherIsStillMade) {
    // fs::remove takes away a directory only when it is empty, which it still is here. The plain
    // file put in its place makes it impossible to create a launcher below that path.
    fs::remove(m_files.File("桌面"));
    WriteFileBytes(m_files.File("桌面"), "a file where the desktop folder must be");
    QString notice;
    // The answerer must exist before RunDialog, since the box waits for an answer while accept()
    // is still running.
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    RunDialog([](CShortcutDlg* dialog) {
        dialog->DesktopBox()->setChecked(true);
        dialog->MenuBox()->setChecked(true);
    });
    EXPECT_EQ(notice, QStringLiteral("无法创建快捷方式：") + QString::fromStdString(DesktopShortcutPath(m_places)));
    EXPECT_TRUE(fs::exists(MenuShortcutPath(m_places)));
}

TEST_F(DesktopIntegrationTest, ContextMenuCommandTogglesTheRegistrationAndItsCheckMark) {
    ASSERT_TRUE(StartReader());
    CMainFrame* frame = m_app->GetMainWnd();
    QAction* item = frame->ActionFor(ID_EXPLORER_MENU);
    ASSERT_TRUE(item);
    // An action belonging to another program in the same folder; unregistering must leave it
    // there.
    const std::string theirs = m_files.File("data/nemo/actions/theirs.nemo_action");
    fs::create_directories(m_files.File("data/nemo/actions"));
    WriteFileBytes(theirs, "[Nemo Action]\n");

    frame->UpdateCommandUI();
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    EXPECT_TRUE(frame->OnCmdMsg(ID_EXPLORER_MENU));
    frame->UpdateCommandUI();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(IsContextMenuRegistered(m_places));

    // One file deleted by hand: unchecked, and the command registers again.
    fs::remove(ContextMenuFilePaths(m_places)[2]);
    frame->UpdateCommandUI();
    EXPECT_FALSE(item->isChecked());
    frame->OnCmdMsg(ID_EXPLORER_MENU);
    EXPECT_TRUE(IsContextMenuRegistered(m_places));

    frame->OnCmdMsg(ID_EXPLORER_MENU);
    frame->UpdateCommandUI();
    EXPECT_FALSE(item->isChecked());
    for (const std::string& file : ContextMenuFilePaths(m_places)) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(theirs));
}

TEST_F(DesktopIntegrationTest, ARegistrationThatFailsIsReportedAndLeavesNothing) {
    ASSERT_TRUE(StartReader());
    fs::create_directories(m_files.File("data"));
    // A plain file where a folder is needed makes the registration fail. The loop at the end
    // covers every path of the registration, so entries made before or after the failure would be
    // noticed too.
    WriteFileBytes(m_files.File("data/kio"), "a file where a folder must go");
    QString notice;
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    m_app->GetMainWnd()->OnCmdMsg(ID_EXPLORER_MENU);
    EXPECT_EQ(notice, QStringLiteral("无法加入右键菜单：") + QString::fromStdString(ContextMenuFilePaths(m_places)[0]));
    for (const std::string& file : ContextMenuFilePaths(m_places)) EXPECT_FALSE(fs::exists(file)) << file;
}

}  // namespace
