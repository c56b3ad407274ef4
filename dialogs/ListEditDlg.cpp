/*
 * Runs the editing of a list that subclasses check, order and save. OnAdd trims the typed text,
 * asks IsDuplicate, hands new text to InsertEntry and ends with AfterAdd; OnDelete removes the
 * selected entry. Both set m_bChanged when the list really changes, and reject uses that flag to
 * decide whether closing has to ask. OnSave is reached from the save button or from that question.
 */
#include "dialogs/ListEditDlg.h"

#include "archive/ListFiles.h"
#include "controls/DlgItem.h"
#include "controls/FixedDialogFrame.h"
#include "controls/GuiHelpers.h"
#include "view/CommandIds.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

CListEditDlg::CListEditDlg(const Texts& texts, QWidget* parent) : QDialog(parent), m_texts(texts) {
    setWindowTitle(QString::fromUtf8(texts.caption));
    setObjectName(QString::fromLatin1(texts.objectName));

    auto* label = new QLabel(QString::fromUtf8(texts.label));
    // A simple combo box: the edit field above a list that is always shown.
    m_pEdit = new QLineEdit;
    // Edit field and list share one control id, as the parts of one combo box; only their names
    // tell them apart.
    SetDlgCtrlID(m_pEdit, IDC_COMBO, "IDC_COMBO_EDIT");
    m_pList = new QListWidget;
    SetDlgCtrlID(m_pList, IDC_COMBO, "IDC_COMBO_LIST");
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_pList, &QListWidget::currentTextChanged, m_pEdit, &QLineEdit::setText);
    label->setBuddy(m_pEdit);

    auto* addButton = new QPushButton(QStringLiteral("添加"));
    SetDlgCtrlID(addButton, IDOK, "IDOK");
    addButton->setDefault(true);
    auto* deleteButton = new QPushButton(QStringLiteral("删除"));
    SetDlgCtrlID(deleteButton, IDC_DELETE, "IDC_DELETE");
    m_pSaveButton = new QPushButton(QStringLiteral("保存"));
    SetDlgCtrlID(m_pSaveButton, IDC_SAVE, "IDC_SAVE");
    auto* cancelButton = new QPushButton(QStringLiteral("放弃"));
    SetDlgCtrlID(cancelButton, IDCANCEL, "IDCANCEL");
    // With autoDefault off, a focused button does not take Enter, so Enter still reaches the
    // default add button.
    for (QPushButton* button : {deleteButton, m_pSaveButton, cancelButton}) button->setAutoDefault(false);
    connect(addButton, &QPushButton::clicked, this, &CListEditDlg::OnAdd);
    connect(deleteButton, &QPushButton::clicked, this, &CListEditDlg::OnDelete);
    connect(m_pSaveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(cancelButton, &QPushButton::clicked, this, &CListEditDlg::reject);

    m_pButtons = new QVBoxLayout;
    for (QPushButton* button : {addButton, deleteButton, m_pSaveButton, cancelButton}) m_pButtons->addWidget(button);
    m_pButtons->addStretch();

    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(m_pEdit, 1, 0);
    layout->addWidget(m_pList, 2, 0);
    layout->addLayout(m_pButtons, 1, 1, 2, 1);
    UseFixedDialogFrame(this);
    m_pEdit->setFocus();
}

// Each call inserts directly above Save, so several buttons appear in the order of the calls: the
// first lands between Delete and Save, the second between the first and Save. The button joins the
// layout before setTabOrder, which needs widgets of the same window.
void CListEditDlg::AddButtonBeforeSave(QPushButton* button) {
    button->setAutoDefault(false);
    m_pButtons->insertWidget(m_pButtons->indexOf(m_pSaveButton), button);
    // The tab order follows the column of buttons.
    QWidget* before = m_pButtons->itemAt(m_pButtons->indexOf(button) - 1)->widget();
    setTabOrder(before, button);
    setTabOrder(button, m_pSaveButton);
}

int CListEditDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

std::vector<std::string> CListEditDlg::Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < m_pList->count(); ++i) entries.push_back(m_pList->item(i)->text().toStdString());
    return entries;
}

void CListEditDlg::OnAdd() {
    // Trimmed before the checks, so that the duplicate test and the list see the same text and an
    // entry of blanks counts as empty.
    const QString entry = QString::fromStdString(std::string(TrimListBlanks(m_pEdit->text().toStdString())));
    if (entry.isEmpty()) {
        QApplication::beep();
        return;
    }
    if (IsDuplicate(entry)) {
        ShowNotice(this, QString::fromUtf8(m_texts.duplicate));
    } else {
        InsertEntry(entry);
        m_bChanged = true;
    }
    // Dropping the current row lets a later click on the same row fire currentTextChanged and fill
    // the edit field again. With no row current this fires nothing, so the field is cleared
    // separately.
    m_pList->setCurrentRow(-1);
    m_pEdit->clear();
    // Last, because a subclass may save and end the dialog here.
    AfterAdd();
}

void CListEditDlg::OnDelete() {
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) {
        ShowNotice(this, QString::fromUtf8(m_texts.selectToDelete));
        return;
    }
    if (!AskYesNo(this, QString::fromUtf8(m_texts.confirmDelete))) return;
    // takeItem only detaches the item and passes ownership to the caller, so it has to be deleted
    // here. Single selection means front() is the only selected item.
    delete m_pList->takeItem(m_pList->row(selected.front()));
    m_bChanged = true;
}

void CListEditDlg::reject() {
    if (!m_bChanged) {
        QDialog::reject();
        return;
    }
    if (AskYesNo(this, QString::fromUtf8(m_texts.saveOnClose))) {
        // Saving waits until reject and the event that called it have returned, and the dialog
        // stays open until then. With this as the context, the call is dropped if the dialog is
        // destroyed first. If saving fails, m_bChanged is still set here and the next close asks
        // again.
        QTimer::singleShot(0, this, [this] { OnSave(); });
    } else {
        QDialog::reject();
    }
}
