// The program's file dialog driven as a user would: a choice the program cannot
// open is refused with the reason and counts as cancelled.
#include "tests/gui/GuiTestSupport.h"

#include "app/QtTextsSupplement.h"
#include "appcore/StartupGlobals.h"
#include "controls/SingleFileSel.h"
#include "frame/MainFrame.h"
#include "view/CommandIds.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTreeView>

#include <filesystem>

namespace {

QString RefusalOf(const QString& path, bool mustExist) {
    QString text = QStringLiteral("<no box>");
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        text = box->text();
        box->accept();
    });
    EXPECT_FALSE(CSingleFileSel::ValidateSelectedPath(path, mustExist));
    return text;
}

TEST(SingleFileSelTest, PathCheckRefusesAQuestionMarkAndWhatDoesNotExist) {
    TempDir dir;
    const QString exists = QString::fromStdString(dir.Write("a?.htm", "x"));
    EXPECT_EQ(RefusalOf(exists, true), QStringLiteral("路径含无效字符（?）：\n") + exists);
    EXPECT_EQ(RefusalOf(exists, false), QStringLiteral("路径含无效字符（?）：\n") + exists);
    EXPECT_EQ(RefusalOf(QString::fromStdString(dir.File("gone.htm")), true), QStringLiteral("指定的文件不存在或文件名异常。"));
    EXPECT_TRUE(CSingleFileSel::ValidateSelectedPath(QString::fromStdString(dir.File("new.htm")), false));
}

// (A name with '?' cannot be chosen through the dialog at all: Qt takes it as a
// pattern. The check above is what refuses one given some other way.)
TEST(SingleFileSelTest, AChosenFileComesBack) {
    TempDir dir;
    const std::string file = dir.Write("书 a.htm", "x");
    CSingleFileSel dialog(true, nullptr, nullptr, kOpenFileFilter);
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    ModalAnswerer<CSingleFileSel> user([&](CSingleFileSel* shown) {
        // Typed into the name field, as a user does.
        auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("书 a.htm"));
        static_cast<QDialog*>(shown)->accept();
    });
    EXPECT_EQ(dialog.DoModal(), CSingleFileSel::kIdOk);
    EXPECT_TRUE(user.Answered());
    EXPECT_EQ(dialog.GetPathName().toStdString(), file);
}

// The dialog's details are Chinese like the program's: a size, a date and the
// type of a folder.
TEST(SingleFileSelTest, DetailsAreInChinese) {
    InstallQtTranslations();
    TempDir dir;
    dir.Write("a.htm", std::string(296, 'x'));
    std::filesystem::create_directories(dir.path() / "sub");
    CSingleFileSel dialog(true, nullptr, nullptr, kOpenFileFilter);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setDirectory(QString::fromStdString(dir.path().string()));
    QStringList size, date, type;
    ModalAnswerer<CSingleFileSel> user([&](CSingleFileSel* shown) {
        auto* details = shown->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(details);
        QAbstractItemModel* model = details->model();
        auto row = [&](const QString& name) {
            const QModelIndex root = details->rootIndex();
            for (int r = 0; r < model->rowCount(root); ++r) {
                if (model->index(r, 0, root).data().toString() == name) return model->index(r, 0, root);
            }
            return QModelIndex();
        };
        ASSERT_TRUE(WaitUntil([&] {
            return row("a.htm").isValid() && row("sub").isValid() &&
                   !row("a.htm").siblingAtColumn(3).data().toString().isEmpty() &&
                   !row("sub").siblingAtColumn(2).data().toString().isEmpty();
        }));
        size << row("a.htm").siblingAtColumn(1).data().toString();
        date << row("a.htm").siblingAtColumn(3).data().toString();
        type << row("sub").siblingAtColumn(2).data().toString();
        shown->reject();
    });
    EXPECT_EQ(dialog.DoModal(), CSingleFileSel::kIdCancel);
    ASSERT_TRUE(user.Answered());
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime modified = QFileInfo(QString::fromStdString(dir.File("a.htm"))).lastModified();
    EXPECT_EQ(size, QStringList{QStringLiteral("296 字节")});
    EXPECT_EQ(date, QStringList{chinese.toString(modified, QLocale::ShortFormat)});
    EXPECT_EQ(type, QStringList{QStringLiteral("文件夹")});
}

TEST(SingleFileSelTest, TheProgramsFilterBecomesQtsFilter) {
    EXPECT_EQ(QtFileFilter("Pages|*.htm;*.html|All Files (*)|*||"),
              QStringLiteral("Pages (*.htm *.html);;All Files (*)"));
}

}  // namespace

namespace {

// File Open as the reader runs it: a choice the path check refuses opens nothing
// and adds nothing to the recent files.
class FileOpenTest : public ReaderTest {};

TEST_F(FileOpenTest, ARefusedChoiceSaysWhyAndOpensNothing) {
    struct Case {
        const char* name;
        const char* file;  // made, then typed into the dialog
        bool goneBeforeTheCheck;
        QString notice;
    };
    const Case cases[] = {
        {"a question mark", "a?.htm", false, QString()},
        {"deleted after the choice", "gone.htm", true, QStringLiteral("指定的文件不存在或文件名异常。")},
    };
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_files.Write(c.file, "<title>x</title>x");
        QString shown = QStringLiteral("<no box>");
        ModalAnswerer<QMessageBox> notice([&](QMessageBox* box) {
            shown = box->text();
            box->accept();
        });
        ModalAnswerer<CSingleFileSel> user([&](CSingleFileSel* dialog) {
            dialog->setDirectory(QString::fromStdString(m_files.path().string()));
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromUtf8(c.file));
            if (c.goneBeforeTheCheck) std::filesystem::remove(file);
            // Past the dialog's own checks (Qt reads '?' as a pattern and finds a
            // missing file itself): what it hands over meets the path check.
            dialog->QDialog::accept();
        });
        m_app->GetMainWnd()->OnCmdMsg(ID_FILE_OPEN);
        ASSERT_TRUE(user.Answered());
        const QString expected =
            c.notice.isNull() ? QStringLiteral("路径含无效字符（?）：\n") + QString::fromStdString(file) : c.notice;
        EXPECT_EQ(shown, expected);
        HandleEventsFor(300);
        EXPECT_TRUE(view->GetLocationURL().contains("Tomelark_home.page"));
        EXPECT_EQ(ReadIni("Recent File List", "File1"), "<absent>");
    }
}

}  // namespace
