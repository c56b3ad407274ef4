// The base of the dialogs whose frame the user can drag to another size. It keeps
// the dialog from becoming smaller than it was when first shown, and turns each
// change of the client size into one call of OnSizeChanged(dx, dy), which the
// dialog answers by moving and stretching its controls. Controls are placed by
// hand (no layout), in dialog units of the dialog's font, and found by the ids
// they were registered with.
#pragma once

#include <QDialog>
#include <QHash>
#include <QSize>

class CResizableDlg : public QDialog {
    Q_OBJECT
public:
    explicit CResizableDlg(QWidget* parent = nullptr);

    // Nothing for (0, 0), a null control or an id that names none.
    void MoveControlBy(int dx, int dy, QWidget* control);
    void MoveControlBy(int dx, int dy, int id);
    void ResizeControlBy(int dx, int dy, QWidget* control);
    void ResizeControlBy(int dx, int dy, int id);

    // The control registered under the id, or none.
    QWidget* Control(int id) const { return m_controls.value(id); }
    // Places a control at a rectangle in dialog units and registers it.
    void PlaceControl(QWidget* control, int id, int x, int y, int width, int height);
    // The dialog's size in dialog units, before it is first shown.
    void SetDialogSize(int width, int height);

    int m_nInitialWidth = 0;
    int m_nInitialHeight = 0;

protected:
    // The change of the client width and height since the last call.
    virtual void OnSizeChanged(int dx, int dy) = 0;
    // Fixes the first size as the minimum; subclasses call it first.
    virtual void OnInitDialog();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

    QHash<int, QWidget*> m_controls;
    QSize m_lastClient;
};
