/*
 * Decodes a picture file and paints it over a plain background, which gives an opaque image. The
 * allocation limit is set before the reader is used and put back by a scope object on every way
 * out of the function.
 */
#include "controls/ImageLoader.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QPalette>

namespace {

// The reader's limit is the process's: kept only for the one read.
class AllocationLimitScope {
public:
    explicit AllocationLimitScope(int mebibytes) : m_previous(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(mebibytes);
    }
    ~AllocationLimitScope() { QImageReader::setAllocationLimit(m_previous); }
    AllocationLimitScope(const AllocationLimitScope&) = delete;
    AllocationLimitScope& operator=(const AllocationLimitScope&) = delete;

private:
    int m_previous;
};

}  // namespace

ImageBitmap LoadImageBitmap(const QString& path, const QSize& fitInto) {
    if (path.isEmpty()) return {};
    const AllocationLimitScope limit(kImageAllocationLimitMiB);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead()) return {};
    const QSize declared = reader.size();
    if (declared.isValid() && fitInto.isValid() && !fitInto.isEmpty() &&
        (declared.width() > fitInto.width() || declared.height() > fitInto.height()) &&
        reader.supportsOption(QImageIOHandler::ScaledSize)) {
        // A picture of 4000 by 1000 for an area of 200 by 200 is decoded at 200 by 50. One of 4000
        // by 1 would come out 0 high, so each side is kept at 1 or more.
        reader.setScaledSize(declared.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    const QImage decoded = reader.read();
    if (decoded.isNull()) return {};

    ImageBitmap bitmap;
    // The declared size is kept even after a reduced decode, because the pane places the picture
    // by it.
    bitmap.pictureSize = declared.isValid() ? declared : decoded.size();
    bitmap.image = QImage(decoded.size(), QImage::Format_RGB32);
    bitmap.image.fill(QApplication::palette().color(QPalette::Base));
    QPainter painter(&bitmap.image);
    painter.drawImage(0, 0, decoded);
    return bitmap;
}
