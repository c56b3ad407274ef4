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

private:
    void OnSelectionChanged();

    QString m_strPath;
    QString m_strInitialFolder;
    bool m_bAllowCreate;
    QFileSystemModel* m_pModel = nullptr;
    QTreeView* m_pTree = nullptr;
    QLineEdit* m_pEdit = nullptr;
    QPushButton* m_pOk = nullptr;
};
