#include "frame/ThreadDlgBar.h"

#include "frame/ArchiveContentsDlg.h"
#include "frame/DlgFileBrowse.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>

namespace {

bool IsPaneInertKey(const QEvent* event) {
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CThreadDlgBar::CThreadDlgBar(QMainWindow* frame) : QDockWidget(QString(), frame) {
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::AllDockWidgetAreas);
    WatchKeys(this);
}

void CThreadDlgBar::SetDialogKind(int kind) {
    m_nDialogKind = kind;
    m_nDockedWidth = kArchiveBarWidth;
    if (kind == kPaneFileBrowser && parentWidget()) m_nDockedWidth = FileBarWidth(parentWidget()->width());
}

bool CThreadDlgBar::Create() {
    QWidget* dialog = nullptr;
    switch (m_nDialogKind) {
    case kPaneFileBrowser: {
        auto* browser = new CDlgFileBrowse(this);
        setWidget(browser);
        browser->OnInitDialog();
        dialog = browser;
        break;
    }
    case kPaneArchiveContents: {
        auto* contents = new CArchiveContentsDlg(this);
        setWidget(contents);
        contents->OnInitDialog();
        dialog = contents;
        break;
    }
    default:
        return false;
    }
    return dialog != nullptr;
}

CDlgFileBrowse* CThreadDlgBar::FileBrowser() const { return qobject_cast<CDlgFileBrowse*>(widget()); }

CArchiveContentsDlg* CThreadDlgBar::ArchiveContents() const { return qobject_cast<CArchiveContentsDlg*>(widget()); }

void CThreadDlgBar::WatchKeys(QObject* object) {
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    for (QObject* child : object->children()) WatchKeys(child);
}

bool CThreadDlgBar::eventFilter(QObject* watched, QEvent* event) {
    // An open pop-up of the pane (a combo box's list) keeps its keys: Esc closes
    // it, Enter chooses.
    const bool inPopup = watched->isWidgetType() && static_cast<QWidget*>(watched)->window()->windowType() == Qt::Popup;
    switch (event->type()) {
    case QEvent::ChildAdded:
        // Widgets made later (a view's viewport, a combo box's pop-up) are
        // watched as well.
        WatchKeys(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::ShortcutOverride:
        if (!IsPaneInertKey(event)) break;
        if (inPopup) {
            // A combo box's list closes on Esc while the key is still being
            // offered as a shortcut, and leaves it unclaimed: the frame's Esc
            // accelerator would then run as well. Claimed, it stays the
            // pop-up's key alone.
            event->accept();
            break;
        }
        // Claimed here, the key is no shortcut of the frame; it then comes as a
        // press, which is swallowed below.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (IsPaneInertKey(event) && !inPopup) return true;
        break;
    default:
        break;
    }
    return QDockWidget::eventFilter(watched, event);
}

void CThreadDlgBar::closeEvent(QCloseEvent* event) {
    QDockWidget::closeEvent(event);
    if (event->isAccepted()) emit ClosedByUser();
}
