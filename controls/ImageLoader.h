// A picture file decoded for showing in a window: the format read from the
// file's content (not its name), the decoder's memory bounded, a picture larger
// than the place it goes to decoded at that size where its format allows, and
// transparent parts in the desktop's window colour.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The most memory a picture may take while it is decoded.
inline constexpr int kImageAllocationLimitMiB = 64;

struct ImageBitmap {
    QImage image;       // opaque; possibly smaller than the picture
    QSize pictureSize;  // the picture's own size in pixels
    bool isNull() const { return image.isNull(); }
};

// The decoded picture, or a null one for a file that is missing, is no
// picture, is damaged or would take more memory than the limit. `fitInto`,
// when valid, is the area the picture is shown in.
ImageBitmap LoadImageBitmap(const QString& path, const QSize& fitInto = QSize());
