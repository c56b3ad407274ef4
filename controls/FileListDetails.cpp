#include "controls/FileListDetails.h"

#include <QDateTime>
#include <QLocale>

namespace {

// The columns of QFileSystemModel.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

}  // namespace

std::optional<QVariant> FileListDetail(const QFileSystemModel& model, const QModelIndex& index, int role) {
    if (role != Qt::DisplayRole || !index.isValid()) return std::nullopt;
    if (index.column() != kSizeColumn && index.column() != kDateColumn) return std::nullopt;
    // Empty while the entry is not read yet, and for a folder's size: so it stays.
    const QVariant own = model.QFileSystemModel::data(index, role);
    if (own.toString().isEmpty()) return std::nullopt;
    if (index.column() == kSizeColumn) return QLocale().formattedDataSize(model.size(index));
    return QLocale().toString(model.lastModified(index), QLocale::ShortFormat);
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
    if (std::optional<QVariant> detail = FileListDetail(*this, index, role)) return *detail;
    return QFileSystemModel::data(index, role);
}

QVariant CFileListProxy::data(const QModelIndex& index, int role) const {
    if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
        if (std::optional<QVariant> detail = FileListDetail(*files, mapToSource(index), role)) return *detail;
    }
    return QIdentityProxyModel::data(index, role);
}
