/*
 * Keeps each row's texts twice: in the cells, which are drawn and give the tool tip, and in a copy
 * stored with the row's first cell, which GetCellText reads. AddRow and SetCellText write both,
 * and InsertColumn rebuilds the copies from the cells. Columns have to exist before rows can be
 * added. The bulk deletions go through DeleteRow, so one filter check serves them all.
 */
#include "controls/ReportListCtrl.h"

#include "controls/ReportHeadings.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// Each row's copy of its texts and the user value it had before.
constexpr int kRecordTextsRole = Qt::UserRole;
constexpr int kRecordDataRole = Qt::UserRole + 1;
const QColor kGridColour(0xC0, 0xC0, 0xC0);

// Draws the cell as usual and then, when the list has grid lines on, a line along its bottom and
// right edges. It asks the list at each paint, so SetGridLines needs only a repaint to take
// effect.
class GridDelegate : public QStyledItemDelegate {
public:
    explicit GridDelegate(CReportListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_list->HasGridLines()) return;
        painter->save();
        painter->setPen(kGridColour);
        const QRect cell = option.rect;
        // QRect's bottom and right are the last pixels inside the cell, so the lines stay within
        // the cell's own area.
        painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        painter->drawLine(cell.topRight(), cell.bottomRight());
        painter->restore();
    }

private:
    CReportListCtrl* m_list;
};

Qt::Alignment AlignmentOf(ReportColumn::Alignment alignment) {
    switch (alignment) {
    case ReportColumn::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
    case ReportColumn::Right: return Qt::AlignRight | Qt::AlignVCenter;
    case ReportColumn::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

CReportListCtrl::CReportListCtrl(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and uses its height for all, so rows must not differ in height.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setColumnCount(0);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    // A view does not take ownership of its delegate; the list is passed as the delegate's parent
    // so that it is destroyed with the list.
    setItemDelegate(new GridDelegate(this));
    QPalette colours = palette();
    // Fixed colours, so that the desktop's theme does not change them.
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::AlternateBase, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    SetFullRowSelect(true);
}

bool CReportListCtrl::SetHeadings(const QString& headings) {
    for (const ReportColumn& column : ParseReportHeadings(headings.toStdString())) {
        // Adding at ColumnCount() appends. Columns added before a failure stay.
        if (InsertColumn(ColumnCount(), QString::fromStdString(column.title), AlignmentOf(column.alignment),
                         column.width) < 0) {
            return false;
        }
    }
    return true;
}

int CReportListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment alignment, int width) {
    const int count = ColumnCount();
    // An index equal to the count is valid and appends; then no cell has to move.
    if (column < 0 || column > count) return -1;
    setColumnCount(count + 1);
    // The cells right of the new column move one to the right, the header too.
    QList<QTreeWidgetItem*> items{headerItem()};
    for (int row = 0; row < RowCount(); ++row) items << topLevelItem(row);
    for (QTreeWidgetItem* item : items) {
        // Goes from right to left so that no cell is overwritten before it is copied. With cells
        // A, B, C and a new column 1, C goes to 3 and B to 2, and then 1 is emptied.
        for (int i = count; i > column; --i) {
            item->setText(i, item->text(i - 1));
            item->setTextAlignment(i, item->textAlignment(i - 1));
        }
        item->setText(column, QString());
        item->setTextAlignment(column, alignment);
    }
    for (int i = count; i > column; --i) setColumnWidth(i, columnWidth(i - 1));
    headerItem()->setText(column, heading);
    setColumnWidth(column, width);
    // Only now do all cells stand in their new places, so the copies can be read back from them.
    for (int row = 0; row < RowCount(); ++row) RefreshRecord(topLevelItem(row));
    return column;
}

void CReportListCtrl::RefreshRecord(QTreeWidgetItem* item) {
    // A row that has no copy does not get one here.
    if (!item->data(0, kRecordTextsRole).isValid()) return;
    QStringList texts;
    for (int column = 0; column < ColumnCount(); ++column) texts << item->text(column);
    item->setData(0, kRecordTextsRole, texts);
}

int CReportListCtrl::AddRow(int index, const QStringList& texts) {
    // The texts and the user value are stored with the first cell, so a row needs at least one
    // column.
    if (ColumnCount() == 0) return -1;
    auto* item = new QTreeWidgetItem;
    QStringList record;
    for (int column = 0; column < ColumnCount(); ++column) {
        const QString text = column < texts.size() ? texts[column] : QString();
        item->setText(column, text);
        item->setTextAlignment(column, headerItem()->textAlignment(column));
        record << text;
    }
    item->setData(0, kRecordTextsRole, record);
    item->setData(0, kRecordDataRole, 0u);
    // An index out of range is moved to the nearest end: -1 puts the row at the top, a large one
    // at the bottom.
    insertTopLevelItem(std::clamp(index, 0, RowCount()), item);
    return indexOfTopLevelItem(item);
}

bool CReportListCtrl::SetCellText(int row, int column, const QString& text) {
    if (!IsValidRow(row) || column < 0 || column >= ColumnCount()) return false;
    QTreeWidgetItem* item = topLevelItem(row);
    item->setText(column, text);
    // The copy has to follow the cell, or GetCellText would go on giving the old text.
    QVariant record = item->data(0, kRecordTextsRole);
    if (record.isValid()) {
        QStringList texts = record.toStringList();
        if (column < texts.size()) texts[column] = text;
        item->setData(0, kRecordTextsRole, texts);
    }
    return true;
}

void CReportListCtrl::GetCellText(int row, int column, QString& out) const {
    if (!IsValidRow(row)) return;
    const QVariant record = topLevelItem(row)->data(0, kRecordTextsRole);
    if (!record.isValid()) return;
    const QStringList texts = record.toStringList();
    if (column >= 0 && column < texts.size()) out = texts[column];
}

unsigned CReportListCtrl::GetRowData(int row) const {
    // 0 is also the value of a newly added row, so it does not tell a missing row from a real one.
    if (!IsValidRow(row)) return 0;
    return topLevelItem(row)->data(0, kRecordDataRole).toUInt();
}

bool CReportListCtrl::DeleteRow(int row, bool selectNext, const RowFilter& filter, quintptr param) {
    if (!IsValidRow(row)) return false;
    // The filter is asked while the row still exists, and its refusal gives the same false as an
    // invalid row. The bulk deletions end on either.
    if (filter && !filter(GetRowData(row), param)) return false;
    // Taking the item out of the list hands its ownership to the caller, so it is deleted here.
    delete takeTopLevelItem(row);
    // The following row has moved up to the same index. After deleting the last of three rows,
    // index 2 is clamped to 1; in an emptied list nothing is selected.
    if (selectNext) SelectRow(row, true);
    return true;
}

// The rows move up after each deletion, so row 0 is always the next one. The first row the filter
// refuses ends the run, and the rows below it stay.
int CReportListCtrl::DeleteAllRows(const RowFilter& filter, quintptr param) {
    int deleted = 0;
    while (DeleteRow(0, false, filter, param)) ++deleted;
    return deleted;
}

// The search starts from the top each time because a deletion shifts the indexes. With no selected
// row left it gives -1, which DeleteRow refuses, and the loop ends; a row kept by the filter ends
// it too.
int CReportListCtrl::DeleteSelectedRows(const RowFilter& filter, quintptr param) {
    int deleted = 0;
    while (DeleteRow(GetNextSelectedRow(-1), false, filter, param)) ++deleted;
    return deleted;
}

int CReportListCtrl::GetNextSelectedRow(int after) const {
    for (int row = std::max(after + 1, 0); row < RowCount(); ++row) {
        if (topLevelItem(row)->isSelected()) return row;
    }
    return -1;
}

bool CReportListCtrl::SelectRow(int row, bool clamp) {
    if (!IsValidRow(row)) {
        if (!clamp || RowCount() == 0) return false;
        row = std::clamp(row, 0, RowCount() - 1);
    }
    topLevelItem(row)->setSelected(true);
    return true;
}

int CReportListCtrl::GetSelectedRowCount() const {
    int count = 0;
    for (int row = 0; row < RowCount(); ++row) count += topLevelItem(row)->isSelected() ? 1 : 0;
    return count;
}

void CReportListCtrl::SetFullRowSelect(bool on) {
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

void CReportListCtrl::SetGridLines(bool on) {
    m_bGridLines = on;
    viewport()->update();
}

QString CReportListCtrl::ToolTipTextAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    // Right of the last column the row has no cell.
    if (!index.isValid() || point.x() >= header()->length() - header()->offset()) return {};
    return index.data(Qt::DisplayRole).toString().left(kToolTipLength);
}

bool CReportListCtrl::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipTextAt(help->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The cell's rectangle makes Qt hide the tip as soon as the mouse leaves that cell.
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
    }
    return true;
}
