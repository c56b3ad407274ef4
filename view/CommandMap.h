// Commands travel by id from menus, the tool bar and accelerators through the
// view, then the document, then the frame, then the application; each of them
// keeps its handlers in a CCommandMap. A menu item or button whose command no
// target handles is disabled, and update handlers set the enabled state, the
// check mark or the text before a menu opens and while the program is idle.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <functional>
#include <map>

class CCmdUI {
public:
    CCmdUI(int id, QAction* action, QMenu* menu = nullptr, int index = 0);

    void Enable(bool enable = true);
    void SetCheck(bool check = true);
    void SetText(const QString& text);

    int m_nID;
    QPointer<QAction> m_pAction;
    // The menu that holds the item and the item's position in it (for the recent
    // lists, which replace their placeholder item); none for a tool-bar button.
    QPointer<QMenu> m_pMenu;
    int m_nIndex;
};

class CCommandMap {
public:
    using Handler = std::function<void()>;
    // Returns whether the command was handled.
    using RangeHandler = std::function<bool(int id)>;
    using UpdateHandler = std::function<void(CCmdUI&)>;

    void OnCommand(int id, Handler handler);
    void OnCommandRange(int first, int last, RangeHandler handler);
    void OnUpdate(int id, UpdateHandler handler);

    // Whether a handler took the command.
    bool Dispatch(int id) const;
    bool HasCommand(int id) const;
    // Whether an update handler ran.
    bool DispatchUpdate(CCmdUI& ui) const;

private:
    struct Range {
        int last;
        RangeHandler handler;
    };
    std::map<int, Handler> m_commands;
    std::map<int, Range> m_ranges;  // keyed by the first id
    std::map<int, UpdateHandler> m_updates;
};
