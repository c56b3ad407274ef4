// The About box: the program's icon, its name and version, and the maker's
// contact lines with two links (an e-mail address and a web page).
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* m_mailLink = nullptr;
    QLabel* m_webLink = nullptr;
};
