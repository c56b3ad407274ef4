// Where the picture preview draws a picture: one that fits is shown at its own
// size, centred; a larger one is shrunk to the pane keeping its proportions,
// centred too. A picture is never enlarged.
#pragma once

struct PreviewRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const PreviewRect&) const = default;
};

// The destination of a picture of cx by cy pixels in a pane of width by height
// pixels (halves rounded toward zero, as the pane has always placed them). An
// empty rectangle for a picture or pane without area.
PreviewRect PlacePreviewPicture(int cx, int cy, int width, int height);
