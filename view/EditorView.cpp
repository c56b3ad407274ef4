// The page's decoded source and its text in the desktop's text editor: read by a
// script of the program from the page as it stands (after its own scripts ran),
// written in UTF-8 into a temporary file of the user's, and handed to the
// desktop, which opens a ".txt" file in its text editor.
#include "view/TomelarkView.h"

#include "browser/CustomControlSite.h"
#include "controls/GuiHelpers.h"
#include "platform/FileError.h"
#include "view/EditorFiles.h"

#include <QWebEngineScript>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// The comments before the root element, one a line, then the root element as
// the engine holds it; null without a document.
constexpr char kDocumentSourceScript[] = R"((function () {
  var root = document.documentElement;
  if (!root) return null;
  var lines = [];
  for (var node = document.firstChild; node && node !== root; node = node.nextSibling) {
    if (node.nodeType === Node.COMMENT_NODE) lines.push('<!--' + node.data + '-->');
  }
  lines.push(root.outerHTML);
  return lines.join('\n') + '\n';
})())";

// The body's text as the page shows it; empty without a body.
constexpr char kDocumentTextScript[] = R"((function () {
  if (!document.documentElement) return null;
  return document.body ? document.body.innerText : '';
})())";

QString SystemError(int error) { return QString::fromStdString(platform::FileErrorReason(error)); }

}  // namespace

void CTomelarkView::ShowDocumentSourceInNotepad() { ShowDocumentInEditor(QString::fromUtf8(kDocumentSourceScript)); }

void CTomelarkView::ShowDocumentTextInNotepad() { ShowDocumentInEditor(QString::fromUtf8(kDocumentTextScript)); }

void CTomelarkView::ShowDocumentInEditor(const QString& script) {
    CCustomControlSite* page = GetPage();
    if (!page) return;
    QPointer<CTomelarkView> self(this);
    // In the program's own world, so that it also runs with page scripts off.
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self](const QVariant& result) {
        if (!self || result.typeId() != QMetaType::QString) return;  // no document
        self->OpenTextInEditor(result.toString().toStdString());
    });
}

void CTomelarkView::OpenTextInEditor(const std::string& text) {
    if (text.empty()) {
        ShowNotice(QStringLiteral("抱歉，此页面中没有可以查看的文本。"));
        return;
    }
    std::string path;
    if (!MakeTempFileName(&path)) {
        const int error = errno;
        ShowNotice(QStringLiteral("抱歉，无法在临时文件夹中建立文件：\n") + QString::fromStdString(TempFolder()) +
                   QStringLiteral("\n") + SystemError(error));
        return;
    }
    if (!WriteTextFile(path, text)) {
        const int error = errno;
        std::remove(path.c_str());
        ShowNotice(QStringLiteral("抱歉，无法写入临时文件：\n") + QString::fromStdString(path) + QStringLiteral("\n") +
                   SystemError(error));
        return;
    }
    m_editorFiles.push_back(path);
    OpenWithDesktop(path, this, [this, path] {
        ForgetEditorFile(path);
        ShowNotice(QStringLiteral("抱歉，无法启动记事本查看文本。"));
    });
}

void CTomelarkView::ForgetEditorFile(const std::string& path) {
    std::remove(path.c_str());
    m_editorFiles.erase(std::remove(m_editorFiles.begin(), m_editorFiles.end(), path), m_editorFiles.end());
}
