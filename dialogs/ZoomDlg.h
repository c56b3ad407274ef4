// The zoom of every page, in per cent.
#pragma once

#include "dialogs/OptionDlg.h"

// Declares the zoom dialog, whose one spin box is loaded on construction and stored by OnOK.
class QSpinBox;

class CZoomDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 153;
    static constexpr int IDC_ZOOM = 1039;
    static constexpr int IDC_ZOOM_SPIN = 1040;
    // The label beside the box spells out both limits as text, so change them together.
    static constexpr int kMinZoom = 20;
    static constexpr int kMaxZoom = 300;

    explicit CZoomDlg(QWidget* parent = nullptr);

    QSpinBox* ZoomField() const { return m_pZoom; }

protected:
    bool OnOK() override;

private:
    QSpinBox* m_pZoom;
};
