#include "controls/ImageLoader.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace {

constexpr std::int64_t kBytesPerMiB = 1024 * 1024;
// What a decoder allocates per pixel when it does not say.
constexpr int kDefaultBitsPerPixel = 32;

// Whether the image the reader is about to make stays within the limit. Checked
// here for each read: the reader's own limit is the process's, which reads on
// other threads share.
bool FitsTheMemoryLimit(const QImageReader& reader, const QSize& size) {
    if (!size.isValid()) return true;
    const QImage::Format format = reader.imageFormat();
    const int bits =
        format == QImage::Format_Invalid ? kDefaultBitsPerPixel : QImage::toPixelFormat(format).bitsPerPixel();
    const std::int64_t bytes = std::int64_t{size.width()} * size.height() * std::max(bits, 8) / 8;
    return bytes <= kImageAllocationLimitMiB * kBytesPerMiB;
}

}  // namespace

ImageBitmap LoadImageBitmap(const QString& path, const QSize& fitInto, const QColor& window) {
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return {};
    const QSize declared = reader.size();
    QSize made = declared;
    if (declared.isValid() && fitInto.isValid() && !fitInto.isEmpty() &&
        (declared.width() > fitInto.width() || declared.height() > fitInto.height()) &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        made = declared.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        reader.setScaledSize(made);
    }
    if (!FitsTheMemoryLimit(reader, made)) return {};
    const QImage decoded = reader.read();
    if (decoded.isNull()) return {};

    ImageBitmap bitmap;
    bitmap.pictureSize = declared.isValid() ? declared : decoded.size();
    bitmap.image = QImage(decoded.size(), QImage::Format_RGB32);
    bitmap.image.fill(window.isValid() ? window : QApplication::palette().color(QPalette::Base));
    QPainter painter(&bitmap.image);
    painter.drawImage(0, 0, decoded);
    return bitmap;
}

CImageLoadQueue::CImageLoadQueue(QObject* parent)
    : QObject(parent), m_latest(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void CImageLoadQueue::Load(const QString& path, const QSize& fitInto) {
    const std::uint64_t request = m_latest->fetch_add(1) + 1;
    m_bLoading = true;
    QPointer<CImageLoadQueue> receiver(this);
    const QColor window = QApplication::palette().color(QPalette::Base);
    QThreadPool::globalInstance()->start([latest = m_latest, request, path, fitInto, window, receiver] {
        if (latest->load() != request) return;
        ImageBitmap bitmap = LoadImageBitmap(path, fitInto, window);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || latest->load() != request) return;
        QMetaObject::invokeMethod(
            app,
            [latest, request, path, bitmap = std::move(bitmap), receiver] {
                // Asked again meanwhile, or closed: the newer request or nobody
                // is waiting for this one.
                if (!receiver || latest->load() != request) return;
                receiver->m_bLoading = false;
                emit receiver->Loaded(path, bitmap);
            },
            Qt::QueuedConnection);
    });
}
