/*
 * Typing, the next and previous buttons, the case box and Enter all end in one search routine,
 * which asks for the current page afresh, hands it the text with its flags and returns at once.
 * The engine answers later through a callback, which writes the match position or a no-match note
 * into the status label. Hiding the bar takes the marks off the page and empties the label, but
 * leaves the text in the field for the next time.
 */
#include "frame/FindBar.h"

#include <QAction>
#include <QCheckBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace {
constexpr int kFieldWidth = 240;
}

CFindBar::CFindBar(std::function<QWebEnginePage*()> page, QWidget* parent)
    : QToolBar(QStringLiteral("查找"), parent), m_page(std::move(page)) {
    setObjectName(QStringLiteral("FindBar"));
    setFloatable(false);
    setMovable(false);
    addWidget(new QLabel(QStringLiteral("查找: ")));
    m_pField = new QLineEdit;
    m_pField->setObjectName(QStringLiteral("FindText"));
    m_pField->setFixedWidth(kFieldWidth);
    m_pField->setClearButtonEnabled(true);
    // Lets eventFilter see Enter and Esc before the line edit handles them itself.
    m_pField->installEventFilter(this);
    addWidget(m_pField);
    QAction* next = addAction(QIcon::fromTheme(QStringLiteral("go-down")), QStringLiteral("下一个"));
    next->setObjectName(QStringLiteral("FindNext"));
    QAction* previous = addAction(QIcon::fromTheme(QStringLiteral("go-up")), QStringLiteral("上一个"));
    previous->setObjectName(QStringLiteral("FindPrevious"));
    m_pCase = new QCheckBox(QStringLiteral("区分大小写"));
    addWidget(m_pCase);
    m_pStatus = new QLabel;
    m_pStatus->setObjectName(QStringLiteral("FindStatus"));
    // The status quotes the user's text: a search for "<b>" must show those characters and not
    // turn into formatting.
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setContentsMargins(8, 0, 8, 0);
    addWidget(m_pStatus);
    // Takes up the free width, so that the close button stands at the far end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
    QAction* close = addAction(QIcon::fromTheme(QStringLiteral("window-close")), QStringLiteral("关闭"));

    connect(next, &QAction::triggered, this, &CFindBar::FindNext);
    connect(previous, &QAction::triggered, this, &CFindBar::FindPrevious);
    connect(close, &QAction::triggered, this, &QWidget::hide);
    // textEdited leaves out text set by code through setText, so such a change starts no search.
    connect(m_pField, &QLineEdit::textEdited, this, [this] { Find(false); });
    connect(m_pCase, &QCheckBox::toggled, this, [this] {
        // The engine takes the same text again as "find the next": the search
        // starts anew so that the case counts.
        if (QWebEnginePage* shown = m_page ? m_page() : nullptr) shown->findText(QString());
        Find(false);
    });
}

void CFindBar::Activate() {
    show();
    m_pField->setFocus();
    m_pField->selectAll();
}

void CFindBar::FindNext() { Find(false); }

void CFindBar::FindPrevious() { Find(true); }

void CFindBar::Find(bool backward) {
    QWebEnginePage* page = m_page ? m_page() : nullptr;
    if (!page) return;
    const QString text = m_pField->text();
    // The old count goes before the engine answers, so it does not stand beside a new text
    // meanwhile.
    m_pStatus->clear();
    QWebEnginePage::FindFlags flags;
    if (backward) flags |= QWebEnginePage::FindBackward;
    if (m_pCase->isChecked()) flags |= QWebEnginePage::FindCaseSensitively;
    if (text.isEmpty()) {
        page->findText(QString());  // takes the marks away
        return;
    }
    // The bar may be gone by the time the answer comes; the guarded pointer is null then, and the
    // callback stops before it touches a member.
    QPointer<CFindBar> self(this);
    page->findText(text, flags, [self, text](const QWebEngineFindTextResult& result) {
        // Only the answer to the text still asked for counts.
        if (!self || self->m_pField->text() != text) return;
        if (result.numberOfMatches() == 0) {
            self->m_pStatus->setText(QStringLiteral("找不到“%1”").arg(text));
        } else {
            self->m_pStatus->setText(
                QStringLiteral("第 %1 个，共 %2 个").arg(result.activeMatch()).arg(result.numberOfMatches()));
        }
    });
}

void CFindBar::hideEvent(QHideEvent* event) {
    QToolBar::hideEvent(event);
    if (QWebEnginePage* page = m_page ? m_page() : nullptr) page->findText(QString());
    m_pStatus->clear();
}

bool CFindBar::eventFilter(QObject* watched, QEvent* event) {
    // Esc closes the bar, not the reader: the window's Esc command waits.
    if (watched == m_pField && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Accepting the override tells Qt that the field wants the key itself: Esc then arrives as
        // an ordinary key press, which hides the bar below.
        event->accept();
        return true;
    }
    if (watched == m_pField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Find((key->modifiers() & Qt::ShiftModifier) != 0);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hide();
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}
