// The program's dialog for choosing one file: Qt's own file dialog (not the
// desktop's, so it behaves the same everywhere and tests can drive it), with the
// program's filter text and a path check that refuses what the program could not
// open; a refused choice counts as cancelled.
#pragma once

#include <QFileDialog>
#include <QString>

class CSingleFileSel : public QFileDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

    // `filter` in the program's form: name|patterns|name|patterns|...| (patterns
    // separated by ';'), as the open-file filter is written.
    CSingleFileSel(bool bOpenFileDialog, const char* defaultExtension, const char* fileName, const char* filter,
                   QWidget* parent = nullptr);

    // kIdOk when a file was chosen and passed the check, kIdCancel otherwise.
    int DoModal();
    QString GetPathName() const { return m_strPathName; }

    // False, after telling the user, for a path with '?' or, with mustExist, one
    // that names nothing.
    static bool ValidateSelectedPath(const QString& path, bool mustExist, QWidget* owner = nullptr);

public slots:
    // A name to save under that the folder's file system cannot hold is refused
    // with a word to the user, and the dialog stays for another name. (Qt's own
    // dialog counts characters, not bytes, and refuses without a word.)
    void accept() override;

private:
    bool m_bOpenFileDialog;
    QString m_strPathName;
};

// The program's filter text in the form Qt's file dialog takes.
QString QtFileFilter(const char* filter);
