// What the program's style changes in the windows: the check box of a checkable
// menu item that carries a picture, and disabled pictures that look disabled.
#include "tests/gui/GuiTestSupport.h"

#include "controls/ReaderStyle.h"
#include "frame/DlgFileBrowse.h"
#include "frame/MainFrame.h"
#include "frame/ThreadDlgBar.h"
#include "view/CommandIds.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>

namespace {

// How much a picture stands out from the background it is drawn on: the
// background is the grabbed widget's corner.
double Ink(const QImage& grabbed) {
    const QImage image = grabbed.convertToFormat(QImage::Format_RGB32);
    const int background = qGray(image.pixel(0, 0));
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ink += std::abs(qGray(image.pixel(x, y)) - background);
    }
    return ink;
}

class ReaderStyleTest : public ReaderTest {
protected:
    CMainFrame* Frame() const { return m_app->GetMainWnd(); }

    QMenu* Menu(const QString& title) const {
        for (QAction* action : Frame()->menuBar()->actions()) {
            if (action->menu() && action->text() == title) return action->menu();
        }
        return nullptr;
    }

    static QAction* Item(const QMenu* menu, int id) {
        for (QAction* action : menu->actions()) {
            if (action->data().toInt() == id) return action;
        }
        return nullptr;
    }

    // The check column of each item, as the open menu draws it.
    static std::vector<QImage> CheckColumns(QMenu* menu, const std::vector<int>& ids) {
        menu->popup(QPoint(0, 0));
        EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
        const QImage shot = menu->grab().toImage();
        std::vector<QImage> columns;
        for (int id : ids) {
            QAction* action = Item(menu, id);
            EXPECT_NE(action, nullptr) << id;
            if (!action) continue;
            const QRect item = menu->actionGeometry(action);
            // The item's left, where the check box or the picture stands; clear
            // of the menu's frame, which runs along the first item.
            const int side = item.height() - 4;
            columns.push_back(shot.copy(QRect(item.left() + 2, item.top() + 2, side, side))
                                  .convertToFormat(QImage::Format_RGB32));
        }
        menu->hide();
        return columns;
    }
};

TEST_F(ReaderStyleTest, ACheckableItemWithAPictureShowsItsCheckBoxLikeOneWithout) {
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
    QMenu* menu = Menu(QStringLiteral("查看(&V)"));
    ASSERT_NE(menu, nullptr);
    QAction* fileList = Item(menu, ID_VIEW_FILELIST);
    ASSERT_NE(fileList, nullptr);
    ASSERT_FALSE(fileList->icon().isNull()) << "the file list's item carries the tool bar's picture";

    // Unchecked: like the 800-pixel item; checked: like the address bar's.
    std::vector<QImage> columns = CheckColumns(menu, {ID_VIEW_FILELIST, ID_WIDTH_800});
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_FALSE(fileList->isChecked());
    EXPECT_EQ(columns[0], columns[1]) << "unchecked";

    Frame()->OnCmdMsg(ID_VIEW_FILELIST);
    ASSERT_TRUE(WaitUntil([&] { return Frame()->IsFileListVisible(); }));
    columns = CheckColumns(menu, {ID_VIEW_FILELIST, ID_VIEW_ADDRESS_BAR});
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_TRUE(fileList->isChecked());
    EXPECT_EQ(columns[0], columns[1]) << "checked";
}

// Greying alone leaves a grey picture as it was: a disabled one must stand out
// much less than when it is enabled.
TEST_F(ReaderStyleTest, DisabledGreyPicturesLookDisabled) {
    CTomelarkView* view = StartReader();
    ASSERT_TRUE(WaitUntil([&] { return view->IsDocumentComplete(); }));
    Frame()->OnCmdMsg(ID_VIEW_FILELIST);
    ASSERT_TRUE(WaitUntil([&] { return Frame()->IsFileListVisible(); }));
    CDlgFileBrowse* pane = Frame()->FileBar()->FileBrowser();
    ASSERT_NE(pane, nullptr);

    struct Case {
        QString what;
        QWidget* button;
    };
    std::vector<Case> cases;
    for (int id : {ID_GO_BACK, ID_GO_FORWARD, ID_VIEW_REFRESH, ID_GO_PARENT_FOLDER}) {
        cases.push_back({QStringLiteral("tool bar %1").arg(id), Frame()->ToolBar()->widgetForAction(Frame()->ActionFor(id))});
    }
    for (QToolButton* button : pane->findChildren<QToolButton*>()) {
        if (button->toolTip() == QStringLiteral("后退") || button->toolTip() == QStringLiteral("向上一级")) {
            cases.push_back({QStringLiteral("file pane ") + button->toolTip(), button});
        }
    }
    ASSERT_EQ(cases.size(), 6u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        ASSERT_NE(c.button, nullptr);
        // Set directly and grabbed at once: no update runs in between.
        QAction* action = qobject_cast<QToolButton*>(c.button)->defaultAction();
        auto setEnabled = [&](bool enabled) {
            if (action) {
                action->setEnabled(enabled);
            } else {
                c.button->setEnabled(enabled);
            }
        };
        setEnabled(true);
        const double enabled = Ink(c.button->grab().toImage());
        setEnabled(false);
        const double disabled = Ink(c.button->grab().toImage());
        EXPECT_GT(enabled, 0);
        EXPECT_LT(disabled, 0.45 * enabled) << "enabled " << enabled << ", disabled " << disabled;
    }
}

}  // namespace
