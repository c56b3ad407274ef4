// The open dialog for a picture: the program's own file dialog with a preview
// beside the file list that shows the selected file's picture, shrunk to fit
// when it is larger than the pane. The file area is twice the usual height:
// the list keeps its left half, the preview takes the right half.
#pragma once

#include "controls/ImageLoader.h"

#include <QFileDialog>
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

class CImageFileSel : public QFileDialog {
    Q_OBJECT
public:
    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;
    static constexpr int kPreviewGap = 4;

    // `filter` in the program's form: name|patterns|name|patterns||, patterns
    // separated by ';' and matched without regard to case. `fileName`, when
    // given, is the file selected at the start (with its folder, when absolute).
    CImageFileSel(bool bOpenFileDialog, const char* defaultExtension, const char* fileName, const char* filter,
                  QWidget* parent = nullptr);

    // kIdOk when a file was chosen, else kIdCancel.
    int DoModal();
    QString GetPathName() const { return m_strPathName; }

    CImagePreview* Preview() const { return m_pPreview; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnInitDone();
    void OnFileNameChange(const QString& path);

    CImagePreview* m_pPreview = nullptr;
    QString m_strPathName;
    bool m_bInitDone = false;
};
