// A flat list in report (details) view addressed by row and column: columns from
// one heading text, rows added with one text per column, each row keeping a copy
// of its texts, deletions of single, all or the selected rows, the cell under the
// mouse shown as a tool tip. Black on white, optional grid lines; nothing sorts
// and a click on a heading does nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <QTreeWidget>

#include <functional>

class CReportListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // Decides whether a row goes: its user value and the caller's parameter.
    using RowFilter = std::function<bool(unsigned userData, quintptr param)>;
    static constexpr int kToolTipLength = 79;

    explicit CReportListCtrl(QWidget* parent = nullptr);

    // Appends the columns the text describes; false when one could not be added.
    bool SetHeadings(const QString& headings);
    // -1 on failure, else the column's index; every row's copy of its texts is
    // brought to the new column count from the cells.
    int InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width);
    int ColumnCount() const { return columnCount(); }
    int RowCount() const { return topLevelItemCount(); }

    // One text per column (missing ones empty); the row's real index, or -1.
    int AddRow(int index, const QStringList& texts);
    bool SetCellText(int row, int column, const QString& text);
    // The row's copy; `out` unchanged when the row has none.
    void GetCellText(int row, int column, QString& out) const;
    unsigned GetRowData(int row) const;

    bool DeleteRow(int row, bool selectNext = false, const RowFilter& filter = {}, quintptr param = 0);
    int DeleteAllRows(const RowFilter& filter = {}, quintptr param = 0);
    int DeleteSelectedRows(const RowFilter& filter = {}, quintptr param = 0);
    // The selected row after `after` (from row 0 when negative), or -1.
    int GetNextSelectedRow(int after) const;
    bool SelectRow(int row, bool clamp);
    int GetSelectedRowCount() const;
    void SetFullRowSelect(bool on);
    void SetGridLines(bool on);
    bool HasGridLines() const { return m_bGridLines; }
    // The tool tip of the cell under a viewport point: the cell's text as shown
    // now, cut to kToolTipLength; empty off the cells.
    QString ToolTipTextAt(const QPoint& point) const;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    bool IsValidRow(int row) const { return row >= 0 && row < RowCount(); }
    void RefreshRecord(QTreeWidgetItem* item);

    bool m_bGridLines = false;
};
