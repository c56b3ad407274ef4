/*
 * Handlers are stored by id and looked up when a command or an update arrives; a false result
 * tells the caller that this map did not take it. CCmdUI carries an update to the action and
 * touches it only where the value differs, so repeated idle updates cause no needless change
 * signals.
 */
#include "view/CommandMap.h"

#include <QAction>

CCmdUI::CCmdUI(int id, QAction* action, QMenu* menu, int index)
    : m_nID(id), m_pAction(action), m_pMenu(menu), m_nIndex(index) {}

void CCmdUI::Enable(bool enable) {
    if (m_pAction && m_pAction->isEnabled() != enable) m_pAction->setEnabled(enable);
}

void CCmdUI::SetCheck(bool check) {
    if (!m_pAction) return;
    // A QAction ignores setChecked until it is checkable, so this has to come first.
    if (!m_pAction->isCheckable()) m_pAction->setCheckable(true);
    if (m_pAction->isChecked() != check) m_pAction->setChecked(check);
}

void CCmdUI::SetText(const QString& text) {
    if (m_pAction && m_pAction->text() != text) m_pAction->setText(text);
}

void CCommandMap::OnCommand(int id, Handler handler) { m_commands[id] = std::move(handler); }

void CCommandMap::OnCommandRange(int first, int last, RangeHandler handler) {
    // Registering the same first id again replaces the range. Ranges must not overlap, because a
    // lookup tries only the one with the nearest first id at or below the command.
    m_ranges[first] = Range{last, std::move(handler)};
}

void CCommandMap::OnUpdate(int id, UpdateHandler handler) { m_updates[id] = std::move(handler); }

bool CCommandMap::Dispatch(int id) const {
    if (const auto it = m_commands.find(id); it != m_commands.end()) {
        it->second();
        return true;
    }
    // With ranges starting at 100 and 200, id 150 finds 200 here and steps back to 100; id 50
    // finds the first entry and has no range.
    auto it = m_ranges.upper_bound(id);
    if (it == m_ranges.begin()) return false;
    --it;
    if (id > it->second.last) return false;
    // The handler may still decline, so HasCommand can be true for an id that Dispatch reports as
    // not handled.
    return it->second.handler(id);
}

bool CCommandMap::HasCommand(int id) const {
    if (m_commands.count(id) != 0) return true;
    auto it = m_ranges.upper_bound(id);
    if (it == m_ranges.begin()) return false;
    --it;
    return id <= it->second.last;
}

bool CCommandMap::DispatchUpdate(CCmdUI& ui) const {
    const auto it = m_updates.find(ui.m_nID);
    if (it == m_updates.end()) return false;
    it->second(ui);
    return true;
}
