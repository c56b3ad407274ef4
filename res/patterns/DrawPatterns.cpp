// Draws the built-in background patterns of the text display, bkimg01.gif to
// bkimg13.jpg: small pictures that tile without a seam (every texture is made
// of noise that repeats with the tile). Run it when a pattern is to change:
//
//   cmake --build build --target draw_patterns && build/draw_patterns res
//
// and check the pictures in. GIF patterns get a palette of shades between two
// colours, written by the small LZW encoder below (Qt writes no GIF).
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Side of the square tile in pixels, and the period of every texture. The fixed steps of 4 pixels
// in Linen and 16 in Dots fit because they divide 128.
constexpr int kTile = 128;
constexpr double kPi = 3.14159265358979323846;

// Value noise on a lattice of `cells` per tile side, wrapped so that it repeats
// every tile; smooth between lattice points.
class TileNoise {
public:
    // Fills the lattice row by row with values from 0 up to 1. The seed fixes the sequence, so
    // running the same build again gives the same texture.
    TileNoise(int cells, unsigned seed) : m_cells(cells), m_values(cells * cells) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (double& v : m_values) v = unit(random);
    }
    // Finds the lattice square around the point and blends its four corners, first along x on both
    // rows, then along y. With 4 cells, x = 40 gives fx = 1.25, so columns 1 and 2 are blended
    // with a weight of Smooth(0.25) = 0.156.
    double At(double x, double y) const {
        const double fx = x / kTile * m_cells;
        const double fy = y / kTile * m_cells;
        const int x0 = static_cast<int>(std::floor(fx));
        const int y0 = static_cast<int>(std::floor(fy));
        const double tx = Smooth(fx - x0);
        const double ty = Smooth(fy - y0);
        const double a = Lattice(x0, y0), b = Lattice(x0 + 1, y0);
        const double c = Lattice(x0, y0 + 1), d = Lattice(x0 + 1, y0 + 1);
        return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
    }

private:
    // Runs from 0 to 1 with a slope of zero at both ends, so no crease shows along the lattice
    // lines.
    static double Smooth(double t) { return t * t * (3 - 2 * t); }
    // Wraps indices in both directions, which is what hides the seam: with 4 cells, column 4 is
    // column 0 again. The added m_cells handles negatives, since % keeps their sign: -1 becomes 3.
    double Lattice(int x, int y) const {
        x = ((x % m_cells) + m_cells) % m_cells;
        y = ((y % m_cells) + m_cells) % m_cells;
        return m_values[y * m_cells + x];
    }
    int m_cells;
    std::vector<double> m_values;
};

// Several octaves of noise, 0..1.
double Fractal(const std::vector<TileNoise>& octaves, double x, double y) {
    // Each octave weighs half as much as the one before. Four octaves add up to 1.875, and
    // dividing by that total keeps the result in range. At least one octave is needed, or this
    // divides zero by zero.
    double sum = 0, weight = 1, total = 0;
    for (const TileNoise& octave : octaves) {
        sum += octave.At(x, y) * weight;
        total += weight;
        weight *= 0.5;
    }
    return sum / total;
}

// The lattice doubles with each octave: the defaults give 4, 8, 16 and 32 cells. Each octave gets
// its own seed, so their values are not copies of one sequence.
std::vector<TileNoise> Octaves(unsigned seed, int first = 4, int count = 4) {
    std::vector<TileNoise> octaves;
    for (int i = 0; i < count; ++i) octaves.emplace_back(first << i, seed + i);
    return octaves;
}

// Pebbles between points scattered over the tile (wrapping): the distance from
// a pixel to the border between its nearest and second-nearest point, 0 in the
// crevices of leather, about 1 in the middle of a pebble.
class TileCells {
public:
    TileCells(int count, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, kTile);
        for (int i = 0; i < count; ++i) m_points.push_back({unit(random), unit(random)});
        // Typical spacing of the points, the side of the square each would have to itself: 140
        // points give 128 / 11.83, about 10.8 pixels.
        m_scale = kTile / std::sqrt(static_cast<double>(count));
    }
    double At(double x, double y) const {
        double first = 1e9, second = 1e9;
        for (const auto& [px, py] : m_points) {
            // Each point is also tried in the eight neighbouring tiles, so pebbles continue across
            // the edges. For a pixel at x = 1, a point at x = 126 is 3 pixels away through its
            // copy at -2.
            for (int ox = -1; ox <= 1; ++ox) {
                for (int oy = -1; oy <= 1; ++oy) {
                    const double dx = x - (px + ox * kTile), dy = y - (py + oy * kTile);
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (d < first) {
                        // The former nearest distance moves to second place before it is replaced;
                        // otherwise the gap between the two would be wrong.
                        second = first;
                        first = d;
                    } else if (d < second) {
                        second = d;
                    }
                }
            }
        }
        // On a border both distances are equal and the result is 0. With 140 points, distances of
        // 3 and 5 give 2 / 5.4, about 0.37; larger gaps are capped at 1.
        return std::min(1.0, (second - first) / (m_scale * 0.5));
    }

private:
    std::vector<std::pair<double, double>> m_points;
    double m_scale;
};

// Blends each primary linearly; 0 gives a and 1 gives b. Values of t outside that range are
// clamped, so the colour stays between the two.
QColor Mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A pattern: a shade 0..1 for each pixel, drawn between a dark and a light colour.
struct Pattern {
    // The extension also selects the format written by main.
    const char* file;
    QColor dark;
    QColor light;
    // Called with pixel positions from 0 to 127. Results may leave 0..1, because both Draw and
    // WriteGif clamp them.
    std::function<double(double x, double y)> shade;
};

// Paper: a little cloudiness and fine fibres.
std::function<double(double, double)> Paper(unsigned seed, double fibres) {
    // The noise must outlive this call. The lambda captures the shared pointer by value, so copies
    // of the std::function share one lattice instead of duplicating it; the other textures do the
    // same.
    auto clouds = std::make_shared<std::vector<TileNoise>>(Octaves(seed, 4, 3));
    auto grain = std::make_shared<TileNoise>(64, seed + 50);
    return [=](double x, double y) {
        // Both noises are centred on zero, so the mean stays near 0.55. With fibres at 0.25 the
        // shade runs from 0.25 to 0.85.
        return 0.55 + 0.35 * (Fractal(*clouds, x, y) - 0.5) + fibres * (grain->At(x, y) - 0.5);
    };
}

std::function<double(double, double)> Leather(unsigned seed) {
    auto cells = std::make_shared<TileCells>(140, seed);
    auto clouds = std::make_shared<std::vector<TileNoise>>(Octaves(seed + 10, 4, 3));
    return [=](double x, double y) {
        // The root lifts small values, 0.25 to 0.5 for instance, which narrows the dark crevices
        // and flattens the pebbles.
        const double pebble = std::sqrt(cells->At(x, y));
        return 0.2 + 0.6 * pebble + 0.25 * (Fractal(*clouds, x, y) - 0.5);
    };
}

// Rings that run across the tile a whole number of times, bent by noise.
std::function<double(double, double)> Wood(unsigned seed) {
    auto bend = std::make_shared<std::vector<TileNoise>>(Octaves(seed, 2, 3));
    auto grain = std::make_shared<TileNoise>(32, seed + 20);
    return [=](double x, double y) {
        // The phase makes exactly six turns over the tile's height, so the sine meets itself at
        // the edge. A fractional count would show a seam; the bend may be any strength because its
        // noise wraps.
        const double phase = 2 * kPi * (6 * y / kTile + 1.5 * Fractal(*bend, x, y));
        const double rings = 0.5 + 0.5 * std::sin(phase);
        // Cubing narrows the light bands, as a middle value of 0.5 falls to 0.125.
        return 0.25 + 0.5 * std::pow(rings, 3) + 0.25 * grain->At(x, y);
    };
}

std::function<double(double, double)> Linen(unsigned seed) {
    auto slub = std::make_shared<TileNoise>(16, seed);
    return [=](double x, double y) {
        // One thread every 4 pixels: x = 0, 1, 2, 3 give 1, 0.5, 0, 0.5. The weft does the same
        // along y.
        const double warp = 0.5 + 0.5 * std::cos(2 * kPi * x / 4);
        const double weft = 0.5 + 0.5 * std::cos(2 * kPi * y / 4);
        return 0.45 + 0.2 * (warp + weft) / 2 + 0.25 * (slub->At(x, y) - 0.5) + 0.2;
    };
}

std::function<double(double, double)> Dots(unsigned seed) {
    auto clouds = std::make_shared<std::vector<TileNoise>>(Octaves(seed, 4, 2));
    return [=](double x, double y) {
        // Offsets from the centre of a 16-pixel square, from -8 to 7, which makes 8 by 8 dots on
        // the tile.
        const double dx = std::fmod(x, 16) - 8, dy = std::fmod(y, 16) - 8;
        // The limit on the squared distance takes in (2, 0) with 4 but not (2, 1) with 5, so a dot
        // has 13 pixels.
        const double dot = dx * dx + dy * dy < 4.5 ? 0.35 : 0.0;
        return 0.8 - dot + 0.2 * (Fractal(*clouds, x, y) - 0.5);
    };
}

std::function<double(double, double)> Autumn(unsigned seed) {
    auto blotches = std::make_shared<std::vector<TileNoise>>(Octaves(seed, 3, 4));
    return [=](double x, double y) {
        const double v = Fractal(*blotches, x, y);
        // Compresses the noise slightly around 0.3, which stays where it is: 0 becomes 0.03 and 1
        // becomes 0.93.
        return 0.3 + 0.9 * (v - 0.3);
    };
}

// With levels at 0 the shade stays continuous. Otherwise it is rounded to that many even steps,
// and at least 2 are needed: with 5 levels, 0.6 becomes 0.5.
QImage Draw(const Pattern& pattern, int levels) {
    QImage image(kTile, kTile, QImage::Format_RGB32);
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            double t = std::clamp(pattern.shade(x, y), 0.0, 1.0);
            if (levels > 0) t = std::round(t * (levels - 1)) / (levels - 1);
            image.setPixelColor(x, y, Mix(pattern.dark, pattern.light, t));
        }
    }
    return image;
}

// --- GIF writing -----------------------------------------------------------

class BitWriter {
public:
    // Packs codes with the lowest bit first, as GIF requires. Code 256 in 9 bits gives a byte of 0
    // and leaves a single 1, which becomes the lowest bit of the next byte. Fewer than 8 bits
    // remain between calls, so a 12-bit code fits the buffer easily. The code must not have bits
    // beyond the given width.
    void Put(std::uint32_t code, int bits) {
        m_buffer |= code << m_count;
        m_count += bits;
        while (m_count >= 8) {
            m_bytes.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
            m_buffer >>= 8;
            m_count -= 8;
        }
    }
    std::vector<std::uint8_t> Finish() {
        // Bits left over go out in a last byte, padded with zeros.
        if (m_count > 0) m_bytes.push_back(static_cast<std::uint8_t>(m_buffer & 0xFF));
        return m_bytes;
    }

private:
    std::uint32_t m_buffer = 0;
    int m_count = 0;
    std::vector<std::uint8_t> m_bytes;
};

// Grows the current run while the tree knows it, then writes its code and adds the run plus the
// new pixel as a new code. Pixels 7 7 7 7 give 256, 7, 258, 7, 256, 257: clear, one pixel, a pair,
// one pixel, clear, end. The input must not be empty, since current would still be -1 at the final
// write.
std::vector<std::uint8_t> LzwEncode(const std::vector<std::uint8_t>& pixels) {
    constexpr int kMinCodeSize = 8;
    constexpr std::uint32_t kClear = 1u << kMinCodeSize;
    // tree[code][value] is the code of that run extended by one pixel. Zero can mean "none",
    // because new codes start at 258.
    std::vector<std::array<std::uint16_t, 256>> tree(4096);
    auto reset = [&] {
        for (auto& node : tree) node.fill(0);
    };
    reset();
    BitWriter out;
    int codeSize = kMinCodeSize + 1;
    std::uint32_t maxCode = kClear + 1;
    out.Put(kClear, codeSize);
    int current = -1;
    for (const std::uint8_t value : pixels) {
        if (current < 0) {
            current = value;
        } else if (tree[current][value] != 0) {
            current = tree[current][value];
        } else {
            out.Put(static_cast<std::uint32_t>(current), codeSize);
            tree[current][value] = static_cast<std::uint16_t>(++maxCode);
            // The width grows after the code before it was written, when the newest entry no
            // longer fits: entry 512 moves from 9 to 10 bits. The decoder follows the same
            // schedule, so moving this step would garble the rest.
            if (maxCode >= (1u << codeSize)) ++codeSize;
            // GIF codes have at most 12 bits. The clear code tells the decoder to start over too,
            // so it must be written at the old width before the state is reset.
            if (maxCode == 4095) {
                out.Put(kClear, codeSize);
                reset();
                codeSize = kMinCodeSize + 1;
                maxCode = kClear + 1;
            }
            // The pixel that broke the run starts the next one.
            current = value;
        }
    }
    // The last run is still pending when the pixels end.
    out.Put(static_cast<std::uint32_t>(current), codeSize);
    out.Put(kClear, codeSize);
    // The clear code before it puts the width back to 9 bits.
    out.Put(kClear + 1, kMinCodeSize + 1);
    return out.Finish();
}

bool WriteGif(const QString& path, const Pattern& pattern, int levels) {
    std::vector<QColor> palette;
    // The first entries run evenly from dark to light, and the rest repeat the light colour to
    // fill the table of 256. With 64 levels, entry 63 is the light colour itself. The count must
    // lie between 2 and 256.
    for (int i = 0; i < 256; ++i) palette.push_back(Mix(pattern.dark, pattern.light, i < levels ? i / double(levels - 1) : 1));
    std::vector<std::uint8_t> indices(kTile * kTile);
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            const double t = std::clamp(pattern.shade(x, y), 0.0, 1.0);
            // Rounds to the nearest palette entry: with 64 levels, 0.5 gives 31.5 and so entry 32.
            indices[y * kTile + x] = static_cast<std::uint8_t>(std::lround(t * (levels - 1)));
        }
    }
    std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores its numbers with the low byte first: 128 becomes 0x80, 0x00.
    auto put16 = [&](int v) {
        file.push_back(static_cast<std::uint8_t>(v & 0xFF));
        file.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    put16(kTile);
    put16(kTile);
    file.push_back(0xF7);  // a global table of 256 colours, 8 bits a primary
    file.push_back(0);
    file.push_back(0);
    for (const QColor& c : palette) {
        file.push_back(static_cast<std::uint8_t>(c.red()));
        file.push_back(static_cast<std::uint8_t>(c.green()));
        file.push_back(static_cast<std::uint8_t>(c.blue()));
    }
    // Starts the image block: its offset, its size, and a flag byte of zero for no local colour
    // table and no interlacing.
    file.push_back(0x2C);
    put16(0);
    put16(0);
    put16(kTile);
    put16(kTile);
    file.push_back(0);
    file.push_back(8);  // the LZW minimum code size
    const std::vector<std::uint8_t> data = LzwEncode(indices);
    // The length of a block is a single byte, so the data is cut into pieces of at most 255 bytes:
    // 600 bytes become 255, 255 and 90.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        file.push_back(static_cast<std::uint8_t>(length));
        file.insert(file.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + length));
    }
    // An empty block ends the image data, and the next byte ends the file.
    file.push_back(0);
    file.push_back(0x3B);

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<qint64>(file.size()));
    out.close();

    // Read back, so that a fault of the encoder never reaches a picture.
    const QImage check(path);
    // A file that cannot be decoded loads as a null image, whose size fails here. This also
    // catches an incomplete write, whose result is not tested above.
    if (check.size() != QSize(kTile, kTile)) return false;
    for (int y = 0; y < kTile; ++y) {
        for (int x = 0; x < kTile; ++x) {
            if (check.pixel(x, y) != palette[indices[y * kTile + x]].rgb()) return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    // The first number given to each texture is its seed; another seed changes the grain but keeps
    // the colours.
    const std::vector<Pattern> patterns = {
        {"bkimg01.gif", QColor(0x8F, 0xB4, 0xD8), QColor(0xDC, 0xEA, 0xF7), Paper(1, 0.25)},       // blue paper
        {"bkimg02.gif", QColor(0x5E, 0x86, 0xB3), QColor(0xB9, 0xD0, 0xE8), Leather(2)},           // blue leather
        {"bkimg03.gif", QColor(0xA9, 0xC4, 0x9A), QColor(0xE6, 0xF0, 0xDC), Linen(3)},             // green linen
        {"bkimg04.jpg", QColor(0xD9, 0x8C, 0x4A), QColor(0xF6, 0xDE, 0xB8), Autumn(4)},            // autumn warmth
        {"bkimg05.gif", QColor(0x3B, 0x22, 0x12), QColor(0x8A, 0x5A, 0x34), Wood(5)},              // wood
        {"bkimg06.jpg", QColor(0xC9, 0xAE, 0x7C), QColor(0xF4, 0xE8, 0xC8), Paper(6, 0.15)},       // parchment
        {"bkimg07.jpg", QColor(0xC8, 0xC8, 0xC4), QColor(0xF4, 0xF4, 0xF1), Paper(7, 0.2)},        // light grey paper
        {"bkimg08.gif", QColor(0xD9, 0xA7, 0xB0), QColor(0xFA, 0xEC, 0xEE), Dots(8)},              // rose dots
        {"bkimg09.png", QColor(0xA8, 0xA8, 0xA4), QColor(0xDA, 0xDA, 0xD6), Paper(9, 0.25)},       // grey paper
        {"bkimg10.png", QColor(0x86, 0x86, 0x84), QColor(0xB4, 0xB4, 0xB0), Paper(10, 0.3)},       // dark grey paper
        {"bkimg11.jpg", QColor(0xE8, 0xD2, 0x7A), QColor(0xFC, 0xF3, 0xC6), Paper(11, 0.2)},       // yellow paper
        {"bkimg12.jpg", QColor(0xC9, 0xA2, 0x45), QColor(0xEC, 0xD5, 0x8E), Paper(12, 0.25)},      // dark yellow paper
        {"bkimg13.jpg", QColor(0x7A, 0x7A, 0x78), QColor(0xC4, 0xC4, 0xC0), Leather(13)},          // grey leather
    };
    constexpr int kGifLevels = 64;
    int failures = 0;
    for (const Pattern& pattern : patterns) {
        const QString name = QString::fromLatin1(pattern.file);
        const QString path = folder.filePath(name);
        bool ok = false;
        // GIF goes through the encoder above, with its shades reduced to the palette. The other
        // formats are saved by Qt from the full range of shades.
        if (name.endsWith(QStringLiteral(".gif"))) {
            ok = WriteGif(path, pattern, kGifLevels);
        } else if (name.endsWith(QStringLiteral(".png"))) {
            ok = Draw(pattern, 0).save(path, "PNG");
        } else {
            ok = Draw(pattern, 0).save(path, "JPG", 88);
        }
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        if (!ok) ++failures;
    }
    // One failed picture does not stop the others, but the exit code of 1 lets a build or script
    // notice it.
    return failures == 0 ? 0 : 1;
}
