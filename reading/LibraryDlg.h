// "书库管理": the bookshelf folders in a list; add (by the folder selector or by
// dropping files and folders), delete, clear, set the default, open one in the
// file-browser pane. OK writes the bookshelf file and reloads the library; the
// file and the library change together or not at all.
#pragma once

#include "controls/ResizableDlg.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class CReportListCtrl;

// Shows a folder in the file-browser pane, which belongs to the main window: it
// hooks itself in here when it is made (empty to remove). Without a hook the
// library opens no folder.
void SetShowFolderInFileListHook(std::function<void(const std::string& folder)> hook);

class CLibraryDlg : public CResizableDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 248;
    static constexpr int IDC_LIST = 1143;
    static constexpr int IDC_ADD = 1144;
    static constexpr int IDC_DELETE = 1009;
    static constexpr int IDC_CLEAR = 1011;
    static constexpr int IDC_SET_DEFAULT = 1147;
    static constexpr int IDC_OPEN = 1148;

    explicit CLibraryDlg(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog() override;
    // Appends the folder (without a trailing '/') unless a row reads exactly the
    // same; a folder the bookshelf file cannot keep is refused with a notice.
    void AddFolder(const QString& folder);
    void OnAdd();
    void OnDelete();
    void OnClear();
    void OnSetDefault();
    void OnOpen();
    // Each dropped folder, or the folder of each dropped file, is added.
    void OnDropFiles(const QList<QUrl>& dropped);

    CReportListCtrl* List() const { return m_list; }

public slots:
    void accept() override;

protected:
    void OnSizeChanged(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QString RowText(int row) const;

    CReportListCtrl* m_list = nullptr;
};
