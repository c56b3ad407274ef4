/*
 * Works out the preview rectangle in plain numbers, with right and bottom one past the last pixel.
 */
#include "controls/PreviewPlacement.h"

#include <algorithm>

PreviewRect PlacePreviewPicture(int cx, int cy, int width, int height) {
    if (cx <= 0 || cy <= 0 || width <= 0 || height <= 0) return {};
    if (cx <= width && cy <= height) {
        const int left = width / 2 - cx / 2;
        const int top = height / 2 - cy / 2;
        return {left, top, left + cx, top + cy};
    }
    // The smaller ratio keeps both sides inside: 400 by 100 in a pane of 200 by 200 gives 0.5,
    // half sizes 100 and 25, and the rectangle 0, 75, 200, 125.
    const double scale = std::min(static_cast<double>(width) / cx, static_cast<double>(height) / cy);
    const double halfWidth = cx * scale * 0.5;
    const double halfHeight = cy * scale * 0.5;
    const int centreX = width / 2;
    const int centreY = height / 2;
    // Conversion to int cuts toward zero.
    return {static_cast<int>(centreX - halfWidth), static_cast<int>(centreY - halfHeight),
            static_cast<int>(centreX + halfWidth), static_cast<int>(centreY + halfHeight)};
}
