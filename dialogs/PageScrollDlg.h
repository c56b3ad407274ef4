// Automatic scrolling: smooth at a speed, or a page at a time after an
// interval, with the page turn's speed and the countdown in the status bar.
// Once the dialog is set up, touching a smooth-scrolling control chooses smooth
// scrolling and touching a page-turn control chooses page turns.
#pragma once

#include "dialogs/OptionDlg.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;

class CPageScrollDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 159;
    static constexpr int IDC_SMOOTH = 1048;
    static constexpr int IDC_PAGE = 1001;
    static constexpr int IDC_SMOOTH_SPEED = 1025;
    static constexpr int IDC_PERIOD = 1045;
    static constexpr int IDC_PERIOD_SPIN = 1046;
    static constexpr int IDC_PAGE_SPEED = 1026;
    static constexpr int IDC_SHOW_TIME = 1047;
    static constexpr int kMinPeriod = 1;
    static constexpr int kMaxPeriod = 3600;

    explicit CPageScrollDlg(QWidget* parent = nullptr);

    QButtonGroup* ScrollType() const { return m_pType; }
    QComboBox* SmoothSpeedList() const { return m_pSmoothSpeed; }
    QSpinBox* PeriodField() const { return m_pPeriod; }
    QComboBox* PageSpeedList() const { return m_pPageSpeed; }
    QCheckBox* ShowTimeBox() const { return m_pShowTime; }

protected:
    bool OnOK() override;

private:
    void ChooseType(int type);

    QButtonGroup* m_pType;
    QComboBox* m_pSmoothSpeed;
    QSpinBox* m_pPeriod;
    QComboBox* m_pPageSpeed;
    QCheckBox* m_pShowTime;
    bool m_bInitFinished = false;
};
