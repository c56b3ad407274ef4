// How plain-text documents are shown once the program's text filter dresses
// them: the line width, the font with its size, weight and underline, the text
// colour and line height, and the background as a colour, a built-in pattern
// or a picture file. Seventeen preset schemes set colours and patterns at once;
// "使用IE设置" leaves text documents to the engine. A preview applies the
// current choices to a sample page.
#pragma once

#include "controls/ColourPicker.h"
#include "dialogs/OptionDlg.h"
#include "txthook/TextDisplayStyle.h"

#include <QString>
#include <QStringList>

class CEllipsisLabel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QToolButton;
class QWebEngineView;

class CTextDisplayDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 135;
    static constexpr int IDC_BKCOLOR = 1004;
    static constexpr int IDC_TEXT_COLOR = 1005;
    static constexpr int IDC_WINDOW_WIDTH = 1013;
    static constexpr int IDC_LIMIT_WIDTH = 1001;
    static constexpr int IDC_WIDTH = 1014;
    static constexpr int IDC_WIDTH_SPIN = 1015;
    static constexpr int IDC_USE_IE = 1016;
    static constexpr int IDC_FONT_SIZE = 1024;
    static constexpr int IDC_FONT_NAME = 1025;
    static constexpr int IDC_PICTURE = 1030;
    static constexpr int IDC_BROWSE = 1031;
    static constexpr int IDC_CLEAR = 1032;
    static constexpr int IDC_LINE_HEIGHT = 1033;
    static constexpr int IDC_LINE_HEIGHT_SPIN = 1034;
    static constexpr int IDC_BOLD = 1035;
    static constexpr int IDC_UNDERLINE = 1038;
    static constexpr int IDC_PREVIEW = 1049;
    static constexpr int IDC_PATTERN = 1050;
    static constexpr int IDC_PRESET = 1051;

    static constexpr int kMinWidth = 50;
    static constexpr int kMaxWidth = 2000;
    // Shown for a stored width of "the window's".
    static constexpr int kWidthShownForWindow = 630;
    static constexpr int kMinLineHeight = 100;
    static constexpr int kMaxLineHeight = 500;
    static constexpr int kMaxFontSize = 60;
    static constexpr COLORREF kTextColourFill = 0;
    static constexpr COLORREF kBackgroundFill = kDefaultTextBackground;

    explicit CTextDisplayDlg(QWidget* parent = nullptr);

    QButtonGroup* WidthMode() const { return m_pWidthMode; }
    QSpinBox* WidthField() const { return m_pWidth; }
    QSpinBox* LineHeightField() const { return m_pLineHeight; }
    CColourPicker* BackgroundButton() const { return m_pBackground; }
    CColourPicker* TextColourButton() const { return m_pTextColour; }
    QCheckBox* UseEngineBox() const { return m_pUseEngine; }
    QComboBox* FontList() const { return m_pFontName; }
    QComboBox* SizeList() const { return m_pFontSize; }
    QComboBox* PatternList() const { return m_pPattern; }
    QComboBox* PresetList() const { return m_pPreset; }
    QCheckBox* BoldBox() const { return m_pBold; }
    QCheckBox* UnderlineBox() const { return m_pUnderline; }
    CEllipsisLabel* PictureLabel() const { return m_pPicture; }
    QWebEngineView* Preview() const { return m_pPreview; }
    QString PicturePath() const { return m_strPicturePath; }
    // How many times the preview was filled (or blanked) so far.
    int RefreshCount() const { return m_nRefreshes; }
    // The style the controls stand for now.
    TextDisplayStyleInput StyleInput() const;

protected:
    bool OnOK() override;

private:
    void BuildControls();
    void OnInitDialog();
    void FillFontList();
    void SetPicturePath(const QString& path);
    void ApplyEngineSwitch();
    void OnPresetChange(int index);
    void OnBackgroundChosen();
    void OnBrowse();
    // Asks for the preview to be filled again: once, after what is queued now.
    void RequestRefresh();
    void OnRefresh();

    QButtonGroup* m_pWidthMode = nullptr;
    QSpinBox* m_pWidth = nullptr;
    QSpinBox* m_pLineHeight = nullptr;
    CColourPicker* m_pBackground = nullptr;
    CColourPicker* m_pTextColour = nullptr;
    QCheckBox* m_pUseEngine = nullptr;
    QComboBox* m_pFontName = nullptr;
    QComboBox* m_pFontSize = nullptr;
    QComboBox* m_pPattern = nullptr;
    QComboBox* m_pPreset = nullptr;
    QCheckBox* m_pBold = nullptr;
    QCheckBox* m_pUnderline = nullptr;
    CEllipsisLabel* m_pPicture = nullptr;
    QToolButton* m_pBrowse = nullptr;
    QToolButton* m_pClear = nullptr;
    QWebEngineView* m_pPreview = nullptr;

    QString m_strPicturePath;
    bool m_bUseEngineAtInit = false;
    bool m_bInitFinished = false;
    bool m_bRefreshPending = false;
    int m_nRefreshes = 0;
};

// One preset colour scheme: its name, its pattern (0 for none, the background
// colour then applies) and its colours (COLORREF).
struct TextColourScheme {
    const char* name;
    int pattern;
    COLORREF text;
    COLORREF background;
};
inline constexpr int kTextColourSchemeCount = 17;
const TextColourScheme* TextColourSchemes();

// The scalable font families, each once whatever its foundries and letter
// case, sorted without regard to case.
QStringList ScalableFontFamilies();
// The entry whose text is `name` ignoring case, or -1.
int FindWholeEntry(const QComboBox* list, const QString& name);
