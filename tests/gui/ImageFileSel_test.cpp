// Pictures for the preview: what decodes and what does not, the picture
// chooser's preview beside its list, and the label that shortens a path.
#include "tests/gui/GuiTestSupport.h"

#include "controls/EllipsisLabel.h"
#include "controls/ImageFileSel.h"
#include "controls/ImageLoader.h"

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QListView>
#include <QPainter>
#include <QSplitter>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

// Creates pictures of known size, colour and format, along with files that do not decode, and
// passes them through the loader, the chooser and its preview; the name filter and the shortening
// label have tests of their own. One PNG is assembled chunk by chunk, so that its declared size
// can disagree with its data. The chooser decodes on the thread pool and receives results through
// the event loop, so its tests announce a choice by signal, wait, and then look at the pane.
void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts only the data, while the checksum covers type and data but not the length. For
// the empty IEND chunk that means a length of 0 and a checksum over its four letters.
void AppendChunk(std::string& out, const char* type, const std::string& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    AppendBigEndian(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                          static_cast<uInt>(body.size()))));
}

// A well-formed PNG that declares its size and holds one row of image data.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    AppendBigEndian(header, width);
    AppendBigEndian(header, height);
    // The explicit length keeps the zero bytes; built from a plain C string, the text would end
    // after two bytes.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
    AppendChunk(png, "IHDR", header);
    // One row is a filter byte and 16 pixels of four bytes, 65 bytes in all. That is the whole
    // image for a declared 16 by 1, and far too little for a larger size.
    const std::string row(1 + 4 * 16, '\0');
    // compressBound gives the most that packing can need. compress then sets `size` to what it
    // used, and the buffer is cut to that before it goes into the chunk.
    uLongf size = compressBound(static_cast<uLong>(row.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    packed.resize(size);
    AppendChunk(png, "IDAT", packed);
    AppendChunk(png, "IEND", "");
    return png;
}

class ImageFileSelTest : public ReaderTest {
protected:
    // `format` decides the encoding whatever the name says, which is how a PNG comes to be called
    // c.gif. The path is returned even when saving failed; the failed expectation reports that.
    std::string SavePicture(const char* name, const QImage& image, const char* format) {
        const std::string path = m_files.File(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }

    static QImage Solid(int width, int height, const QColor& colour) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }
};

TEST_F(ImageFileSelTest, PicturesDecodeByTheirContentWithinTheMemoryLimit) {
    const QColor window = QApplication::palette().color(QPalette::Base);
    QImage holed = Solid(20, 10, Qt::blue);
    // Clears the left half of row 5 only, so (2, 5) lies in the hole and (15, 5) in the blue part,
    // the two points examined at the end.
    for (int x = 0; x < 10; ++x) holed.setPixelColor(x, 5, Qt::transparent);
    struct Case {
        const char* name;
        std::string path;
        bool decodes;
        QSize pictureSize;
    };
    // The two hand-made PNGs differ only in declared size. As f16.png loads, the refusal of f.png
    // is not due to how the chunks are built: 50,000 * 50,000 pixels of four bytes would take
    // 10,000,000,000 bytes.
    const Case cases[] = {
        {"png", SavePicture("a.png", Solid(30, 20, Qt::red), "PNG"), true, {30, 20}},
        {"a .dib is a BMP", SavePicture("b.dib", Solid(7, 5, Qt::green), "BMP"), true, {7, 5}},
        {"named for another format", SavePicture("c.gif", Solid(4, 4, Qt::red), "PNG"), true, {4, 4}},
        {"a text file named .png", m_files.Write("d.png", "not a picture at all"), false, {}},
        {"an empty file", m_files.Write("e.jpg", ""), false, {}},
        {"the same PNG at the size its data has", m_files.Write("f16.png", PngDeclaring(16, 1)), true, {16, 1}},
        {"a PNG declaring 50,000 by 50,000", m_files.Write("f.png", PngDeclaring(50000, 50000)), false, {}},
        {"a missing file", m_files.File("missing.png"), false, {}},
        {"transparent parts", SavePicture("g.png", holed, "PNG"), true, {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageBitmap bitmap = LoadImageBitmap(QString::fromStdString(c.path));
        EXPECT_EQ(!bitmap.isNull(), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(bitmap.pictureSize, c.pictureSize);
        // The result is opaque even for the picture with a hole, since transparent parts have been
        // merged with the background by then.
        EXPECT_FALSE(bitmap.image.hasAlphaChannel());
    }
    // Where the picture is transparent the window colour shows.
    const ImageBitmap bitmap = LoadImageBitmap(QString::fromStdString(m_files.File("g.png")));
    EXPECT_EQ(bitmap.image.pixelColor(2, 5), window);
    EXPECT_EQ(bitmap.image.pixelColor(15, 5), QColor(Qt::blue));
    // The limit is the reader's only for the one read.
    EXPECT_NE(QImageReader::allocationLimit(), kImageAllocationLimitMiB);
}

TEST_F(ImageFileSelTest, ALargeJpegIsDecodedAtTheSizeItIsShown) {
    const std::string path = SavePicture("big.jpg", Solid(2000, 1000, Qt::darkGreen), "JPEG");
    const ImageBitmap bitmap = LoadImageBitmap(QString::fromStdString(path), QSize(200, 150));
    ASSERT_FALSE(bitmap.isNull());
    EXPECT_EQ(bitmap.pictureSize, QSize(2000, 1000));
    // A picture of two to one fits into 200 by 150 at 200 by 100. pictureSize still gives the
    // file's own dimensions, so the two must not be confused.
    EXPECT_LE(bitmap.image.width(), 200);
    EXPECT_LE(bitmap.image.height(), 150);
}

TEST_F(ImageFileSelTest, ThePreviewShowsTheSelectedPictureBesideTheList) {
    const std::string red = SavePicture("red.png", Solid(40, 30, Qt::red), "PNG");
    const std::string wide = SavePicture("wide.PNG", Solid(3000, 100, Qt::blue), "PNG");
    // Passes the name filter but does not decode, which is the case that has to clear the pane.
    const std::string text = m_files.Write("notes.png", "no picture");
    std::filesystem::create_directories(m_files.File("folder"));
    // Descriptions and patterns alternate between bars, a semicolon separates patterns within one
    // entry, and a double bar ends the list.
    const char filter[] = "Supported Files|*.jpg;*.png|Png Files(*.png)|*.png||";
    CImageFileSel dialog(true, nullptr, red.c_str(), filter, nullptr);
    dialog.show();
    CImagePreview* preview = dialog.Preview();
    // The file selected at the start is shown as soon as it is decoded.
    ASSERT_TRUE(WaitUntil([&] { return !preview->Bitmap().isNull(); }, 5000));
    EXPECT_EQ(preview->Bitmap().pictureSize, QSize(40, 30));

    // The list keeps the left half of the file area, the preview the right half.
    auto* splitter = qobject_cast<QSplitter*>(preview->parentWidget());
    ASSERT_NE(splitter, nullptr);
    const QList<int> sizes = splitter->sizes();
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    // The tolerance allows for an odd total and for rounding when the splitter shares out the
    // width.
    EXPECT_NEAR(sizes.back(), total / 2, 2);
    EXPECT_EQ(splitter->handleWidth(), CImageFileSel::kPreviewGap);
    // Both positions are mapped to the dialog because the two widgets have different parents, and
    // their own x values could not be compared.
    EXPECT_GT(preview->mapTo(&dialog, QPoint(0, 0)).x(),
              dialog.findChild<QListView*>("listView")->mapTo(&dialog, QPoint(0, 0)).x());

    // A smaller picture at its own size, centred.
    const QRect shown = preview->PictureRect();
    EXPECT_EQ(shown.size(), QSize(40, 30));
    EXPECT_NEAR(shown.center().x(), preview->contentsRect().center().x(), 1);
    const QImage painted = preview->grab().toImage();
    EXPECT_EQ(painted.pixelColor(shown.center()), QColor(Qt::red));
    // A point near the corner shows the background, so the small picture was not stretched over
    // the pane.
    EXPECT_EQ(painted.pixelColor(preview->contentsRect().topLeft() + QPoint(2, 2)),
              preview->palette().color(QPalette::Button));

    struct Step {
        const char* name;
        std::string select;
        bool pictureShown;
        QSize pictureSize;
    };
    // Steps build on one another: choosing the folder is expected to keep the wide picture that
    // the step before it loaded.
    const Step steps[] = {
        // Upper case matches too.
        {"a wide picture shrinks to the pane's width", wide, true, {3000, 100}},
        {"a folder leaves the picture", m_files.File("folder"), true, {3000, 100}},
        {"a file that is no picture clears it", text, false, {}},
        {"the next picture shows again", red, true, {40, 30}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dialog.selectFile(QString::fromStdString(step.select));
        // Emitted by hand, so that the step does not depend on whether selectFile raises the
        // signal itself.
        emit dialog.currentChanged(QString::fromStdString(step.select));
        // Waits for loading to end and not for a bitmap, because the pane may rightly end up empty
        // or still hold the previous picture.
        ASSERT_TRUE(WaitUntil([&] { return !dialog.IsPreviewLoading(); }, 5000));
        EXPECT_EQ(!preview->Bitmap().isNull(), step.pictureShown);
        if (step.pictureShown) {
            EXPECT_EQ(preview->Bitmap().pictureSize, step.pictureSize);
        }
        if (step.select == wide) {
            EXPECT_NEAR(preview->PictureRect().width(), preview->contentsRect().width(), 1);
            // The height shrinks in proportion: in a pane 300 wide, 3000 by 100 would become 300
            // by 10.
            EXPECT_LT(preview->PictureRect().height(), 100);
        }
    }
}

// A picture is decoded off the GUI thread, and the newest choice wins: the
// picture chosen before it never reaches the pane, however late it comes.
TEST_F(ImageFileSelTest, PicturesDecodeOffTheGuiThreadAndTheNewestChoiceWins) {
    // The big picture has 5000 times as many pixels as the small one, so when it is chosen first,
    // the later choice can finish before it.
    const std::string big = SavePicture("big.png", Solid(3000, 2000, Qt::blue), "PNG");
    const std::string small = SavePicture("small.png", Solid(40, 30, Qt::red), "PNG");
    const std::string text = m_files.Write("notes.png", "no picture");
    CImageFileSel dialog(true, nullptr, nullptr, "Png Files(*.png)|*.png||", nullptr);
    dialog.setDirectory(QString::fromStdString(m_files.path().string()));
    dialog.show();
    CImagePreview* preview = dialog.Preview();

    struct Case {
        const char* name;
        std::vector<std::string> chosen;  // one after the other, without a pause
        QSize shownSize;                  // empty: no picture
    };
    const Case cases[] = {
        {"large, then small", {big, small}, {40, 30}},
        {"small, then large", {small, big}, {3000, 2000}},
        {"large, then no picture", {big, text}, {}},
        {"no picture, then large, then small", {text, big, small}, {40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's picture; otherwise the check for an empty pane inside the
        // loop would fail.
        preview->Clear();
        std::vector<QSize> arrived;
        // Records each result the loader hands over, so a superseded one shows up even if the pane
        // ignored it.
        QMetaObject::Connection watch =
            QObject::connect(dialog.PreviewLoader(), &CImageLoadQueue::Loaded,
                    [&](const QString&, const ImageBitmap& bitmap) { arrived.push_back(bitmap.pictureSize); });
        for (const std::string& path : c.chosen) {
            emit dialog.currentChanged(QString::fromStdString(path));
            // Back at once, before any decoding could have been handed over.
            EXPECT_TRUE(dialog.IsPreviewLoading());
            EXPECT_TRUE(preview->Bitmap().isNull());
        }
        // Every decoding ends, and what it handed over has been handled.
        QThreadPool::globalInstance()->waitForDone();
        // waitForDone ends only the work in the pool. Results reach this thread as events, so the
        // loop has to run afterwards before anything is checked.
        HandleEventsFor(50);
        QObject::disconnect(watch);
        EXPECT_FALSE(dialog.IsPreviewLoading());
        // Exactly one result per case, however many files were chosen. When the last choice is no
        // picture, that one result still arrives and carries a default QSize.
        EXPECT_EQ(arrived, std::vector<QSize>{c.shownSize});
        EXPECT_EQ(preview->Bitmap().pictureSize, c.shownSize);
    }
}

TEST_F(ImageFileSelTest, TheFilterMatchesUpperCaseNames) {
    SavePicture("PHOTO.JPG", Solid(4, 4, Qt::red), "JPEG");
    m_files.Write("other.txt", "text");
    CImageFileSel dialog(true, nullptr, nullptr, "Jpeg Files(*.jpg)|*.jpg||", nullptr);
    dialog.setDirectory(QString::fromStdString(m_files.path().string()));
    dialog.show();
    auto* list = dialog.findChild<QListView*>("listView");
    ASSERT_NE(list, nullptr);
    // Reads the rows anew on each call, because the file dialog's model fills its list in the
    // background.
    const auto names = [&] {
        QStringList shown;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            shown << list->model()->index(row, 0, list->rootIndex()).data().toString();
        }
        return shown;
    };
    EXPECT_TRUE(WaitUntil([&] { return names().contains("PHOTO.JPG"); }, 5000)) << names().join(',').toStdString();
    // Checked only after the JPEG has appeared: a list still empty would pass this without proving
    // anything.
    EXPECT_FALSE(names().contains("other.txt"));
}

TEST_F(ImageFileSelTest, TheLabelShortensAPathKeepingTheFileNameAndRepaintsOnEveryText) {
    QWidget dialog;
    QFont font = dialog.font();
    // Three points above the default, so a label that measured its text in the default font would
    // choose one too wide for the font it draws in.
    font.setPointSize(font.pointSize() + 3);
    dialog.setFont(font);
    auto* layout = new QVBoxLayout(&dialog);
    auto* path = new CEllipsisLabel(Qt::AlignLeft | Qt::AlignVCenter, true);
    auto* end = new CEllipsisLabel(Qt::AlignLeft | Qt::AlignVCenter, false);
    layout->addWidget(path);
    layout->addWidget(end);
    // The widths are fixed and too narrow for the long path, which forces both labels to shorten
    // it.
    path->setFixedWidth(260);
    end->setFixedWidth(180);
    dialog.show();
    const QString longPath = "/home/reader/books/some/deeply/nested/folder/chapter-one.txt";
    path->setText(longPath);
    end->setText(longPath);
    // The path label cuts from the middle and keeps the whole file name; the other label keeps the
    // beginning and ends in the ellipsis.
    EXPECT_TRUE(path->ShownText().endsWith("…/chapter-one.txt")) << path->ShownText().toStdString();
    EXPECT_TRUE(path->ShownText().startsWith("/home")) << path->ShownText().toStdString();
    EXPECT_TRUE(end->ShownText().startsWith("/home/reader")) << end->ShownText().toStdString();
    EXPECT_TRUE(end->ShownText().endsWith("…"));
    // Drawn in the dialog's font: it fits the label only in that font.
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(path->ShownText()), path->contentsRect().width());

    // Comparing grabbed images shows that a new text changes what is drawn, not merely what
    // ShownText returns.
    const QImage before = path->grab().toImage();
    path->setText("a.txt");
    EXPECT_NE(path->grab().toImage(), before);
    path->setText("");
    const QImage empty = path->grab().toImage();
    // With no text the centre must have the plain background colour, so nothing of "a.txt" is left
    // behind.
    EXPECT_EQ(empty.pixelColor(empty.width() / 2, empty.height() / 2), path->palette().color(QPalette::Button));
}

}  // namespace
