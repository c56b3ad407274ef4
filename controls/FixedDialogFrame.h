// The frame of the program's dialogs that the user cannot resize (every dialog
// but the resizable ones of ResizableDlg.h and the file and folder choosers): its
// layout decides its size, and its title bar is a dialog's, with a close button
// but neither a minimise nor a maximise button.
#pragma once

class QDialog;

// Call once the dialog's layout is in place (from its constructor).
void UseFixedDialogFrame(QDialog* dialog);
