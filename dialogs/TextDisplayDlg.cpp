/*
 * Edits the stored text-display options and shows their effect before they are saved. The
 * constructor builds the controls, loads them from theParaBlock and then connects their signals.
 * From there a change of style runs through RequestRefresh() to OnRefresh(), which reads the
 * controls through StyleInput() and applies the result to a sample page. The stored options stay
 * untouched until OnOK() writes them and, if the engine switch changed, adjusts the text filter.
 * List positions double as stored values for size and pattern, so the order of those entries is
 * part of the data.
 */
#include "dialogs/TextDisplayDlg.h"

#include "appcore/ParaBlock.h"
#include "browser/CustomControlSite.h"
#include "browser/CustomOccManager.h"
#include "browser/ResSchemeHandler.h"
#include "browser/TextMimeFilter.h"
#include "controls/EllipsisLabel.h"
#include "controls/FixedDialogFrame.h"
#include "controls/ImageFileSel.h"
#include "controls/SingleFileSel.h"
#include "platform/DataFolder.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

namespace {

// Button ids within m_pWidthMode. The mode itself is not stored: OnOK() writes a width of 0 for
// the window's width, and OnInitDialog() works the mode out again from the number.
enum WidthMode { kWindowWidth = 0, kLimitedWidth = 1 };

// Entry 0 of the font list. It is recognised by its position and not by its text, and it is stored
// as an empty face name.
constexpr char kDefaultFontEntry[] = "(缺省)";
constexpr char kPresetCaption[] = "(预设配色)";
constexpr char kTemplateResource[] = "TEST.HTM";
constexpr char kPictureFilter[] =
    "Supported Files|*.jpg;*.jpeg;*.gif;*.bmp;*.dib;*.png|Jpeg Files(*.jpg)|*.jpg|Gif Files(*.gif)|*.gif|"
    "Png Files(*.png)|*.png|Bmp Files(*.bmp)|*.bmp||";
// The dialog keeps one size, and so does its preview: the engine's view would
// ask for 640 by 480 and make the dialog wider than a small screen.
constexpr QSize kPreviewSize(520, 480);

// The rows are in the order of the preset list, where row n is entry n + 1. Colours are COLORREF,
// with red in the lowest byte: 0x0071B33C is red 3C, green B3, blue 71. A row with a pattern other
// than 0 has its background value ignored by OnPresetChange(), and its pattern number is used
// directly as an index into the pattern list.
const TextColourScheme kSchemes[kTextColourSchemeCount] = {
    {"CRT", 0, 0x0071B33C, 0x000000},   {"夏之清凉", 1, 0xFFFFFF, 0}, {"秋之暖调", 5, 0x000000, 0},
    {"实木", 6, 0xFFFFFF, 0},           {"蓝色皮革", 3, 0x000000, 0}, {"灰色皮革", 14, 0x000000, 0},
    {"羊皮纸", 7, 0x000000, 0},         {"蓝色纸", 2, 0x000000, 0},   {"浅灰色纸", 8, 0x000000, 0},
    {"灰色纸", 10, 0x000000, 0},        {"深灰色纸", 11, 0x000000, 0}, {"黄色纸", 12, 0x000000, 0},
    {"深黄色纸", 13, 0x000000, 0},      {"淡绿", 0, 0x000000, 0xDDE6DC}, {"淡蓝", 0, 0x000000, 0xF1EBE4},
    {"淡褐", 0, 0x000000, 0xA9C6CD},    {"淡黄", 0, 0x000000, 0xDBE6EE},
};

QLabel* Label(const QString& text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text);
    if (buddy) label->setBuddy(buddy);
    return label;
}

// A field whose value only its arrows change.
QSpinBox* MakeArrowField(int id, const char* name, int minimum, int maximum) {
    QSpinBox* field = MakeSpinBox(id, name, minimum, maximum);
    // The spin box's editor is a child widget. Making that child read-only stops typing but leaves
    // stepping alive, which setting the whole field read-only would not.
    if (auto* text = field->findChild<QLineEdit*>()) text->setReadOnly(true);
    return field;
}

// An empty string means the template could not be opened or holds nothing; OnRefresh() then leaves
// the preview as it is.
QString TemplateText() {
    QFile file(BuiltInResourcePath(QString::fromLatin1(kTemplateResource)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

}  // namespace

const TextColourScheme* TextColourSchemes() { return kSchemes; }

QStringList ScalableFontFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family) || !QFontDatabase::isScalable(family)) continue;
        // One name per family: "Family [Foundry]" is how several foundries of a
        // family are told apart.
        QString name = family;
        // The suffix is cut when " [" stands after at least one character and the name ends in
        // "]". "Courier [Adobe]" has it at position 7 and becomes "Courier", while a name with
        // brackets in its middle stays whole.
        if (const qsizetype bracket = name.indexOf(QStringLiteral(" [")); bracket > 0 && name.endsWith(']')) {
            name.truncate(bracket);
        }
        // Compared after the cut, so two foundries of one family fold into one entry and the first
        // spelling met is kept. Ignoring case matters because FindWholeEntry() ignores it too: two
        // entries differing in case alone could not be told apart when the stored name is looked
        // up.
        const bool listed = std::any_of(families.begin(), families.end(), [&](const QString& other) {
            return other.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!listed) families << name;
    }
    std::stable_sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    return families;
}

// Returns the first match from the top. An entry that merely begins with the name does not count,
// and an empty list gives -1.
int FindWholeEntry(const QComboBox* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemText(i).compare(name, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

CTextDisplayDlg::CTextDisplayDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("文本文件显示设置"), "TextDisplayDlg", parent) {
    // The order is fixed: OnInitDialog() uses the control pointers that BuildControls() sets.
    BuildControls();
    OnInitDialog();
}

// Creates and lays out the controls without loading options or connecting signals. Most widgets
// start without a parent; they become descendants of the dialog once their layouts hang under it,
// and ApplyEngineSwitch() relies on that when it looks them up with findChildren().
void CTextDisplayDlg::BuildControls() {
    m_pFontName = new QComboBox;
    SetDlgCtrlID(m_pFontName, IDC_FONT_NAME, "IDC_FONT_NAME");
    // Left empty here; OnInitDialog() adds the entries so that each position equals its point
    // size.
    m_pFontSize = MakeDropList(IDC_FONT_SIZE, "IDC_FONT_SIZE", {});
    m_pBold = MakeCheckBox(IDC_BOLD, "IDC_BOLD", QStringLiteral("加粗"));
    m_pUnderline = MakeCheckBox(IDC_UNDERLINE, "IDC_UNDERLINE", QStringLiteral("下划线"));
    m_pTextColour = new CColourPicker(IDC_TEXT_COLOR);
    SetDlgCtrlID(m_pTextColour, IDC_TEXT_COLOR, "IDC_TEXT_COLOR");
    m_pLineHeight = MakeArrowField(IDC_LINE_HEIGHT, "IDC_LINE_HEIGHT", kMinLineHeight, kMaxLineHeight);

    auto* fontBox = new QGroupBox(QStringLiteral("字体"));
    auto* fontGrid = new QGridLayout(fontBox);
    fontGrid->addWidget(Label(QStringLiteral("字体:"), m_pFontName), 0, 0);
    fontGrid->addWidget(m_pFontName, 0, 1, 1, 4);
    fontGrid->addWidget(Label(QStringLiteral("大小:"), m_pFontSize), 1, 0);
    fontGrid->addWidget(m_pFontSize, 1, 1);
    fontGrid->addWidget(m_pBold, 1, 2);
    fontGrid->addWidget(m_pUnderline, 1, 3, 1, 2);
    fontGrid->addWidget(Label(QStringLiteral("颜色:"), m_pTextColour), 2, 0);
    fontGrid->addWidget(m_pTextColour, 2, 1);
    fontGrid->addWidget(Label(QStringLiteral("行高:"), m_pLineHeight), 2, 2);
    fontGrid->addWidget(m_pLineHeight, 2, 3);
    fontGrid->addWidget(new QLabel(QStringLiteral("%")), 2, 4);
    fontGrid->setColumnStretch(1, 1);

    m_pWidthMode = new QButtonGroup(this);
    m_pWidth = MakeArrowField(IDC_WIDTH, "IDC_WIDTH", kMinWidth, kMaxWidth);
    auto* widthBox = new QGroupBox(QStringLiteral("行宽"));
    auto* widthGrid = new QGridLayout(widthBox);
    widthGrid->addWidget(
        AddRadio(m_pWidthMode, kWindowWidth, IDC_WINDOW_WIDTH, "IDC_WINDOW_WIDTH", QStringLiteral("与窗口等宽")), 0, 0,
        1, 3);
    widthGrid->addWidget(
        AddRadio(m_pWidthMode, kLimitedWidth, IDC_LIMIT_WIDTH, "IDC_LIMIT_WIDTH", QStringLiteral("行宽限制为")), 1, 0);
    widthGrid->addWidget(m_pWidth, 1, 1);
    widthGrid->addWidget(new QLabel(QStringLiteral("象素")), 1, 2);
    widthGrid->setColumnStretch(3, 1);

    m_pBackground = new CColourPicker(IDC_BKCOLOR);
    SetDlgCtrlID(m_pBackground, IDC_BKCOLOR, "IDC_BKCOLOR");
    QStringList patterns{QStringLiteral("无")};
    // "无" holds position 0, so position i is pattern i, shown with two digits: 1 reads "01". The
    // position is what gets stored and passed to the style.
    for (int i = 1; i <= kTextPatternCount; ++i) patterns << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    m_pPattern = MakeDropList(IDC_PATTERN, "IDC_PATTERN", patterns);
    m_pPicture = new CEllipsisLabel(Qt::AlignLeft | Qt::AlignVCenter, false);
    SetDlgCtrlID(m_pPicture, IDC_PICTURE, "IDC_PICTURE");
    m_pPicture->setMinimumWidth(160);
    m_pBrowse = new QToolButton;
    SetDlgCtrlID(m_pBrowse, IDC_BROWSE, "IDC_BROWSE");
    m_pBrowse->setIcon(QIcon::fromTheme(QStringLiteral("document-open"),
                                        style()->standardIcon(QStyle::SP_DialogOpenButton)));
    m_pBrowse->setToolTip(QStringLiteral("选择背景图片"));
    m_pClear = new QToolButton;
    SetDlgCtrlID(m_pClear, IDC_CLEAR, "IDC_CLEAR");
    m_pClear->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"),
                                       style()->standardIcon(QStyle::SP_DialogResetButton)));
    m_pClear->setToolTip(QStringLiteral("不用背景图片"));
    // The caption takes position 0 and pushes the schemes down by one, which OnPresetChange()
    // undoes with index - 1.
    QStringList presets{QString::fromUtf8(kPresetCaption)};
    for (int i = 0; i < kTextColourSchemeCount; ++i) presets << QString::fromUtf8(kSchemes[i].name);
    m_pPreset = MakeDropList(IDC_PRESET, "IDC_PRESET", presets);

    auto* backgroundBox = new QGroupBox(QStringLiteral("背景"));
    auto* backgroundGrid = new QGridLayout(backgroundBox);
    backgroundGrid->addWidget(Label(QStringLiteral("颜色:"), m_pBackground), 0, 0);
    backgroundGrid->addWidget(m_pBackground, 0, 1);
    backgroundGrid->addWidget(Label(QStringLiteral("图案:"), m_pPattern), 0, 2);
    backgroundGrid->addWidget(m_pPattern, 0, 3, 1, 2);
    backgroundGrid->addWidget(new QLabel(QStringLiteral("图片:")), 1, 0);
    backgroundGrid->addWidget(m_pPicture, 1, 1, 1, 2);
    backgroundGrid->addWidget(m_pBrowse, 1, 3);
    backgroundGrid->addWidget(m_pClear, 1, 4);
    backgroundGrid->addWidget(m_pPreset, 2, 0, 1, 5);
    backgroundGrid->setColumnStretch(1, 1);

    m_pUseEngine = MakeCheckBox(IDC_USE_IE, "IDC_USE_IE", QStringLiteral("使用IE设置"));
    auto* note = new QLabel(QStringLiteral("文本文件需转成HTML显示，“HTML文件显示”中的设置将取代本页中的同名选项。"));
    note->setWordWrap(true);

    m_pPreview = new QWebEngineView;
    SetDlgCtrlID(m_pPreview, IDC_PREVIEW, "IDC_PREVIEW");
    if (CCustomOccManager* manager = GetControlContainerManager()) {
        if (CCustomControlSite* page = manager->CreateSite(m_pPreview)) {
            // Scripting is turned off before the view receives the page, so the sample is already
            // loaded under that setting.
            page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
            m_pPreview->setPage(page);
        }
    }
    m_pPreview->setFixedSize(kPreviewSize);
    // Keeps the keyboard focus on the controls that hold the choices; the preview is there to be
    // looked at.
    m_pPreview->setFocusPolicy(Qt::NoFocus);
    m_pPreview->setContextMenuPolicy(Qt::NoContextMenu);
    auto* previewBox = new QGroupBox(QStringLiteral("预览"));
    auto* previewLayout = new QVBoxLayout(previewBox);
    previewLayout->addWidget(m_pPreview);

    auto* left = new QVBoxLayout;
    left->addWidget(fontBox);
    left->addWidget(widthBox);
    left->addWidget(backgroundBox);
    left->addWidget(m_pUseEngine);
    left->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addWidget(previewBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(note);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
}

// The order carries the logic: fill the lists, load the stored values, connect the signals, set
// the enabled states, and set m_bInitFinished last. Until that flag is set RequestRefresh() does
// nothing, so the loading steps cause no refreshes of their own and the single request at the end
// fills the preview from the finished state.
void CTextDisplayDlg::OnInitDialog() {
    if (m_pPreview->page()) m_pPreview->setUrl(QUrl(QStringLiteral("about:blank")));

    m_pBackground->SetDefaultText(QStringLiteral("缺省"));
    m_pBackground->SetCustomText(QStringLiteral("其它..."));
    m_pBackground->SetDefaultFillColour(kBackgroundFill);
    m_pBackground->SetColour(static_cast<COLORREF>(theParaBlock.GetInt(PARA_TXT_BKCOLOR)));
    m_pTextColour->SetDefaultText(QStringLiteral("缺省"));
    m_pTextColour->SetCustomText(QStringLiteral("其它..."));
    m_pTextColour->SetDefaultFillColour(kTextColourFill);
    m_pTextColour->SetColour(static_cast<COLORREF>(theParaBlock.GetInt(PARA_TXT_COLOR)));

    m_pFontSize->addItem(QStringLiteral("缺省"));
    // Position 0 is the default size and position n is n points, so a stored 12 selects "12点"
    // without any lookup.
    for (int size = 1; size <= kMaxFontSize; ++size) m_pFontSize->addItem(QStringLiteral("%1点").arg(size));

    const int width = theParaBlock.GetInt(PARA_TXT_WIDTH);
    // Anything below kMinWidth means the window's width, including the 0 that OnOK() writes: 0 and
    // 49 both select that mode. The field then shows 630, a display value that is not saved unless
    // the user turns to the limited mode. A stored 2400 selects the limited mode with 2000.
    if (width < kMinWidth) {
        CheckIndex(m_pWidthMode, kWindowWidth);
        m_pWidth->setValue(kWidthShownForWindow);
    } else {
        CheckIndex(m_pWidthMode, kLimitedWidth);
        m_pWidth->setValue(std::min(width, kMaxWidth));
    }
    m_pLineHeight->setValue(theParaBlock.GetInt(PARA_TXT_LINE_HEIGHT));

    // Remembered so that OnOK() can tell a changed switch from one that merely holds its old
    // value.
    m_bUseEngineAtInit = theParaBlock.GetInt(PAEA_TXT_USE_IE_DEFAULT) != 0;
    m_pUseEngine->setChecked(m_bUseEngineAtInit);
    SelectIndex(m_pFontSize, theParaBlock.GetInt(PARA_TXT_FONT_SIZE));
    m_pBold->setChecked(theParaBlock.GetInt(PARA_TXT_BOLD) != 0);
    m_pUnderline->setChecked(theParaBlock.GetInt(PARA_TXT_UNDER_LINE) != 0);
    SetPicturePath(QString::fromStdString(theParaBlock.m_strings.GetString(PARA_STR_BK_IMAGE)));
    SelectIndex(m_pPattern, theParaBlock.GetInt(PARA_TXT_BK_IMAGE));
    FillFontList();
    SelectIndex(m_pPreset, 0);
    // The path is long and its file name is what tells it apart.
    m_pPicture->m_bPathEllipsis = true;

    // The controls' own reactions, now that they hold the stored values.
    connect(m_pWidth, &QSpinBox::valueChanged, this, [this] {
        // Stepping the width implies the wish to limit it, so the radio button follows. No refresh
        // is asked for, because StyleInput() carries no width and the preview would come out the
        // same.
        if (m_bInitFinished) CheckIndex(m_pWidthMode, kLimitedWidth);
    });
    connect(m_pLineHeight, &QSpinBox::valueChanged, this, &CTextDisplayDlg::RequestRefresh);
    // QComboBox::activated and QCheckBox::clicked report what the user does and stay silent when
    // code sets the value. OnPresetChange() and OnBackgroundChosen() can therefore move the
    // pattern list without setting off the pattern's handler.
    connect(m_pFontName, &QComboBox::activated, this, &CTextDisplayDlg::RequestRefresh);
    connect(m_pFontSize, &QComboBox::activated, this, &CTextDisplayDlg::RequestRefresh);
    connect(m_pBold, &QCheckBox::clicked, this, &CTextDisplayDlg::RequestRefresh);
    connect(m_pUnderline, &QCheckBox::clicked, this, &CTextDisplayDlg::RequestRefresh);
    // A picture takes precedence over a pattern, so one left in place would hide the pattern just
    // chosen.
    connect(m_pPattern, &QComboBox::activated, this, [this] {
        SetPicturePath({});
        RequestRefresh();
    });
    connect(m_pClear, &QToolButton::clicked, this, [this] {
        SetPicturePath({});
        RequestRefresh();
    });
    connect(m_pBackground, &CColourPicker::SelEndOk, this, &CTextDisplayDlg::OnBackgroundChosen);
    connect(m_pTextColour, &CColourPicker::SelEndOk, this, &CTextDisplayDlg::RequestRefresh);
    connect(m_pPreset, &QComboBox::activated, this, &CTextDisplayDlg::OnPresetChange);
    connect(m_pBrowse, &QToolButton::clicked, this, &CTextDisplayDlg::OnBrowse);
    connect(m_pUseEngine, &QCheckBox::clicked, this, &CTextDisplayDlg::ApplyEngineSwitch);

    // Its own refresh request is dropped, as the flag is still false; what counts here is the
    // enabled state of the controls. The explicit request below does the first fill.
    ApplyEngineSwitch();
    m_bInitFinished = true;
    RequestRefresh();
}

// Appends without clearing, so it is meant to run once on an empty list.
void CTextDisplayDlg::FillFontList() {
    m_pFontName->addItem(QString::fromUtf8(kDefaultFontEntry));
    m_pFontName->addItems(ScalableFontFamilies());
    const QString stored = QString::fromStdString(theParaBlock.m_strings.GetString(PARA_STR_TXT_FONT_NAME));
    // The whole name: a face that is gone selects nothing rather than another
    // face whose name begins with it.
    SelectIndex(m_pFontName, stored.isEmpty() ? 0 : FindWholeEntry(m_pFontName, stored));
}

// The path lives in m_strPicturePath because the label may show it shortened; StyleInput() and
// OnOK() read the member. An empty path means no picture. The preview is not refreshed here, so
// callers ask for that themselves after their last change.
void CTextDisplayDlg::SetPicturePath(const QString& path) {
    m_strPicturePath = path;
    m_pPicture->setText(path);
    m_pPicture->setToolTip(path);
}

// Runs at set-up and at each click of the engine box, and recomputes the enabled state from
// scratch, so it can be called in any state.
void CTextDisplayDlg::ApplyEngineSwitch() {
    const bool engine = m_pUseEngine->isChecked();
    // The HTML display's own colour decides the background then.
    const bool htmlColourDecides = theParaBlock.GetInt(PARA_USE_MY_BKCOLOR) == 1;
    for (QWidget* control : findChildren<QWidget*>()) {
        const int id = GetDlgCtrlID(control);
        // The engine box has to stay usable, or the user could not untick it again; OK and Cancel
        // have to stay usable to leave the dialog.
        if (id == IDC_STATIC || id == IDC_OK || id == IDC_CANCEL || id == IDC_USE_IE) continue;
        const bool background = id == IDC_BKCOLOR || id == IDC_PICTURE || id == IDC_CLEAR || id == IDC_BROWSE;
        // With the engine box clear and the HTML colour deciding, the background colour, picture
        // label, browse and clear buttons are grey, while the pattern list and the font controls
        // remain usable. With the engine box ticked all of these are grey.
        control->setEnabled(!engine && !(background && htmlColourDecides));
    }
    RequestRefresh();
}

// A plain colour applies when there is neither pattern nor picture, so both are taken away;
// otherwise the new colour would not be seen.
void CTextDisplayDlg::OnBackgroundChosen() {
    SelectIndex(m_pPattern, 0);
    SetPicturePath({});
    RequestRefresh();
}

void CTextDisplayDlg::OnPresetChange(int index) {
    // Entry 0 is the caption and changes nothing. Entry 2 is row 1, with pattern 1 and white text,
    // and leaves the background button's colour alone. Entry 14 is row 13, with pattern 0, so its
    // background 0xDDE6DC is set and the pattern list goes back to "无".
    if (index < 1 || index > kTextColourSchemeCount) return;
    const TextColourScheme& scheme = kSchemes[index - 1];
    if (scheme.pattern != 0) {
        SelectIndex(m_pPattern, scheme.pattern);
    } else {
        m_pBackground->SetColour(scheme.background);
        SelectIndex(m_pPattern, 0);
    }
    // Removed in both cases, since a picture would cover the scheme's pattern or colour.
    SetPicturePath({});
    m_pTextColour->SetColour(scheme.text);
    RequestRefresh();
}

void CTextDisplayDlg::OnBrowse() {
    std::string initial;
    // The chooser starts from the current picture only while that file still exists. The string is
    // kept in a local variable because the chooser is given a pointer into it.
    if (!m_strPicturePath.isEmpty() && QFileInfo(m_strPicturePath).isFile()) initial = m_strPicturePath.toStdString();
    CImageFileSel chooser(true, nullptr, initial.empty() ? nullptr : initial.c_str(), kPictureFilter, this);
    if (chooser.DoModal() != CImageFileSel::kIdOk) return;
    const QString chosen = chooser.GetPathName();
    // A cancelled dialog or a refused path returns before anything is changed, so the former
    // picture stays.
    if (!CSingleFileSel::ValidateSelectedPath(chosen, true, this)) return;
    // The pattern stays: the picture wins in the preview, and clearing the
    // picture shows the pattern again.
    SetPicturePath(chosen);
    RequestRefresh();
}

// Reads the controls and not the stored options, which is how the preview can show choices that
// are not saved yet.
TextDisplayStyleInput CTextDisplayDlg::StyleInput() const {
    TextDisplayStyleInput input;
    input.bold = m_pBold->isChecked();
    input.underline = m_pUnderline->isChecked();
    // A list without a selection reports -1, which becomes 0, the default size.
    input.fontSize = std::max(m_pFontSize->currentIndex(), 0);
    // Position 0 and a missing selection both leave faceName as constructed, so the default
    // entry's caption is not passed on as a font name.
    if (m_pFontName->currentIndex() > 0) input.faceName = m_pFontName->currentText().toStdString();
    input.lineHeight = m_pLineHeight->value();
    input.textColor = static_cast<int>(m_pTextColour->GetColour());
    input.backgroundColor = static_cast<int>(m_pBackground->GetColour());
    input.picturePath = m_strPicturePath.toStdString();
    input.pattern = m_pPattern->currentIndex();
    input.executablePath = platform::ExecutablePath();
    return input;
}

// Several requests made before control returns to the event loop end in one refresh: the first
// sets m_bRefreshPending and starts the timer, the rest return at once. Passing this as the
// timer's context drops the call if the dialog is destroyed first.
void CTextDisplayDlg::RequestRefresh() {
    // What setting the controls up asks for is dropped: one refresh follows it.
    if (!m_bInitFinished || m_bRefreshPending) return;
    m_bRefreshPending = true;
    QTimer::singleShot(0, this, &CTextDisplayDlg::OnRefresh);
}

void CTextDisplayDlg::OnRefresh() {
    // Cleared ahead of the early returns below; if it stayed set, later requests would all be
    // dropped and the preview would stop following the controls.
    m_bRefreshPending = false;
    if (!m_pPreview->page()) return;
    ++m_nRefreshes;
    if (m_pUseEngine->isChecked()) {
        m_pPreview->setUrl(QUrl(QStringLiteral("about:blank")));
        return;
    }
    const QString page = TemplateText();
    if (page.isEmpty()) return;
    // Each refresh starts from the untouched template, so styles do not pile up from one refresh
    // to the next.
    const std::string html = ApplyTextDisplayStyle(page.toStdString(), MakeTextDisplayStyle(StyleInput()));
    // A file address as the base, so that the page may show a picture file and a
    // built-in pattern.
    m_pPreview->setHtml(QString::fromStdString(html),
                        QUrl::fromLocalFile(QString::fromStdString(platform::ExecutablePath())));
}

bool CTextDisplayDlg::OnOK() {
    // Has the spin boxes turn their displayed text into a value before value() is read.
    m_pWidth->interpretText();
    m_pLineHeight->interpretText();
    const bool useEngine = m_pUseEngine->isChecked();
    // The number in the field is saved in limited mode alone; 0 lies below kMinWidth and so reads
    // back as the window's width.
    WriteOption(PARA_TXT_WIDTH, CheckedIndex(m_pWidthMode) == kLimitedWidth ? m_pWidth->value() : 0);
    WriteOption(PARA_TXT_BKCOLOR, static_cast<int>(m_pBackground->GetColour()));
    WriteOption(PARA_TXT_COLOR, static_cast<int>(m_pTextColour->GetColour()));
    WriteOption(PAEA_TXT_USE_IE_DEFAULT, useEngine ? 1 : 0);
    WriteOption(PARA_TXT_FONT_SIZE, m_pFontSize->currentIndex());
    WriteOption(PARA_TXT_BOLD, m_pBold->isChecked() ? 1 : 0);
    WriteOption(PARA_TXT_UNDER_LINE, m_pUnderline->isChecked() ? 1 : 0);
    WriteOption(PARA_TXT_BK_IMAGE, m_pPattern->currentIndex());
    WriteOption(PARA_TXT_LINE_HEIGHT, m_pLineHeight->value());
    theParaBlock.m_strings.SetString(PARA_STR_BK_IMAGE, m_strPicturePath.toStdString(), true);
    // An empty name stands for the default font, and FillFontList() turns it back into entry 0.
    const std::string face = m_pFontName->currentIndex() > 0 ? m_pFontName->currentText().toStdString() : "";
    theParaBlock.m_strings.SetString(PARA_STR_TXT_FONT_NAME, face, true);
    // The filter is withdrawn or put in again only when the switch changed.
    if (useEngine != m_bUseEngineAtInit) {
        if (useEngine) {
            DisableTextMimeFilter(true);
        } else {
            DisableTextMimeFilter(false);
            RegisterTextMimeFilter();
        }
    }
    return true;
}
