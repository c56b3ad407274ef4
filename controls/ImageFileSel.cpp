#include "controls/ImageFileSel.h"

#include "controls/PreviewPlacement.h"

#include <QFileInfo>
#include <QPainter>
#include <QShowEvent>
#include <QSplitter>

#include <algorithm>
#include <numeric>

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
    // PreviewRect's right and bottom lie one past the picture, while a QRect made from two points
    // includes both, hence the minus 1. A picture 100 wide in an area 200 wide has left 50 and
    // right 150, so it covers 50 to 149.
    return QRect(QPoint(place.left, place.top), QPoint(place.right - 1, place.bottom - 1)).translated(area.topLeft());
}

void CImagePreview::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before QFrame::paintEvent opens its own; a widget can
        // have only one active painter at a time.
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
    : CSingleFileSel(bOpenFileDialog, defaultExtension, fileName, filter, parent) {
    setObjectName(QStringLiteral("ImageFileSel"));
    setFilter(this->filter() & ~QDir::CaseSensitive);
    m_pPreview = new CImagePreview;
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
        splitter->addWidget(m_pPreview);
        splitter->setHandleWidth(kPreviewGap);
        splitter->setCollapsible(splitter->indexOf(m_pPreview), false);
    }
    connect(this, &QFileDialog::currentChanged, this, &CImageFileSel::OnFileNameChange);
    connect(&m_loader, &CImageLoadQueue::Loaded, this,
            [this](const QString&, const ImageBitmap& bitmap) { OnPictureLoaded(bitmap); });
}

void CImageFileSel::showEvent(QShowEvent* event) {
    CSingleFileSel::showEvent(event);
    // The dialog may be shown again; without the flag its height would grow at each showing.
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
        // The places and the list keep the left half of the area, the preview
        // takes the right half; the places give up room to the list first.
        QList<int> sizes = splitter->sizes();
        // With sizes 150, 450 and 0 the total is 600 and left is 300: the places shrink to 100,
        // the list gets 200 and the preview 300. An odd pixel goes to the left half.
        const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
        const int left = total - total / 2;
        int places = 0;
        for (int i = 0; i + 2 < sizes.size(); ++i) {
            sizes[i] = std::min(sizes[i], left / 3);
            places += sizes[i];
        }
        sizes[sizes.size() - 2] = left - places;
        sizes.back() = total / 2;
        splitter->setSizes(sizes);
    }
    // A selection made before the connection existed sent no signal here, so it is read once.
    const QStringList selected = selectedFiles();
    if (!selected.isEmpty()) OnFileNameChange(selected.first());
}

void CImageFileSel::OnFileNameChange(const QString& path) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // A folder is no choice of a picture: the last picture stays.
    if (info.isDir()) return;
    // Decoded off the GUI thread: a large picture takes seconds, and the list
    // must follow the arrow keys meanwhile.
    m_loader.Load(path, m_pPreview->contentsRect().size());
}

void CImageFileSel::OnPictureLoaded(const ImageBitmap& bitmap) {
    // A file that is no picture must not look like the one shown before.
    if (bitmap.isNull()) {
        m_pPreview->Clear();
    } else {
        m_pPreview->SetBitmap(bitmap);
    }
}
