// What the tests of the option dialogs share: working a colour button's palette
// as a user does, and reading a radio group as its dialog sees it.
#pragma once

#include "controls/ColourPicker.h"
#include "controls/DlgItem.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTest>

// Opens the button's palette, moves the pointer over an entry and, unless
// `choose` is false, clicks it (else the palette is closed).
inline void UsePalette(CColourPicker* picker, int entry, bool choose = true) {
    picker->click();
    ASSERT_TRUE(WaitUntil([&] { return picker->Popup() && picker->Popup()->isVisible(); }, 5000));
    CColourPopup* popup = picker->Popup();
    QTest::mouseMove(popup, popup->EntryRect(entry).center());
    if (choose) {
        QTest::mouseClick(popup, Qt::LeftButton, {}, popup->EntryRect(entry).center());
    } else {
        popup->close();
    }
}

inline int PaletteIndexOf(COLORREF colour) {
    for (int i = 0; i < CColourPicker::kPaletteSize; ++i) {
        if (CColourPicker::Palette()[i].colour == colour) return i;
    }
    ADD_FAILURE() << "not in the palette: " << colour;
    return 0;
}

// The id of the checked radio, 0 when none is checked.
inline int CheckedId(const QButtonGroup* group) {
    QAbstractButton* button = group->checkedButton();
    return button ? GetDlgCtrlID(button) : 0;
}

// Types the path into a file dialog's name field, as a user does (the dialog
// ignores a selection made in code while that field has focus), and presses
// Open; a dialog that does not close is a failure and is cancelled.
inline void ChooseFile(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        ADD_FAILURE() << "no file name field";
        static_cast<QDialog*>(dialog)->reject();
        return;
    }
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << path.toStdString();
        static_cast<QDialog*>(dialog)->reject();
    }
}

// Clicks the file in the dialog's list (once the list shows it) and presses
// Open: for names the name field would take as a pattern.
inline void ClickFile(QFileDialog* dialog, const QString& name) {
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    const auto row = [&] {
        if (!list) return QModelIndex();
        for (int i = 0; i < list->model()->rowCount(list->rootIndex()); ++i) {
            const QModelIndex index = list->model()->index(i, 0, list->rootIndex());
            if (index.data().toString() == name) return index;
        }
        return QModelIndex();
    };
    if (!WaitUntil([&] { return row().isValid(); }, 5000)) {
        ADD_FAILURE() << "the list does not show " << name.toStdString();
        static_cast<QDialog*>(dialog)->reject();
        return;
    }
    // A click, as a user's: the name field follows the list only while the
    // field has no focus.
    list->scrollTo(row());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row()).center());
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog did not take " << name.toStdString();
        static_cast<QDialog*>(dialog)->reject();
    }
}
