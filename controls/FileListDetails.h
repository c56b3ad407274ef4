// File lists whose details speak the program's language. Qt's file-system model
// writes a file's size and date in the system's locale, which Qt reads from the
// environment before the program can choose one; these write them in the default
// locale (Chinese, as the program sets it): "296 字节", "2027/1/4 18:56".
#pragma once

#include <QFileSystemModel>
#include <QIdentityProxyModel>

#include <optional>

// The size or date text of an index of `model` in the default locale, or none for
// every other column and role, and while the model has not read the entry yet.
std::optional<QVariant> FileListDetail(const QFileSystemModel& model, const QModelIndex& index, int role);

// A file-system model whose details read as FileListDetail gives them.
class CFileListModel : public QFileSystemModel {
    Q_OBJECT
public:
    using QFileSystemModel::QFileSystemModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// The same for a file dialog's own model, through QFileDialog::setProxyModel.
class CFileListProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
