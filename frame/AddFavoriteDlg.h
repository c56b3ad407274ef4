// "添加到收藏夹": saves the page shown as an Internet shortcut (".url") under a
// name of the user's, in the favorites folder or one of its sub-folders. A
// name already there is replaced only after the user agrees; the shortcut is
// written whole or not at all.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;

class CAddFavoriteDlg : public QDialog {
    Q_OBJECT
public:
    CAddFavoriteDlg(const std::string& favoritesFolder, const QString& name, const std::string& url,
                    QWidget* parent = nullptr);

    // IDOK (1) once the shortcut is written, IDCANCEL (2) otherwise.
    int DoModal();
    // The shortcut written, after IDOK.
    const std::string& SavedPath() const { return m_savedPath; }

    QLineEdit* NameEdit() const { return m_pName; }
    QComboBox* FolderBox() const { return m_pFolder; }

public slots:
    void accept() override;

private:
    std::string m_folder;
    std::string m_url;
    std::string m_savedPath;
    QLineEdit* m_pName;
    QComboBox* m_pFolder;
};
