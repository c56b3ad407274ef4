// The open dialog for a picture: the program's own file dialog with a preview
// beside the file list that shows the selected file's picture, shrunk to fit
// when it is larger than the pane. The file area is twice the usual height:
// the list keeps its left half, the preview takes the right half.
#pragma once

#include "controls/ImageLoader.h"
#include "controls/SingleFileSel.h"

#include <QFrame>
#include <QString>

class CImagePreview : public QFrame {
    Q_OBJECT
public:
    explicit CImagePreview(QWidget* parent = nullptr);

    // A picture replaces the one shown and is painted at once; a null one
    // changes nothing.
    void SetBitmap(const ImageBitmap& bitmap);
    // Shows no picture.
    void Clear();
    const ImageBitmap& Bitmap() const { return m_bitmap; }
    // Where the picture is drawn, in the pane's coordinates.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ImageBitmap m_bitmap;
};

// The single-file dialog with its path check; its patterns match without
// regard to case ("*.jpg" lists "PHOTO.JPG").
class CImageFileSel : public CSingleFileSel {
    Q_OBJECT
public:
    static constexpr int kPreviewGap = 4;

    // As the single-file dialog; `fileName`, when given, is the file selected
    // and shown at the start (with its folder, when absolute).
    CImageFileSel(bool bOpenFileDialog, const char* defaultExtension, const char* fileName, const char* filter,
                  QWidget* parent = nullptr);

    CImagePreview* Preview() const { return m_pPreview; }
    // Whether the picture of the file selected last is still being decoded (off
    // the GUI thread; the pane keeps the picture before it meanwhile).
    bool IsPreviewLoading() const { return m_loader.IsLoading(); }
    CImageLoadQueue* PreviewLoader() { return &m_loader; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDone();
    void OnFileNameChange(const QString& path);

    void OnPictureLoaded(const ImageBitmap& bitmap);

    CImagePreview* m_pPreview = nullptr;
    CImageLoadQueue m_loader;
    bool m_bInitDone = false;
};
