/*
 * Supplies the frame of the option dialogs and the helpers that build and read their controls. A
 * subclass constructor creates its controls, adds MakeButtonRow to its layout and loads the stored
 * values; a click on OK then goes through accept to the subclass's OnOK, which stores them with
 * WriteOption. The controls are made without a parent and get one when their layout is installed
 * in the dialog.
 */
#include "dialogs/OptionDlg.h"

#include "appcore/ParaBlock.h"
#include "view/CommandIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

COptionDlg::COptionDlg(int idd, const QString& caption, const char* objectName, QWidget* parent)
    : QDialog(parent), m_nIDD(idd) {
    setWindowTitle(caption);
    setObjectName(QString::fromLatin1(objectName));
    m_pOk = new QPushButton(QStringLiteral("确定"));
    SetDlgCtrlID(m_pOk, IDC_OK, "IDOK");
    m_pOk->setDefault(true);
    m_pCancel = new QPushButton(QStringLiteral("放弃"));
    SetDlgCtrlID(m_pCancel, IDC_CANCEL, "IDCANCEL");
    // Enter then presses OK even while Cancel has the focus.
    m_pCancel->setAutoDefault(false);
    connect(m_pOk, &QPushButton::clicked, this, &COptionDlg::accept);
    connect(m_pCancel, &QPushButton::clicked, this, &COptionDlg::reject);
}

// Call it once for each dialog: the row holds the two member buttons themselves, not copies.
QLayout* COptionDlg::MakeButtonRow() {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_pOk);
    row->addWidget(m_pCancel);
    return row;
}

int COptionDlg::DoModal() { return exec() == QDialog::Accepted ? IDOK : IDCANCEL; }

void COptionDlg::accept() {
    if (OnOK()) QDialog::accept();
}

QRadioButton* AddRadio(QButtonGroup* group, int index, int id, const char* name, const QString& text) {
    auto* radio = new QRadioButton(text);
    SetDlgCtrlID(radio, id, name);
    // The group tracks the radio but does not own it. Passing the index replaces the negative ids
    // Qt would assign, so checkedId can serve as the stored value.
    group->addButton(radio, index);
    return radio;
}

QCheckBox* MakeCheckBox(int id, const char* name, const QString& text) {
    auto* box = new QCheckBox(text);
    SetDlgCtrlID(box, id, name);
    return box;
}

QSpinBox* MakeSpinBox(int id, const char* name, int minimum, int maximum) {
    auto* field = new QSpinBox;
    SetDlgCtrlID(field, id, name);
    // The range also limits later setValue calls, so a stored number outside it shows as the
    // nearest bound.
    field->setRange(minimum, maximum);
    field->setGroupSeparatorShown(false);
    field->setAlignment(Qt::AlignRight);
    // Wide enough for the largest value.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QString::number(maximum)) + 40);
    return field;
}

QComboBox* MakeDropList(int id, const char* name, const QStringList& entries) {
    auto* list = new QComboBox;
    SetDlgCtrlID(list, id, name);
    list->addItems(entries);
    return list;
}

int CheckedIndex(const QButtonGroup* group) { return group->checkedId(); }

// Loading a stored value can meet one that no radio has. In a group with ids 0 and 1, the value 7
// finds no button, all radios are unchecked and CheckedIndex then gives -1.
void CheckIndex(QButtonGroup* group, int index) {
    if (QAbstractButton* radio = group->button(index); radio && index >= 0) {
        radio->setChecked(true);
        return;
    }
    // An exclusive group keeps one radio checked: unchecking needs it open.
    const bool exclusive = group->exclusive();
    group->setExclusive(false);
    for (QAbstractButton* radio : group->buttons()) radio->setChecked(false);
    group->setExclusive(exclusive);
}

// For a list of five entries, 0 to 4 select an entry, while 5 or -1 clears the selection.
void SelectIndex(QComboBox* list, int index) { list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1); }

void WriteOption(int index, int value) { theParaBlock.SetInt(index, value, true); }
