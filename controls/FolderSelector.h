// Picks a folder: a folder tree with an edit box in which a path can also be
// typed. OK tests the path in the edit box (a missing folder may be created
// level by level when the caller allows it) and closes only for an accepted one,
// which GetPath gives as typed or selected.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeView;

class CFolderSelector : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_EDIT = 14148;
    static constexpr int kAccepted = 1;
    static constexpr int kNotAccepted = -1;
    // ValidateFolder's results.
    static constexpr int kDeclined = -1;

    // Null texts: the system's caption, the current directory as the initial
    // folder, "/" as the root.
    CFolderSelector(const char* caption, const char* prompt, const char* initialFolder, QWidget* parent,
                    bool allowCreate, const char* rootFolder, bool noNewFolderButton);

    // kAccepted when a folder was accepted, kNotAccepted otherwise.
    int DoModal();
    QString GetPath() const { return m_strPath; }
    // 0 accepted, kDeclined when the user declined the creation, 1 invalid, 2 not
    // creatable; the user is told of 1 and 2.
    int ValidateFolder(const QString& path);

    QLineEdit* EditBox() const { return m_pEdit; }
    QTreeView* FolderTree() const { return m_pTree; }
    QPushButton* OkButton() const { return m_pOk; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSelectionChanged();
    // Selects the initial folder, opens the levels above it and scrolls it into
    // sight.
    void ShowInitialFolder();
    // The user took over the tree: it is no longer brought back to the initial folder.
    void EndPendingInitial();

    QString m_strPath;
    QString m_strInitialFolder;
    // Until the user acts, the tree keeps the initial folder in sight while it reads
    // the folders around it: each folder it reads moves the rows below.
    bool m_bPendingInitial = false;
    QTimer* m_pShowInitialTimer = nullptr;
    bool m_bAllowCreate;
    QFileSystemModel* m_pModel = nullptr;
    QTreeView* m_pTree = nullptr;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pOk = nullptr;
};
