// Every menu item and tool-bar button of the main window does something: each is
// enabled while a book is read with pages behind and ahead, except the commands
// listed here with what brings them. A command that becomes enabled leaves the
// list. And every button has a picture.
#include "tests/gui/GuiTestSupport.h"

#include "frame/MainFrame.h"
#include "frame/ToolBarIcons.h"
#include "tests/support/ArchiveTestSupport.h"
#include "tests/support/EnvironmentOverride.h"
#include "view/CommandIds.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <map>

namespace {

// Gathers the menu bar, walked recursively, and the tool bar into one flat list of items, then
// holds each item's enabled state against this map by command id. The id comes from the action's
// data. An id in the map must be disabled and one outside it enabled, so an outdated entry fails
// as surely as a dead command. The second test takes the same tool-bar actions and checks their
// icons.
const std::map<int, const char*> kNotYetThere = {
    {ID_IE_OPTIONS, "nothing: the engine has no options dialog of its own"},
    {ID_IMPORT_EXPORT, "nothing: the engine has no import and export wizard"},
};

// The recent lists' placeholders stand for their entries.
bool IsPlaceholder(int id) { return id == ID_FILE_MRU_FILE1 || id == ID_FILE_MRU_BOOKMARK1; }

struct Item {
    QString where;
    int id;
    bool enabled;
};

// Records the commands at the ends of the tree. An action that opens a submenu is followed, not
// recorded, and its text becomes part of the path, which later names the item in a failure
// message.
void WalkMenu(QMenu* menu, const QString& path, std::vector<Item>& items) {
    emit menu->aboutToShow();  // as it opens: its items are brought up to date
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        const QString where = path + " > " + action->text();
        if (action->menu()) {
            WalkMenu(action->menu(), where, items);
            continue;
        }
        items.push_back({where, action->data().toInt(), action->isEnabled()});
    }
}

class CommandWalkTest : public ReaderTest {};

TEST_F(CommandWalkTest, EveryMenuItemAndButtonIsEnabledOrListedWithWhatBringsIt) {
    EnvironmentOverride dataHome("XDG_DATA_HOME", m_files.File("data"));
    const std::string book = m_files.File("book.zip");
    ASSERT_TRUE(archive_test::MakeZipWithTool(m_files.File("book"), book, "",
                                              {{"index.htm", "<title>cover</title><a href='ch1.htm'>1</a>"},
                                               {"ch1.htm", "<title>one</title>one"},
                                               {"ch2.htm", "<title>two</title>two"}}));
    CTomelarkView* view = StartReader({QString::fromStdString(book)});
    ASSERT_TRUE(WaitForPage(view, "index.htm"));
    // A page behind and one ahead: Back and Forward both have somewhere to go.
    const std::string base = view->GetLocationURL().toStdString().substr(0, view->GetLocationURL().size() - 9);
    view->OpenLocation(base + "ch1.htm");
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));
    view->OpenLocation(base + "ch2.htm");
    ASSERT_TRUE(WaitForPage(view, "ch2.htm"));
    view->GoBack();
    ASSERT_TRUE(WaitForPage(view, "ch1.htm"));
    CMainFrame* frame = m_app->GetMainWnd();
    frame->UpdateCommandUI();

    std::vector<Item> items;
    for (QAction* top : frame->menuBar()->actions()) {
        if (top->menu()) WalkMenu(top->menu(), top->text(), items);
    }
    ASSERT_FALSE(items.empty());
    int buttons = 0;
    for (QAction* button : frame->ToolBar()->actions()) {
        if (button->isSeparator()) continue;
        items.push_back({"tool bar > " + button->toolTip(), button->data().toInt(), button->isEnabled()});
        ++buttons;
    }
    ASSERT_EQ(buttons, 33);
    for (const Item& item : items) {
        SCOPED_TRACE(item.where.toStdString());
        if (IsPlaceholder(item.id)) continue;
        const auto later = kNotYetThere.find(item.id);
        if (later == kNotYetThere.end()) {
            EXPECT_TRUE(item.enabled) << "command " << item.id;
        } else {
            EXPECT_FALSE(item.enabled) << "command " << item.id << " is there now: take it off the list of "
                                       << later->second;
        }
    }
}

TEST_F(CommandWalkTest, EveryButtonShowsAPictureOfTheIconTheme) {
    StartReader();
    for (QAction* button : m_app->GetMainWnd()->ToolBar()->actions()) {
        if (button->isSeparator()) continue;
        SCOPED_TRACE(button->toolTip().toStdString());
        const char* name = ToolBarIconName(button->data().toInt());
        ASSERT_NE(name, nullptr);
        // The theme must know the name, and the action must also yield a picture at 16 by 16: a
        // right name does not prove that the button was given its icon.
        EXPECT_TRUE(QIcon::hasThemeIcon(QString::fromLatin1(name))) << name;
        EXPECT_FALSE(button->icon().pixmap(16, 16).isNull()) << name;
    }
}

}  // namespace
