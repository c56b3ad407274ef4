// The alarm ringing: its message and two answers. The default button, Enter,
// Esc and the close box ask for a reminder in five minutes (IDCANCEL); the other
// button ends the alarm for this run (IDOK).
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

class CAlarmDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 157;
    static constexpr int IDC_ALARM_TEXT = 1102;

    explicit CAlarmDlg(QWidget* parent = nullptr);

    // IDOK or IDCANCEL.
    int DoModal();

    QLineEdit* TextField() const { return m_pText; }
    QPushButton* RemindButton() const { return m_pRemind; }
    QPushButton* DoneButton() const { return m_pDone; }

    QString m_strAlarmText;

private:
    void OnInitDialog();

    QLineEdit* m_pText = nullptr;
    QPushButton* m_pRemind = nullptr;
    QPushButton* m_pDone = nullptr;
};
