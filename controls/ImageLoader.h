// A picture file decoded for showing in a window: the format read from the
// file's content (not its name), the decoder's memory bounded, a picture larger
// than the place it goes to decoded at that size where its format allows, and
// transparent parts in the desktop's window colour.
#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

// The most memory a picture may take while it is decoded.
inline constexpr int kImageAllocationLimitMiB = 64;

struct ImageBitmap {
    QImage image;       // opaque; possibly smaller than the picture
    QSize pictureSize;  // the picture's own size in pixels
    bool isNull() const { return image.isNull(); }
};

// The decoded picture, or a null one for a file that is missing, is no
// picture, is damaged or would take more memory than the limit. `fitInto`,
// when valid, is the area the picture is shown in; `window`, when valid, the
// colour for transparent parts (else the desktop's window colour, which only
// the GUI thread may ask for).
ImageBitmap LoadImageBitmap(const QString& path, const QSize& fitInto = QSize(), const QColor& window = QColor());

// Decodes pictures off the GUI thread for one window: each Load() replaces the
// request before it, and only the newest request's picture is handed over, on
// the GUI thread. A request outdated before its decoding begins is not decoded;
// one outdated meanwhile, or whose window closed, ends unseen.
class CImageLoadQueue : public QObject {
    Q_OBJECT
public:
    explicit CImageLoadQueue(QObject* parent = nullptr);

    void Load(const QString& path, const QSize& fitInto = QSize());
    // Whether the picture asked for last has not come yet.
    bool IsLoading() const { return m_bLoading; }

signals:
    // The newest request's picture; a null one when the file is none.
    void Loaded(const QString& path, const ImageBitmap& bitmap);

private:
    // The number of the newest request, read by the decoding threads.
    std::shared_ptr<std::atomic<std::uint64_t>> m_latest;
    bool m_bLoading = false;
};
