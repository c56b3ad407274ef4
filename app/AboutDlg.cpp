/*
 * Builds the whole dialog in its constructor, as a grid with the icon on the left, text and links
 * on the right and the OK button beneath; widgets made without a parent become the dialog's
 * children when added to its layout.
 */
#include "app/AboutDlg.h"

#include "appcore/StartupGlobals.h"
#include "controls/FixedDialogFrame.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr char kVersion[] = "0.1.0";
constexpr char kMailTarget[] = "mailto:tomelark@quorvane.example";
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于Tomelark"));
    auto* layout = new QGridLayout(this);

    auto* icon = new QLabel;
    icon->setPixmap(QIcon(QStringLiteral(":/res/tomelark.png")).pixmap(32, 32));
    layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);

    layout->addWidget(new QLabel(QStringLiteral("Tomelark %1").arg(QString::fromLatin1(kVersion))), 0, 1);

    // Both strings enter the HTML unescaped, so neither may hold characters that are special
    // there. The two-argument arg() fills both places in one pass, so a "%2" inside the target
    // would stay as it is.
    auto linkTo = [](const char* target, const QString& text) {
        auto* label = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(QString::fromLatin1(target), text));
        label->setTextFormat(Qt::RichText);
        // Without this a click would only emit linkActivated, which nothing here is connected to.
        label->setOpenExternalLinks(true);
        return label;
    };
    m_mailLink = linkTo(kMailTarget, QStringLiteral("tomelark@quorvane.example"));
    m_mailLink->setObjectName(QStringLiteral("link1008"));
    m_webLink = linkTo(kProductHomePage, QStringLiteral("quorvane.example/tomelark"));
    m_webLink->setObjectName(QStringLiteral("link1007"));
    layout->addWidget(new QLabel(QStringLiteral("作者: Quorvane")), 1, 1);
    layout->addWidget(m_mailLink, 2, 1);
    layout->addWidget(m_webLink, 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons, 4, 0, 1, 2);
    UseFixedDialogFrame(this);
}
