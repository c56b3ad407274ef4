// The file-browser pane: a folder box (the folder shown and its parents), a tool
// bar (back, up, list or details), the folder's listing and the file-type box of
// the Open command's filter. Selecting an existing file, by click or arrow
// keys, reports it so the reader opens it; folders report nothing and open on a
// double click. The pane never changes a file.
//
// The listing comes from a QFileSystemModel, which reads folders on a thread of
// its own. A file the frame asks the pane to select is selected once its folder's
// listing has it; a later request replaces one still waiting.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <climits>
#include <memory>
#include <string>

class QComboBox;
class QFileIconProvider;
class QFileSystemModel;
class QListView;
class QModelIndex;
class QStackedWidget;
class QToolButton;
class QTreeView;

class CDlgFileBrowse : public QWidget {
    Q_OBJECT
public:
    explicit CDlgFileBrowse(QWidget* parent = nullptr);
    ~CDlgFileBrowse() override;

    // Starts at the folder of "CurrentDir" (the Desktop when it is empty or gone)
    // and selects the reader's file, "CurrentPath".
    void OnInitDialog();

    // Shows the folder; the folder shown already keeps its listing and its
    // selection. Returns 1.
    int OnGotoFolder(const std::string& folder);
    // Shows the folder of a local file (a path or a "file:" address) and selects
    // the file once it is listed, without reporting it; a web or archive address
    // is ignored. A file not listed there leaves nothing selected. Returns 1.
    int OnSelectFile(const std::string& pathOrAddress);

    QString ShownFolder() const { return m_strShownFolder; }
    // The path of the selected entry, or empty.
    QString SelectedPath() const;
    // Whether a file asked for waits for its folder's listing.
    bool IsSelectionPending() const { return !m_strPendingFile.isEmpty(); }

    QListView* ListView() const { return m_list; }
    QTreeView* DetailsView() const { return m_details; }
    // The view that shows the listing now: the list or the details.
    QWidget* ShownView() const;
    QComboBox* FolderBox() const { return m_folderBox; }
    QComboBox* TypeBox() const { return m_typeBox; }
    QFileSystemModel* Model() const { return m_model; }

signals:
    // The user selected an existing file: its full path.
    void FileSelected(const QString& path);

private:
    // Shows a folder; `remember` puts the folder left on the back list.
    void ShowFolder(const QString& folder, bool remember);
    void ClearSelection();
    // Selects the file asked for when the listing's rows (those given) have it;
    // once the folder is completely listed, a file still missing is given up.
    void ApplyPendingSelection(int firstRow = 0, int lastRow = INT_MAX);
    void OnCurrentChanged(const QModelIndex& current);
    void OnDoubleClicked(const QModelIndex& index);
    void OnDirectoryLoaded(const QString& folder);
    void OnTypeChosen(int choice);
    void OnFolderChosen(int item);
    void GoBack();
    void GoUp();
    void SetDetails(bool details);
    void FillFolderBox();
    void UpdateTools();

    // The desktop's icons, or the style's where the icon theme has none.
    std::unique_ptr<QFileIconProvider> m_iconProvider;
    QFileSystemModel* m_model = nullptr;
    QComboBox* m_folderBox = nullptr;
    QComboBox* m_typeBox = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_upButton = nullptr;
    QToolButton* m_listButton = nullptr;
    QToolButton* m_detailsButton = nullptr;
    QStackedWidget* m_views = nullptr;
    QListView* m_list = nullptr;
    QTreeView* m_details = nullptr;
    QString m_strShownFolder;
    QStringList m_backList;
    QStringList m_loadedFolders;
    QString m_strPendingFile;
    // Set while the pane changes its own folder or selection, so that the change
    // is not reported.
    bool m_bBusy = false;
    // Keeps a selection the pane made in view while the listing sorts itself.
    bool m_bKeepSelectionInView = false;
    // The path last reported to the frame.
    QString m_szSelected;
};
