// A side pane's bar: a dock widget of the main frame that hosts one pane dialog
// (the file browser or the archive contents). Its title is empty; its close
// button hides it and keeps the dialog with its state; it may be moved, floated
// and docked on any side. The pane's slow work runs on threads of the dialog's
// own, so the bar itself lives on the GUI thread and the frame calls the dialog
// directly.
//
// Esc, Return and Enter do nothing inside a pane: the bar watches itself and
// every widget in it, claims those keys before any shortcut of the frame (the
// Esc accelerator) sees them, and swallows their presses and releases so that
// no widget of the pane acts on them either.
#pragma once

#include "view/PaneRules.h"

#include <QDockWidget>

class CArchiveContentsDlg;
class CDlgFileBrowse;
class QMainWindow;

class CThreadDlgBar : public QDockWidget {
    Q_OBJECT
public:
    explicit CThreadDlgBar(QMainWindow* frame);

    // Which dialog the bar hosts (kPaneFileBrowser, kPaneArchiveContents); the
    // file browser's docked width follows from the frame's width now.
    void SetDialogKind(int kind);
    int DialogKind() const { return m_nDialogKind; }
    // The width the bar is to take when docked on a side.
    int DockedWidth() const { return m_nDockedWidth; }

    // Makes the dialog of the bar's kind inside it; false for kind kPaneNone.
    bool Create();

    // The hosted dialog, or none when the bar hosts the other kind.
    CDlgFileBrowse* FileBrowser() const;
    CArchiveContentsDlg* ArchiveContents() const;

signals:
    // The user closed the bar with its close button (it is hidden, not destroyed).
    void ClosedByUser();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void WatchKeys(QObject* object);

    int m_nDialogKind = kPaneNone;
    int m_nDockedWidth = kArchiveBarWidth;
};
