/*
 * Builds a status bar from a stretching message pane and a row of indicator panes, and swaps one
 * pane's label for a progress bar on request. The constructor makes the message pane and
 * SetIndicators the others; until SetIndicators has handled the progress id, the progress methods
 * change no widget. All labels are found through one map keyed by indicator id, and the Qt widget
 * tree owns the widgets.
 */
#include "frame/ProgressStatusBar.h"

#include "view/CommandIds.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace {

// The text that sizes each indicator pane.
const char* SizingTextFor(unsigned id) {
    switch (id) {
    case ID_INDICATOR_PROGRESS: return "-";
    case ID_INDICATOR_ARCHIVE: return "1000/1000";
    case ID_INDICATOR_SCROLLTIME: return "3600";
    case ID_INDICATOR_CAPS: return "CAP";
    case ID_INDICATOR_NUM: return "NUM";
    case ID_INDICATOR_SCRL: return "SCRL";
    // An id without a sizing text counts as unknown, which makes SetIndicators fail.
    default: return nullptr;
    }
}

constexpr int kProgressControlId = 17234;
constexpr int kPanePadding = 8;

}  // namespace

CProgressStatusBar::CProgressStatusBar(int progressWidth, QWidget* parent)
    : QStatusBar(parent), m_nProgressWidth(progressWidth) {
    m_pMessagePane = new QLabel(this);
    m_pMessagePane->setObjectName("pane0");
    addWidget(m_pMessagePane, 1);
    // The message pane is filed under the separator id, which SetIndicators skips, so no indicator
    // can take its place.
    m_panes[ID_SEPARATOR] = m_pMessagePane;
}

// Stops at the first unknown or repeated id and returns false, but the panes added before it stay.
// A second call with an id already present therefore fails as well.
bool CProgressStatusBar::SetIndicators(std::span<const unsigned> ids) {
    for (unsigned id : ids) {
        if (id == ID_SEPARATOR) continue;
        const char* sizing = SizingTextFor(id);
        if (!sizing || m_panes.count(id) != 0) return false;
        auto* label = new QLabel(QString::fromUtf8(sizing));
        label->setObjectName(QStringLiteral("pane%1").arg(id));
        label->setAlignment(Qt::AlignCenter);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        // A text 40 pixels wide gives a pane of 48.
        const int width = QFontMetrics(label->font()).horizontalAdvance(QString::fromUtf8(sizing)) + kPanePadding;
        if (id == ID_INDICATOR_PROGRESS) {
            // The pane holds its sizing text until the first report, then either the
            // progress bar or nothing at all.
            m_pProgressPane = new QWidget;
            auto* layout = new QHBoxLayout(m_pProgressPane);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
            layout->addWidget(label);
            m_wndProgress = new QProgressBar;
            m_wndProgress->setObjectName(QStringLiteral("progress%1").arg(kProgressControlId));
            m_wndProgress->setTextVisible(false);
            m_wndProgress->setMaximumHeight(QFontMetrics(label->font()).height());
            // An explicit hide sets the state that IsProgressVisible reads, so the bar counts as
            // not shown from the start.
            m_wndProgress->hide();
            layout->addWidget(m_wndProgress);
            label->setFixedWidth(width);
            addPermanentWidget(m_pProgressPane);
        } else {
            // A minimum rather than a fixed width, so a text longer than the sizing one can still
            // widen the pane.
            label->setMinimumWidth(width);
            if (id == ID_INDICATOR_CAPS || id == ID_INDICATOR_NUM || id == ID_INDICATOR_SCRL) {
                // The keyboard's lock states cannot be read here: the panes keep
                // their place but show nothing.
                label->clear();
            }
            addPermanentWidget(label);
        }
        // For the progress id the map holds the inner label, not the container that was added to
        // the bar.
        m_panes[id] = label;
    }
    return true;
}

QLabel* CProgressStatusBar::PaneFor(unsigned id) const {
    const auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second;
}

bool CProgressStatusBar::ShowProgress(bool show) {
    const bool wasVisible = IsProgressVisible();
    // Hiding a bar that was never shown returns here, so the label keeps its sizing text until the
    // first real show.
    if (!m_wndProgress || !m_pProgressPane || wasVisible == show) return wasVisible;
    QLabel* label = PaneFor(ID_INDICATOR_PROGRESS);
    if (show) {
        label->hide();
        // The width is read at this moment; SetProgressWidth called while the bar is visible takes
        // effect at the next show.
        m_wndProgress->setFixedWidth(m_nProgressWidth);
        m_wndProgress->show();
        m_pProgressPane->show();
    } else {
        m_wndProgress->hide();
        // A zero-width pane: the label stays hidden as well.
        label->hide();
        m_pProgressPane->hide();
    }
    return wasVisible;
}

void CProgressStatusBar::SetProgressPos(int position) {
    if (m_wndProgress) m_wndProgress->setValue(position);
}

void CProgressStatusBar::SetProgressRange(int low, int high) {
    if (m_wndProgress) m_wndProgress->setRange(low, high);
}

// isHidden reports the widget's own hide state, whereas isVisible would also be false while the
// whole window is hidden and would mislead ShowProgress.
bool CProgressStatusBar::IsProgressVisible() const { return m_wndProgress && !m_wndProgress->isHidden(); }
