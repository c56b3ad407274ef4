// The add-bookmark and organise-bookmarks dialogs, and OpenBookmark, the one
// operation that restores a bookmark into the reader view.
#pragma once

#include "appcore/ParaBlock.h"
#include "controls/ResizableDlg.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// Restores the named bookmark into the active view (a name without a section
// restores an empty record, which shows the home page) and puts the name first
// in the recent bookmarks.
void OpenBookmark(const std::string& name);
// The recent bookmarks are the application's: it hooks them in here at start-up
// (empty to remove); without a hook an opened name is kept nowhere.
void SetRecentBookmarkHook(std::function<void(const std::string& name)> hook);

// "加入书签": the caller fills m_block (a copy of the reading state) and binds it
// to the proposed name's section of the bookmark file before it runs.
class CAddBookmarkDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 138;
    static constexpr int IDC_NAME_COMBO = 1035;

    explicit CAddBookmarkDlg(QWidget* parent = nullptr);

    // IDOK (1) once the bookmark was saved, IDCANCEL (2) otherwise.
    int DoModal();
    void OnInitDialog();

    QLineEdit* NameEdit() const { return m_pEdit; }
    QListWidget* NameList() const { return m_pList; }

    CParaBlock m_block;
    QString m_strName;

public slots:
    void accept() override;

private:
    QLineEdit* m_pEdit = nullptr;
    QListWidget* m_pList = nullptr;
};

// "整理书签": the bookmarks sorted, opened or deleted; resizable.
class COrganizeBookmarksDlg : public CResizableDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 137;
    static constexpr int IDC_NAMES = 1023;
    static constexpr int IDC_OPEN = 1017;
    static constexpr int IDC_DELETE = 1009;
    static constexpr int IDC_LEAVE = 2;
    static constexpr int IDC_HINT = 1025;
    static constexpr int IDC_PATH = 1001;

    explicit COrganizeBookmarksDlg(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog() override;
    void OnOpen();
    void OnDelete();

    QListWidget* NameList() const { return m_listNames; }
    QLabel* PathDisplay() const { return m_pPath; }

public slots:
    // Enter presses "打开", the default button; nothing else ends the dialog as OK.
    void accept() override {}

protected:
    void OnSizeChanged(int dx, int dy) override;

private:
    void FillList();
    void OnSelectionChanged();

    QListWidget* m_listNames = nullptr;
    QLabel* m_pPath = nullptr;
};
