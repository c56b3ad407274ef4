// The program's file dialog driven as a user would: a choice the program cannot
// open is refused with the reason and counts as cancelled.
#include "tests/gui/GuiTestSupport.h"

#include "app/StartupGlobals.h"
#include "controls/SingleFileSel.h"

#include <QLineEdit>
#include <QMessageBox>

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

TEST(SingleFileSelTest, TheProgramsFilterBecomesQtsFilter) {
    EXPECT_EQ(QtFileFilter("Pages|*.htm;*.html|All Files (*)|*||"),
              QStringLiteral("Pages (*.htm *.html);;All Files (*)"));
}

}  // namespace
