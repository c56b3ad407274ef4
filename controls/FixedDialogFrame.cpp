#include "controls/FixedDialogFrame.h"

#include <QDialog>
#include <QLayout>

void UseFixedDialogFrame(QDialog* dialog) {
    if (QLayout* layout = dialog->layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
    dialog->setSizeGripEnabled(false);
    const Qt::WindowFlags flags = dialog->windowFlags();
    const Qt::WindowFlags wanted =
        (flags & ~(Qt::WindowType_Mask | Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint)) | Qt::Dialog;
    // Setting the flags again would hide a dialog already shown.
    if (wanted != flags) dialog->setWindowFlags(wanted);
}
