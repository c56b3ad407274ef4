// The find bar under the page: finds a text in the page shown, forward or
// backward, with or without regard to case, and says when there is no match.
// Enter finds the next match, Shift+Enter the one before, Esc closes the bar.
#pragma once

#include <QToolBar>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QWebEnginePage;

class CFindBar : public QToolBar {
    Q_OBJECT
public:
    // `page` gives the page to search at each search (the view's browser may be
    // made anew meanwhile); none leaves the search undone.
    CFindBar(std::function<QWebEnginePage*()> page, QWidget* parent);

    // Shows the bar with its text selected, ready for typing.
    void Activate();
    void FindNext();
    void FindPrevious();

    QLineEdit* Field() const { return m_pField; }
    QCheckBox* CaseBox() const { return m_pCase; }
    QLabel* Status() const { return m_pStatus; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Find(bool backward);

    std::function<QWebEnginePage*()> m_page;
    QLineEdit* m_pField;
    QCheckBox* m_pCase;
    QLabel* m_pStatus;
};
