// What the tests of the option dialogs share: working a colour button's palette
// as a user does, and reading a radio group as its dialog sees it.
#pragma once

#include "controls/ColourPicker.h"
#include "controls/DlgItem.h"
#include "tests/gui/GuiTestSupport.h"

#include <QAbstractButton>
#include <QButtonGroup>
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
