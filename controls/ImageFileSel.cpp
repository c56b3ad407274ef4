#include "controls/ImageFileSel.h"

#include "controls/PreviewPlacement.h"

#include <QFileInfo>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>
#include <QStringList>

namespace {

// The program's filter text in the form Qt's file dialog takes.
QString FilterForDialog(const char* filter) {
    QStringList choices;
    const QStringList parts = QString::fromUtf8(filter).split('|');
    for (int i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2) {
        QString name = parts[i];
        const qsizetype brackets = name.lastIndexOf('(');
        if (brackets > 0 && name.endsWith(')')) name.truncate(brackets);
        choices << name.trimmed() + QStringLiteral(" (") + QString(parts[i + 1]).replace(';', ' ') + ')';
    }
    return choices.join(QStringLiteral(";;"));
}

}  // namespace

CImagePreview::CImagePreview(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setObjectName(QStringLiteral("ImagePreview"));
    setMinimumSize(64, 64);
}

void CImagePreview::SetBitmap(const ImageBitmap& bitmap) {
    if (bitmap.isNull()) return;
    m_bitmap = bitmap;
    repaint();
}

void CImagePreview::Clear() {
    m_bitmap = {};
    repaint();
}

QRect CImagePreview::PictureRect() const {
    if (m_bitmap.isNull()) return {};
    const QRect area = contentsRect();
    const PreviewRect place = PlacePreviewPicture(m_bitmap.pictureSize.width(), m_bitmap.pictureSize.height(),
                                                  area.width(), area.height());
    return QRect(QPoint(place.left, place.top), QPoint(place.right - 1, place.bottom - 1)).translated(area.topLeft());
}

void CImagePreview::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), palette().color(QPalette::Button));
        if (!m_bitmap.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(PictureRect(), m_bitmap.image);
        }
    }
    QFrame::paintEvent(event);
}

CImageFileSel::CImageFileSel(bool bOpenFileDialog, const char* defaultExtension, const char* fileName,
                             const char* filter, QWidget* parent)
    : QFileDialog(parent) {
    setObjectName(QStringLiteral("ImageFileSel"));
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // "*.jpg" also lists "PHOTO.JPG".
    setFilter(this->filter() & ~QDir::CaseSensitive);
    if (defaultExtension && *defaultExtension) setDefaultSuffix(QString::fromUtf8(defaultExtension));
    if (filter && *filter) setNameFilter(FilterForDialog(filter));
    if (fileName && *fileName) {
        const QFileInfo initial(QString::fromUtf8(fileName));
        if (initial.isAbsolute()) setDirectory(initial.absolutePath());
        selectFile(initial.fileName());
    }

    m_pPreview = new CImagePreview;
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
        splitter->addWidget(m_pPreview);
        splitter->setHandleWidth(kPreviewGap);
        splitter->setCollapsible(splitter->indexOf(m_pPreview), false);
    }
    connect(this, &QFileDialog::currentChanged, this, &CImageFileSel::OnFileNameChange);
}

int CImageFileSel::DoModal() {
    m_strPathName.clear();
    if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return kIdCancel;
    m_strPathName = selectedFiles().first();
    return kIdOk;
}

void CImageFileSel::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    if (!m_bInitDone) {
        m_bInitDone = true;
        OnInitDone();
    }
}

void CImageFileSel::OnInitDone() {
    auto* splitter = qobject_cast<QSplitter*>(m_pPreview->parentWidget());
    if (splitter) {
        // The file area twice its height: the window grows by what the area had.
        const int areaHeight = splitter->height();
        resize(width(), height() + areaHeight);
        // The list keeps the left half of the area, the preview takes the right.
        QList<int> sizes = splitter->sizes();
        const int total = splitter->width() - splitter->handleWidth() * (splitter->count() - 1);
        const int preview = total / 2;
        int others = total - preview;
        for (int i = 0; i + 1 < sizes.size(); ++i) {
            if (i + 2 < sizes.size()) {
                sizes[i] = std::min(sizes[i], others / 3);
                others -= sizes[i];
            } else {
                sizes[i] = others;
            }
        }
        sizes.back() = preview;
        splitter->setSizes(sizes);
    }
    const QStringList selected = selectedFiles();
    if (!selected.isEmpty()) OnFileNameChange(selected.first());
}

void CImageFileSel::OnFileNameChange(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A folder is no choice of a picture: the last picture stays.
    if (info.isDir()) return;
    const ImageBitmap bitmap = LoadImageBitmap(path, m_pPreview->contentsRect().size());
    // A file that is no picture must not look like the one shown before.
    if (bitmap.isNull()) {
        m_pPreview->Clear();
    } else {
        m_pPreview->SetBitmap(bitmap);
    }
}
