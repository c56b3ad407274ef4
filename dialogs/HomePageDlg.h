// The home page: the program's own, the engine's, a blank page, or the page
// shown now.
#pragma once

#include "dialogs/OptionDlg.h"

#include <string>

class QButtonGroup;

class CHomePageDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 140;
    static constexpr int IDC_OWN_HOMEPAGE = 1028;
    static constexpr int IDC_IE_HOMEPAGE = 1002;
    static constexpr int IDC_BLANK_HOMEPAGE = 1001;
    static constexpr int IDC_CURRENT_HOMEPAGE = 1029;

    explicit CHomePageDlg(QWidget* parent = nullptr);

    QButtonGroup* Choice() const { return m_pChoice; }

protected:
    bool OnOK() override;

private:
    QButtonGroup* m_pChoice;
};

// The radio a stored home page selects: 0 the program's own (""), 1 the
// engine's ("*" exactly), 2 the blank page (about:blank in any case), -1 none.
int HomePageChoiceOf(const std::string& stored);
