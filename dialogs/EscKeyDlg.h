// What the Esc key does: end the program, or hide it behind its icon.
#pragma once

#include "dialogs/OptionDlg.h"

class QButtonGroup;

class CEscKeyDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 146;
    static constexpr int IDC_ESC_EXIT = 1058;
    static constexpr int IDC_ESC_HIDE = 1001;

    explicit CEscKeyDlg(QWidget* parent = nullptr);

    QButtonGroup* Action() const { return m_pAction; }

protected:
    bool OnOK() override;

private:
    QButtonGroup* m_pAction;
};
