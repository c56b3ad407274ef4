// What pages may download and run: scripts, Java applets, ActiveX controls,
// pictures, background sounds and videos.
#pragma once

#include "dialogs/OptionDlg.h"

#include <vector>

class QCheckBox;

class CDownloadControlDlg : public COptionDlg {
    Q_OBJECT
public:
    static constexpr int IDD = 139;
    static constexpr int IDC_NO_SCRIPT = 1018;
    static constexpr int IDC_NO_JAVA = 1020;
    static constexpr int IDC_NO_ACTIVEX = 1019;
    static constexpr int IDC_NO_IMAGE = 1021;
    static constexpr int IDC_NO_SOUND = 1022;
    static constexpr int IDC_NO_VIDEO = 1023;

    explicit CDownloadControlDlg(QWidget* parent = nullptr);

protected:
    bool OnOK() override;

private:
    struct Box {
        int option;
        QCheckBox* box;
    };
    // In the order OK writes them.
    std::vector<Box> m_boxes;
};
