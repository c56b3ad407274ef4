// What the option dialogs share: OK ("确定") and Cancel ("放弃"), a modal run
// that answers IDOK or IDCANCEL, and the controls they are made of, each with
// its resource id. A dialog reads its values from the option block when it is
// made and writes them back, one key at a time, only when OK is pressed;
// Cancel, Esc and the close box write nothing.
#pragma once

#include "controls/DlgItem.h"

#include <QPushButton>

#include <QDialog>
#include <QString>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLayout;
class QPushButton;
class QRadioButton;
class QSpinBox;

class COptionDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_OK = 1;
    static constexpr int IDC_CANCEL = 2;

    // IDOK after OK wrote the values, IDCANCEL otherwise.
    int DoModal();

    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }

public slots:
    // Writes the values (OnOK), then ends the dialog; a dialog whose OnOK
    // refuses stays open.
    void accept() override;

protected:
    COptionDlg(int idd, const QString& caption, const char* objectName, QWidget* parent);

    // Writes the values; false keeps the dialog open (it has told the user why).
    virtual bool OnOK() = 0;

    // The row of OK and Cancel, to be put last into the dialog's layout (and
    // so last in the tab order).
    QLayout* MakeButtonRow();

    int m_nIDD;

private:
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
};

// Controls with their ids. A radio group's id for each radio is its index in
// the group, 0 for the first.
QRadioButton* AddRadio(QButtonGroup* group, int index, int id, const char* name, const QString& text);
QCheckBox* MakeCheckBox(int id, const char* name, const QString& text);
// A number field with its up-down arrows: digits only, no thousands separator,
// the value always inside the range.
QSpinBox* MakeSpinBox(int id, const char* name, int minimum, int maximum);
// A drop-down list of fixed entries.
QComboBox* MakeDropList(int id, const char* name, const QStringList& entries);

// The index of the checked radio, or -1 when none is checked.
int CheckedIndex(const QButtonGroup* group);
// Checks the radio of that index; a value that matches none leaves every radio
// unchecked.
void CheckIndex(QButtonGroup* group, int index);
// A combo box's selection by index; -1 (or an index outside) selects none.
void SelectIndex(QComboBox* list, int index);

// The option written through to the INI file at once.
void WriteOption(int index, int value);
