/*
 * Shows the pop-up options and the list of filter words, and saves both on OK. The constructor
 * fills the editor from g_filterWords, one word to a line; OnOK() passes the edited text through
 * FilterFileText() into the word file, then writes the options and reloads the words. The file
 * comes first because it is the step that can refuse.
 */
#include "dialogs/WindowFilterDlg.h"

#include "appcore/ParaBlock.h"
#include "appcore/StartupGlobals.h"
#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "platform/AtomicFile.h"

#include <QCheckBox>
#include <QStringList>
#include <QPlainTextEdit>
#include <QVBoxLayout>

std::string FilterFileText(const QString& typed, ListLineBytes lineBytes) {
    QString text = typed;
    // Pairs are replaced before single returns; the other way round "\r\n" would become two breaks
    // and add an empty line. "a\r\nb\rc" turns into the three lines a, b and c.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    std::string file;
    const QStringList lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The break goes between lines, not after the last. Text that ends in a newline splits
        // into a final empty line, so its closing break is still written.
        if (i > 0) file += "\r\n";
        file += ListLineFor(lines[i].toStdString(), lineBytes);
    }
    return file;
}

CWindowFilterDlg::CWindowFilterDlg(QWidget* parent)
    : COptionDlg(IDD, QStringLiteral("窗口过滤器"), "WindowFilterDlg", parent) {
    m_pNoPopup = MakeCheckBox(IDC_NO_POP_WND, "IDC_NO_POP_WND", QStringLiteral("不显示弹出窗口"));
    m_pOneInstance = MakeCheckBox(IDC_ONE_INSTANCE, "IDC_ONE_INSTANCE", QStringLiteral("在同一个实例中打开窗口"));
    // Shown, never changed by the user: start-up sets it again anyway.
    m_pOneInstance->setEnabled(false);
    m_pFilter = MakeCheckBox(IDC_WND_FILTER, "IDC_WND_FILTER", QStringLiteral("不打开地址中包含如下关键字的网页:"));
    m_pWords = new QPlainTextEdit;
    SetDlgCtrlID(m_pWords, IDC_FILTER_WORDS, "IDC_FILTER_WORDS");
    m_pWords->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pWords->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_pWords->setTabChangesFocus(true);
    m_pWords->setMinimumSize(300, 160);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pNoPopup);
    layout->addWidget(m_pOneInstance);
    layout->addWidget(m_pFilter);
    layout->addWidget(m_pWords, 1);
    layout->addLayout(MakeButtonRow());
    UseFixedDialogFrame(this);

    QString words;
    for (const std::string& word : g_filterWords) words += QString::fromStdString(word) + '\n';
    m_pWords->setPlainText(words);
    m_pNoPopup->setChecked(theParaBlock.GetInt(PARA_NO_POP_WND) != 0);
    m_pOneInstance->setChecked(theParaBlock.GetInt(PARA_ONE_INSTANCE) != 0);
    m_pFilter->setChecked(theParaBlock.GetInt(PARA_WND_FILTER) != 0);
}

bool CWindowFilterDlg::OnOK() {
    // The word file first: when it cannot be written nothing is written at all,
    // and the dialog stays open with what the user typed.
    if (!platform::WriteFileAtomically(g_filterFilePath, FilterFileText(m_pWords->toPlainText(), g_filterWordLineBytes))) {
        ShowNotice(this, QStringLiteral("窗口过滤器文件无法保存。"));
        return false;
    }
    WriteOption(PARA_NO_POP_WND, m_pNoPopup->isChecked() ? 1 : 0);
    // The user cannot change this box, so the setting is written back as it was loaded, with any
    // nonzero value becoming 1.
    WriteOption(PARA_ONE_INSTANCE, m_pOneInstance->isChecked() ? 1 : 0);
    WriteOption(PARA_WND_FILTER, m_pFilter->isChecked() ? 1 : 0);
    // Comes after the file is written, so that the words in use follow what was just saved.
    LoadFilterWords();
    return true;
}
