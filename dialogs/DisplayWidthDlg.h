// The display width: unlimited, or limited to a width in pixels, and what fills
// the margins beside it (a chosen colour, or the desktop's window colour).
// Moving through the colour palette chooses "a chosen colour"; changing the
// width chooses "limited to".
#pragma once

#include "controls/ColourPicker.h"
#include "dialogs/OptionDlg.h"

class QButtonGroup;
class QSpinBox;

class CDisplayWidthDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 154;
    static constexpr int IDC_NO_LIMIT = 1013;
    static constexpr int IDC_LIMIT = 1001;
    static constexpr int IDC_WIDTH = 1042;
    static constexpr int IDC_WIDTH_SPIN = 1043;
    static constexpr int IDC_FILL_COLOUR = 1044;
    static constexpr int IDC_FILL_WINDOW = 1037;
    static constexpr int IDC_COLOUR = 1005;
    static constexpr int kMinWidth = 200;
    static constexpr int kMaxWidth = 1000;
    static constexpr COLORREF kDefaultFill = 0;

    explicit CDisplayWidthDlg(QWidget* parent = nullptr);

    QButtonGroup* LimitMode() const { return m_pLimit; }
    QButtonGroup* FillMode() const { return m_pFill; }
    QSpinBox* WidthField() const { return m_pWidth; }
    CColourPicker* ColourButton() const { return m_pColour; }

protected:
    bool OnOK() override;

private:
    void OnColourSelChange();
    void OnWidthChange();

    QButtonGroup* m_pLimit;
    QButtonGroup* m_pFill;
    QSpinBox* m_pWidth;
    CColourPicker* m_pColour;
    bool m_bInitFinished = false;
};

// The stored colour of the margins: the colour's low 24 bits, with the top
// byte 0xFF when the window colour fills them.
int PackWidthLimitColour(COLORREF colour, bool windowColour);
// Whether a stored value asks for the window colour (any top-byte bit set).
bool IsWindowColourFill(int stored);
