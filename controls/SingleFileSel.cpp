#include "controls/SingleFileSel.h"

#include "appcore/StartupGlobals.h"
#include "controls/FileListDetails.h"
#include "controls/GuiHelpers.h"
#include "platform/FileNames.h"

#include <QFileInfo>
#include <QStringList>

QString QtFileFilter(const char* filter) {
    QString result;
    for (const FileFilterChoice& choice : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const std::string& pattern : choice.patterns) patterns << QString::fromStdString(pattern);
        // The dialog reads the patterns from the name's last brackets, blank
        // separated: those of the name itself, written with ';', give way.
        QString name = QString::fromStdString(choice.name);
        // A choice named "Pages (*.htm;*.html)" with those two patterns becomes "Pages (*.htm
        // *.html)". A name that starts with the bracket is kept whole, since cutting it would
        // leave nothing.
        const qsizetype brackets = name.lastIndexOf(QStringLiteral(" ("));
        if (brackets > 0 && name.endsWith(')')) name.truncate(brackets);
        if (!result.isEmpty()) result += QStringLiteral(";;");
        result += name + QStringLiteral(" (") + patterns.join(' ') + ')';
    }
    return result;
}

CSingleFileSel::CSingleFileSel(bool bOpenFileDialog, const char* defaultExtension, const char* fileName,
                               const char* filter, QWidget* parent)
    : QFileDialog(parent), m_bOpenFileDialog(bOpenFileDialog) {
    setOption(QFileDialog::DontUseNativeDialog);
    setProxyModel(new CFileListProxy(this));
    setAcceptMode(bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (defaultExtension) setDefaultSuffix(QString::fromUtf8(defaultExtension));
    if (filter) setNameFilter(QtFileFilter(filter));
    if (fileName && *fileName) {
        const QFileInfo initial(QString::fromUtf8(fileName));
        if (initial.isAbsolute()) setDirectory(initial.absolutePath());
        selectFile(initial.fileName());
    }
}

int CSingleFileSel::DoModal() {
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return kIdCancel;
    const QString path = selectedFiles().first();
    // The notice belongs to the parent window, as this dialog is already closed by now.
    if (!ValidateSelectedPath(path, m_bOpenFileDialog, parentWidget())) return kIdCancel;
    m_strPathName = path;
    return kIdOk;
}

bool CSingleFileSel::ValidateSelectedPath(const QString& path, bool mustExist, QWidget* owner) {
    if (path.contains('?')) {
        ShowNotice(owner, QStringLiteral("路径含无效字符（?）：\n") + path);
        return false;
    }
    if (mustExist && !QFileInfo::exists(path)) {
        ShowNotice(owner, QStringLiteral("指定的文件不存在或文件名异常。"));
        return false;
    }
    return true;
}

void CSingleFileSel::accept() {
    if (!m_bOpenFileDialog && !selectedFiles().isEmpty()) {
        const QFileInfo chosen(selectedFiles().first());
        const std::size_t limit = platform::MaxFileNameBytes(chosen.absolutePath().toStdString());
        if (static_cast<std::size_t>(chosen.fileName().toUtf8().size()) > limit) {
            ShowNotice(this, QStringLiteral("抱歉，文件名太长，文件系统放不下，请改短一些：\n") + chosen.fileName());
            return;
        }
    }
    QFileDialog::accept();
}
