// The favorites menu as a reader uses it: built from the favorites folder when it
// is first opened, each item opening its address; adding the page shown as a
// shortcut; the folder opened in the desktop's file manager.
#include "tests/gui/GuiTestSupport.h"

#include "frame/AddFavoriteDlg.h"
#include "frame/Favorites.h"
#include "frame/MainFrame.h"
#include "tests/support/ArchiveTestSupport.h"
#include "tests/support/EnvironmentOverride.h"
#include "view/CommandIds.h"
#include "view/TomelarkDoc.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Runs a real reader in-process against a favorites folder inside a temporary data home, and
// checks that shortcut files, menu actions and the page shown agree. Tests write .url files, start
// the reader, then emit the menu's aboutToShow signal to have it filled. Adding goes the other
// way: the command opens a modal dialog, a timer-driven answerer works it from inside its event
// loop, and the test reads the file back. Files are written and compared through the same
// InternetShortcutText, with local addresses in fully encoded form.
std::string Url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString();
}

class FavoritesMenuTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // Set before any test calls StartReader, so the reader looks for favorites here and not in
        // the data home of whoever runs the tests.
        m_dataHome = std::make_unique<EnvironmentOverride>("XDG_DATA_HOME", m_files.File("data"));
        m_folder = m_files.File("data") + "/tomelark/Favorites";
    }
    void TearDown() override {
        // The reader is stopped first, while the override still stands; the other order would run
        // ExitInstance under a different data home.
        ReaderTest::TearDown();
        m_dataHome.reset();
    }

    CMainFrame* Frame() const { return m_app->GetMainWnd(); }

    // The sub-menu "我的收藏夹", opened as the user opens it.
    QMenu* OpenFavorites() {
        // The search covers menus at any depth below the menu bar. With no match the result stays
        // null, which callers assert against.
        QMenu* found = nullptr;
        for (QMenu* menu : Frame()->menuBar()->findChildren<QMenu*>()) {
            if (menu->title() == QStringLiteral("我的收藏夹")) found = menu;
        }
        // Emitting the signal by hand runs what is connected to it without a popup on the screen.
        if (found) emit found->aboutToShow();
        return found;
    }

    static QStringList Texts(const QMenu* menu) {
        QStringList texts;
        for (const QAction* action : menu->actions()) texts << action->text();
        return texts;
    }

    // Looks only at this menu's own entries, so an item in a folder is found by passing the
    // folder's sub-menu. The text is compared raw, with a literal ampersand still doubled.
    static QAction* Item(const QMenu* menu, const QString& text) {
        for (QAction* action : menu->actions()) {
            if (action->text() == text) return action;
        }
        return nullptr;
    }

    // `name` may carry a folder, as "Links/x.url" does; its parent is created first because an
    // output stream makes no directories.
    void Shortcut(const std::string& name, const std::string& url) {
        fs::create_directories(fs::path(m_folder + "/" + name).parent_path());
        WriteFileBytes(m_folder + "/" + name, InternetShortcutText(url));
    }

    // Runs the add command and answers its dialog: `folder` chosen, OK pressed,
    // a question about an existing name answered `replace`.
    QString AddFavorite(const QString& folder, QMessageBox::StandardButton replace, QString* proposed = nullptr) {
        // Stays as it is when no message box comes up, so a caller can tell "no question" from the
        // question's wording.
        QString asked = QStringLiteral("<not asked>");
        // Both answerers must exist before the command runs, since the command returns only after
        // its dialog has closed. This one passes over the add dialog, which is no QMessageBox, and
        // waits for a question on top of it.
        ModalAnswerer<QMessageBox> question([&](QMessageBox* box) {
            asked = box->text();
            box->button(replace)->click();
        });
        ModalAnswerer<CAddFavoriteDlg> user([&](CAddFavoriteDlg* dialog) {
            if (proposed) *proposed = dialog->NameEdit()->text();
            // findText gives -1 for an unknown name, which leaves no folder chosen, so callers
            // name one that is listed.
            dialog->FolderBox()->setCurrentIndex(dialog->FolderBox()->findText(folder));
            dialog->accept();
            if (dialog->isVisible()) dialog->reject();  // the user kept the old one
        });
        Frame()->OnCmdMsg(ID_ADD_FAVORITE);
        EXPECT_TRUE(user.Answered());
        return asked;
    }

    std::unique_ptr<EnvironmentOverride> m_dataHome;
    // No trailing slash. SetUp does not create the folder; the organising test relies on its
    // absence.
    std::string m_folder;
};

TEST_F(FavoritesMenuTest, TheMenuListsFoldersThenShortcutsByTitleAndOpensThem) {
    const std::string a = m_files.Write("a.html", "<title>A page</title>a");
    const std::string x = m_files.Write("x.html", "<title>X page</title>x");
    Shortcut("b.url", Url(m_files.Write("b.html", "b")));
    Shortcut("A.url", Url(a));
    Shortcut("Links/x.url", Url(x));
    // From here on come entries the menu must leave out: a hidden name, an ending in upper case, a
    // folder tree without shortcuts, and a link back to the parent that an unguarded walk would
    // follow round and round.
    Shortcut(".hidden.url", Url(a));
    Shortcut("caps.URL", Url(a));
    fs::create_directories(m_folder + "/empty/emptier");
    fs::create_directory_symlink(m_folder, m_folder + "/Links/loop");
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitForPage(view, "Tomelark_home.page"));

    QMenu* menu = OpenFavorites();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Texts(menu), (QStringList{"Links", "A", "b"}));
    ASSERT_NE(Item(menu, "Links")->menu(), nullptr);
    QMenu* links = Item(menu, "Links")->menu();
    EXPECT_EQ(Texts(links), QStringList{"x"});
    // Numbers do not follow the order on screen: "Links" is listed first, yet the shortcuts beside
    // it take 3328 and 3329 before its own "x" gets 3330.
    EXPECT_EQ(Item(menu, "A")->data().toInt(), 3328);
    EXPECT_EQ(Item(menu, "b")->data().toInt(), 3329);
    EXPECT_EQ(Item(links, "x")->data().toInt(), 3330);

    Item(links, "x")->trigger();
    EXPECT_TRUE(WaitForPage(view, "x.html"));
    Item(menu, "A")->trigger();
    EXPECT_TRUE(WaitForPage(view, "a.html"));

    // Built once per run: a shortcut added meanwhile comes at the next start.
    Shortcut("c.url", Url(a));
    emit menu->aboutToShow();
    EXPECT_EQ(Texts(menu), (QStringList{"Links", "A", "b"}));
}

TEST_F(FavoritesMenuTest, FavoritesPastTheLastIdShowDisabled) {
    // The inclusive range holds last - first + 1 ids, so this is two more than fit. With ids 10 to
    // 12 it would be 5 items: index 2 gets id 12, and indexes 3 and 4 get none.
    const int count = kLastFavoriteId - kFirstFavoriteId + 3;
    // Starting at 100000 gives the numbers equal length, so sorting by name is sorting by number;
    // "f10" would otherwise come before "f9" and the checks by index would fail.
    for (int i = 0; i < count; ++i) Shortcut("f" + std::to_string(100000 + i) + ".url", "http://example.org/");
    StartReader();
    QMenu* menu = OpenFavorites();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), count);
    EXPECT_TRUE(items[count - 3]->isEnabled());
    EXPECT_EQ(items[count - 3]->data().toInt(), kLastFavoriteId);
    EXPECT_FALSE(items[count - 2]->isEnabled());
    EXPECT_FALSE(items[count - 1]->isEnabled());
}

TEST_F(FavoritesMenuTest, AnAddedFavoriteIsAShortcutThatOpensAndReplacesOnlyWhenAllowed) {
    fs::create_directories(m_folder + "/Links");
    // The title holds a slash, which no file name can contain, and an ampersand, which has a
    // special meaning in menu text.
    const std::string page = m_files.Write("ch1.html", "<meta charset='utf-8'><title>A/B: 第一章 & 注</title>text");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "ch1.html"));
    // WaitForPage checks only the address and completion, so the title used for the proposed name
    // needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == QStringLiteral("A/B: 第一章 & 注"); }));

    QString proposed;
    EXPECT_EQ(AddFavorite("Links", QMessageBox::No, &proposed), "<not asked>");
    EXPECT_EQ(proposed, QStringLiteral("A/B: 第一章 & 注"));
    const std::string saved = m_folder + "/Links/A_B: 第一章 & 注.url";
    EXPECT_EQ(TempDir::Read(saved), InternetShortcutText(Url(page)));

    // A different address makes the two answers distinguishable: after No the old one must remain,
    // after Yes the page's must be back.
    WriteFileBytes(saved, InternetShortcutText("http://older.example/"));
    EXPECT_EQ(AddFavorite("Links", QMessageBox::No), QStringLiteral("“A/B: 第一章 & 注”已经在收藏夹中，要替换它吗？"));
    EXPECT_EQ(TempDir::Read(saved), InternetShortcutText("http://older.example/"));
    AddFavorite("Links", QMessageBox::Yes);
    EXPECT_EQ(TempDir::Read(saved), InternetShortcutText(Url(page)));

    // Leaves the page first; otherwise the last wait for ch1.html would hold before the item had
    // done anything.
    view->OpenLocation(m_files.Write("other.html", "other"));
    ASSERT_TRUE(WaitForPage(view, "other.html"));
    QMenu* menu = OpenFavorites();
    ASSERT_NE(menu, nullptr);
    QAction* folder = Item(menu, "Links");
    ASSERT_TRUE(folder && folder->menu());
    // A single ampersand in an action's text marks a shortcut key, so a literal one appears
    // doubled here though the file name has one.
    QAction* item = Item(folder->menu(), QStringLiteral("A_B: 第一章 && 注"));
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(WaitForPage(view, "ch1.html"));
}

// A Chinese character takes three bytes of a file name, and the file system
// holds 255: the name proposed for a long title is cut to what its shortcut's
// file can hold.
TEST_F(FavoritesMenuTest, APageWithALongTitleIsAddedUnderANameThatFits) {
    QString title;
    for (int i = 0; i < 25; ++i) title += QStringLiteral("读书笔记");  // 100 characters, 300 bytes
    const std::string page =
        m_files.Write("long.html", "<meta charset='utf-8'><title>" + title.toStdString() + "</title>text");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "long.html"));
    ASSERT_TRUE(WaitUntil([&] { return m_app->GetDocument()->GetTitle() == title; }));
    QString proposed;
    // The entry with the menu's own title is the top folder, so the file lands directly in
    // m_folder.
    AddFavorite(QStringLiteral("我的收藏夹"), QMessageBox::No, &proposed);
    EXPECT_TRUE(title.startsWith(proposed));
    // The ending .url takes 4 of 255 bytes, leaving 251, or 83 characters of three bytes: 83 * 3 +
    // 4 = 253. At least 80 shows that the cut takes no more than it must.
    EXPECT_GE(proposed.size(), 80);
    const std::string saved = m_folder + "/" + proposed.toStdString() + ".url";
    EXPECT_LE(fs::path(saved).filename().string().size(), 255u);
    EXPECT_EQ(TempDir::Read(saved), InternetShortcutText(Url(page)));
}

TEST_F(FavoritesMenuTest, AFavoriteThatCannotBeWrittenSaysWhyInChinese) {
    fs::create_directories(m_folder + "/Links");
    const std::string page = m_files.Write("ch1.html", "<meta charset='utf-8'><title>第一章</title>text");
    CTomelarkView* view = StartReader({QString::fromStdString(page)});
    ASSERT_TRUE(WaitForPage(view, "ch1.html"));
    QString notice;
    ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
        notice = box->text();
        box->accept();
    });
    ModalAnswerer<CAddFavoriteDlg> user([&](CAddFavoriteDlg* dialog) {
        dialog->NameEdit()->setText(QStringLiteral("第一章"));
        dialog->FolderBox()->setCurrentIndex(dialog->FolderBox()->findText("Links"));
        // The folder chosen became a file meanwhile.
        fs::remove(m_folder + "/Links");
        // The dialog still lists "Links", but an empty file now has that name, so the path of the
        // new shortcut runs through something that is no folder.
        WriteFileBytes(m_folder + "/Links", "");
        dialog->accept();
        if (dialog->isVisible()) dialog->reject();
    });
    Frame()->OnCmdMsg(ID_ADD_FAVORITE);
    ASSERT_TRUE(user.Answered());
    EXPECT_EQ(notice, QStringLiteral("抱歉，无法保存到收藏夹：\n") + QString::fromStdString(m_folder) +
                          QStringLiteral("/Links/第一章.url\n文件路径中有一级不是文件夹。"));
}

TEST_F(FavoritesMenuTest, APageInsideABookIsKeptAsTheBook) {
    const std::string book = m_files.File("novel.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(m_files.File("novel"), book, "", {{"index.htm", "<title>Cover</title>c"}}));
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    QString proposed;
    AddFavorite(QStringLiteral("我的收藏夹"), QMessageBox::No, &proposed);
    // The name comes from the archive's file, not from the title "Cover" of the page inside, and
    // the address kept is the archive's own.
    EXPECT_EQ(proposed, "novel");
    EXPECT_EQ(TempDir::Read(m_folder + "/novel.url"), InternetShortcutText(Url(book)));
}

TEST_F(FavoritesMenuTest, OrganisingOpensTheFolderMadeWhenMissing) {
    fs::create_directories(m_files.File("bin"));
    // The script records its first argument. printf '%s' adds no line end, so the file can be
    // compared with the folder's path exactly.
    const std::string opener = m_files.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + m_files.File("arg.txt") + "'\n");
    // A PATH search needs the execute permission, which a newly written file lacks.
    fs::permissions(opener, fs::perms::owner_all);
    // The test's folder comes first so that this xdg-open is found before an installed one; the
    // system folders stay for the shell and other tools.
    EnvironmentOverride path("PATH", m_files.File("bin") + ":/usr/bin:/bin");
    StartReader();
    ASSERT_FALSE(fs::exists(m_folder));
    Frame()->OnCmdMsg(ID_ORGANIZE_FAVORITES);
    EXPECT_TRUE(fs::is_directory(m_folder));
    // The opener writes its file from another process, so the result is polled for.
    EXPECT_TRUE(WaitUntil([&] { return TempDir::Read(m_files.File("arg.txt")) == m_folder; }, 10000));
}

}  // namespace
