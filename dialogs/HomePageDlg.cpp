/*
 * Maps the stored home page string to a radio and, on OK, the checked radio back to a string.
 * Three choices have a fixed stored form: empty, "*" and about:blank. The fourth stores the
 * address of the page open at that moment, so it is an action and is not recognised again when the
 * dialog is next made.
 */
#include "dialogs/HomePageDlg.h"

#include "appcore/ParaBlock.h"
#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "view/TomelarkView.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr char kEngineHomePage[] = "*";
constexpr char kBlankPage[] = "about:blank";

enum Choice { kOwnPage = 0, kEnginePage = 1, kBlank = 2, kCurrentPage = 3 };

}  // namespace

// Never gives kCurrentPage: an ordinary address yields -1, which CheckIndex shows as no radio
// checked. "ABOUT:BLANK" gives 2, while "*" has to match exactly.
int HomePageChoiceOf(const std::string& stored) {
    if (stored.empty()) return kOwnPage;
    if (stored == kEngineHomePage) return kEnginePage;
    if (QString::fromStdString(stored).compare(QLatin1String(kBlankPage), Qt::CaseInsensitive) == 0) return kBlank;
    return -1;
}

CHomePageDlg::CHomePageDlg(QWidget* parent) : COptionDlg(IDD, QStringLiteral("主页设置"), "HomePageDlg", parent) {
    m_pChoice = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(AddRadio(m_pChoice, kOwnPage, IDC_OWN_HOMEPAGE, "IDC_OWN_HOMEPAGE",
                               QStringLiteral("使用 Tomelark 主页")));
    layout->addWidget(AddRadio(m_pChoice, kEnginePage, IDC_IE_HOMEPAGE, "IDC_IE_HOMEPAGE", QStringLiteral("使用IE主页")));
    layout->addWidget(AddRadio(m_pChoice, kBlank, IDC_BLANK_HOMEPAGE, "IDC_BLANK_HOMEPAGE",
                               QStringLiteral("使用空白主页（about:blank）")));
    layout->addWidget(AddRadio(m_pChoice, kCurrentPage, IDC_CURRENT_HOMEPAGE, "IDC_CURRENT_HOMEPAGE",
                               QStringLiteral("使用当前页作为主页")));
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);
    CheckIndex(m_pChoice, HomePageChoiceOf(theParaBlock.m_strings.GetString(PARA_STR_HOMEPAGE)));
}

bool CHomePageDlg::OnOK() {
    std::string page;
    switch (CheckedIndex(m_pChoice)) {
    case kEnginePage:
        page = kEngineHomePage;
        break;
    case kBlank:
        page = kBlankPage;
        break;
    case kCurrentPage:
        // The address is taken when OK is pressed, not when the radio is chosen. Without an active
        // reader view the page stays empty, which is the stored form of the program's own page.
        if (CTomelarkView* view = GetActiveReaderView()) page = view->GetLocationURL().toStdString();
        break;
    default:  // the program's own page, and no choice at all
        break;
    }
    theParaBlock.m_strings.SetString(PARA_STR_HOMEPAGE, page, true);
    return true;
}
