// Controls found by their resource id, as a dialog finds its items: every
// control of the program's dialogs carries its id as a property and the id's
// name as its object name. Labels and group boxes carry none (-1).
#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

inline constexpr char kDlgCtrlIdProperty[] = "dlgCtrlId";
inline constexpr int IDC_STATIC = -1;

inline void SetDlgCtrlID(QWidget* control, int id, const char* name) {
    control->setProperty(kDlgCtrlIdProperty, id);
    control->setObjectName(QString::fromLatin1(name));
}

inline int GetDlgCtrlID(const QWidget* control) {
    bool ok = false;
    const int id = control->property(kDlgCtrlIdProperty).toInt(&ok);
    return ok ? id : IDC_STATIC;
}

// The dialog's control with that id, or none.
template <class T = QWidget>
T* GetDlgItem(const QWidget* dialog, int id) {
    for (T* control : dialog->findChildren<T*>()) {
        if (GetDlgCtrlID(control) == id) return control;
    }
    return nullptr;
}
