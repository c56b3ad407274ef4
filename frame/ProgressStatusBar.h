// The status bar: the message pane, then indicator panes, the first of which
// carries the page-load progress bar while a page loads.
#pragma once

#include <QStatusBar>

#include <map>
#include <span>

class QLabel;
class QProgressBar;

class CProgressStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CProgressStatusBar(int progressWidth, QWidget* parent = nullptr);

    // The panes after the message pane, each sized for the text of its string.
    bool SetIndicators(std::span<const unsigned> ids);
    // The pane of an indicator id (0: the message pane), or none.
    QLabel* PaneFor(unsigned id) const;

    // Returns the previous visibility.
    bool ShowProgress(bool show);
    void SetProgressPos(int position);
    void SetProgressRange(int low, int high);
    bool IsProgressVisible() const;
    void SetProgressWidth(int width) { m_nProgressWidth = width; }
    int ProgressWidth() const { return m_nProgressWidth; }

private:
    QProgressBar* m_wndProgress = nullptr;
    int m_nProgressWidth;
    QLabel* m_pMessagePane = nullptr;
    QWidget* m_pProgressPane = nullptr;
    std::map<unsigned, QLabel*> m_panes;
};
