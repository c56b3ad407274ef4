// The HTML display options: whose background colour pages get (the engine's
// settings, the user's own colour, the page's own) and the user's colour.
#pragma once

#include "controls/ColourPicker.h"
#include "dialogs/OptionDlg.h"

class QButtonGroup;

class CHtmlDisplayDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 131;
    static constexpr int IDC_USE_IE_BKCOLOR = 1002;
    static constexpr int IDC_USE_MY_BKCOLOR = 1001;
    static constexpr int IDC_USE_PAGE_BKCOLOR = 1029;
    static constexpr int IDC_MY_BKCOLOR = 1003;
    // Shown while the colour is the picker's default value.
    static constexpr COLORREF kDefaultFill = 0xF1EBE4;

    explicit CHtmlDisplayDlg(QWidget* parent = nullptr);

    QButtonGroup* BackgroundMode() const { return m_pMode; }
    CColourPicker* ColourButton() const { return m_pColour; }

protected:
    bool OnOK() override;

private:
    QButtonGroup* m_pMode;
    CColourPicker* m_pColour;
};
