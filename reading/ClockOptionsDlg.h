// The clock and alarm options: whether the clock shows, its radius, transparency
// and second hand; the alarm's switch, time (24-hour) and message. Editing the
// message so that it is not empty, or changing the time, switches the alarm on.
// OK writes every value to the INI file at once.
#pragma once

#include <QDialog>
#include <QString>
#include <QTime>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QTimeEdit;

class CClockOptionsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 156;
    static constexpr int kAlarmTextLimit = 50;
    static constexpr int kMinRadius = 30;
    static constexpr int kMaxRadius = 200;
    static constexpr int kMaxTransparency = 100;

    explicit CClockOptionsDlg(QWidget* parent = nullptr);

    // IDOK after the values were written, else IDCANCEL.
    int DoModal();

    QCheckBox* ShowClockBox() const { return m_pShowClock; }
    QCheckBox* ShowSecondBox() const { return m_pShowSecond; }
    QCheckBox* AlarmOnBox() const { return m_pAlarmOn; }
    QLineEdit* AlarmTextField() const { return m_pAlarmText; }
    QTimeEdit* AlarmTimeField() const { return m_pAlarmTime; }
    QSpinBox* RadiusField() const { return m_pRadius; }
    QSpinBox* TransparencyField() const { return m_pTransparency; }

    bool m_bShowClock = false;
    QString m_strAlarmText;
    bool m_bAlarmOn = false;
    QTime m_timeAlarm;
    bool m_bShowSecond = false;

public slots:
    void accept() override;

private:
    void OnInitDialog();
    // Controls to members (true) or members to controls (false).
    void UpdateData(bool save);
    void OnAlarmTextChanged();
    void OnAlarmTimeChanged();

    QCheckBox* m_pShowClock = nullptr;
    QLineEdit* m_pAlarmText = nullptr;
    QCheckBox* m_pAlarmOn = nullptr;
    QTimeEdit* m_pAlarmTime = nullptr;
    QCheckBox* m_pShowSecond = nullptr;
    QSpinBox* m_pRadius = nullptr;
    QSpinBox* m_pTransparency = nullptr;
    // The dialog's own exchange with its controls: their notifications are not the user's.
    bool m_bExchanging = false;
};
