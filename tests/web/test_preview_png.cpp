// The status page's preview pictures: the BMPs the renderers write come back pixel for pixel as
// PNG, every other kind and every damaged file is refused, larger ones are scaled down by area
// average. The PNG is decoded by Qt, a reader that is not ours.
#include <QByteArray>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "PngWriter.h"
#include "PreviewPng.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Set32(Bytes& b, std::size_t nAt, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[nAt + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A picture as top-down RGB triples.
struct SPicture {
    int nWidth = 0, nHeight = 0;
    Bytes rgb;
    const std::uint8_t* At(int x, int y) const { return rgb.data() + 3 * (std::size_t(y) * nWidth + x); }
};

// Every pixel and channel different, and noise in the low bits, so a row or channel swapped,
// an offset off by one or a padding byte read as a pixel all show.
SPicture Pattern(int nWidth, int nHeight, std::uint32_t nSeed = 1) {
    SPicture p{nWidth, nHeight, {}};
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            nSeed = nSeed * 1664525u + 1013904223u;
            p.rgb.push_back(std::uint8_t(x * 37 + (nSeed >> 28)));
            p.rgb.push_back(std::uint8_t(y * 53 + (nSeed >> 24)));
            p.rgb.push_back(std::uint8_t((x + y) * 11 + (nSeed >> 16)));
        }
    }
    return p;
}

struct SBmpLayout {
    bool bTopDown = false;
    std::uint32_t nInfoSize = 40;
    std::size_t nGap = 0; // bytes between the headers and the pixels (an unused colour table)
};

// A 24-bit BMP as the renderers write it; row padding is filled with 0xAB, never zero, so a
// reader that takes it for pixels is caught.
Bytes MakeBmp(const SPicture& p, const SBmpLayout& layout = {}) {
    const std::size_t nStride = (std::size_t(p.nWidth) * 3 + 3) / 4 * 4;
    const std::uint32_t nOff = 14 + layout.nInfoSize + std::uint32_t(layout.nGap);
    Bytes b{'B', 'M'};
    Put32(b, nOff + std::uint32_t(nStride * p.nHeight));
    Put32(b, 0);
    Put32(b, nOff);
    Put32(b, layout.nInfoSize);
    Put32(b, std::uint32_t(p.nWidth));
    Put32(b, std::uint32_t(layout.bTopDown ? -p.nHeight : p.nHeight));
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, std::uint32_t(nStride * p.nHeight));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    b.resize(nOff, 0x5A);
    for (int i = 0; i < p.nHeight; ++i) {
        const int y = layout.bTopDown ? i : p.nHeight - 1 - i;
        for (int x = 0; x < p.nWidth; ++x) {
            const std::uint8_t* pRgb = p.At(x, y);
            b.insert(b.end(), {pRgb[2], pRgb[1], pRgb[0]});
        }
        b.resize(b.size() + nStride - std::size_t(p.nWidth) * 3, 0xAB);
    }
    return b;
}

class PreviewPngTest : public ::testing::Test {
protected:
    QString Write(const Bytes& bytes, const std::string& strName = "p.bmp") {
        const QString strPath = m_dir.filePath(QString::fromStdString(strName));
        std::ofstream(strPath.toStdString(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return strPath;
    }
    // The PNG of bytes, decoded; a null image when there is none.
    QImage Decode(const Bytes& bytes, int nMax = kDefaultPreviewMax) {
        const QByteArray png = CPreviewPng().Png(Write(bytes), nMax);
        return png.isEmpty() ? QImage() : QImage::fromData(png, "PNG");
    }

    QTemporaryDir m_dir;
};

// The number of pixels (channels) of image that differ from p by more than nTolerance.
int Differences(const QImage& image, const SPicture& p, int nTolerance = 0) {
    int nWrong = 0;
    for (int y = 0; y < p.nHeight; ++y) {
        for (int x = 0; x < p.nWidth; ++x) {
            const QRgb c = image.pixel(x, y);
            const std::uint8_t* pWant = p.At(x, y);
            nWrong += std::abs(qRed(c) - pWant[0]) > nTolerance;
            nWrong += std::abs(qGreen(c) - pWant[1]) > nTolerance;
            nWrong += std::abs(qBlue(c) - pWant[2]) > nTolerance;
        }
    }
    return nWrong;
}

// The area average of p into nOutWidth x nOutHeight, in floating point over the exact
// rectangles each output pixel covers.
SPicture ReferenceAverage(const SPicture& p, int nOutWidth, int nOutHeight) {
    SPicture out{nOutWidth, nOutHeight, {}};
    const double dX = double(p.nWidth) / nOutWidth, dY = double(p.nHeight) / nOutHeight;
    auto overlap = [](double a0, double a1, int n) {
        return std::max(0.0, std::min(a1, n + 1.0) - std::max(a0, double(n)));
    };
    for (int oy = 0; oy < nOutHeight; ++oy) {
        for (int ox = 0; ox < nOutWidth; ++ox) {
            double sum[3] = {0, 0, 0}, dArea = 0;
            for (int y = int(oy * dY); y < p.nHeight && y < (oy + 1) * dY; ++y) {
                for (int x = int(ox * dX); x < p.nWidth && x < (ox + 1) * dX; ++x) {
                    const double w = overlap(ox * dX, (ox + 1) * dX, x) * overlap(oy * dY, (oy + 1) * dY, y);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += w * p.At(x, y)[c];
                    dArea += w;
                }
            }
            for (int c = 0; c < 3; ++c)
                out.rgb.push_back(std::uint8_t(std::lround(sum[c] / dArea)));
        }
    }
    return out;
}

} // namespace

TEST_F(PreviewPngTest, ReadsTheBitmapsTheRenderersWritePixelForPixel) {
    const struct {
        const char* pszName;
        int nWidth, nHeight;
        SBmpLayout layout;
    } cases[] = {
        {"1x1", 1, 1, {}},
        {"no padding", 4, 3, {}},
        {"1 padding byte", 5, 4, {}},
        {"2 padding bytes", 2, 3, {}},
        {"3 padding bytes", 3, 2, {}},
        {"top-down", 7, 3, {.bTopDown = true}},
        {"a later information header", 3, 5, {.nInfoSize = 124}},
        {"bytes between headers and pixels", 6, 2, {.nGap = 1024}},
        {"exactly the largest size asked", 480, 2, {}},
    };
    for (const auto& c : cases) {
        const SPicture p = Pattern(c.nWidth, c.nHeight);
        const QImage image = Decode(MakeBmp(p, c.layout));
        ASSERT_EQ(image.size(), QSize(c.nWidth, c.nHeight)) << c.pszName;
        EXPECT_EQ(Differences(image, p), 0) << c.pszName;
    }
}

TEST_F(PreviewPngTest, RefusesEveryOtherKindOfBitmap) {
    const Bytes good = MakeBmp(Pattern(4, 3));
    ASSERT_FALSE(Decode(good).isNull());
    using FEdit = std::function<void(Bytes&)>;
    const struct {
        const char* pszName;
        FEdit edit;
    } cases[] = {
        {"8 bits with a palette", [](Bytes& b) { b[28] = 8; }},
        {"32 bits", [](Bytes& b) { b[28] = 32; }},
        {"16 bits", [](Bytes& b) { b[28] = 16; }},
        {"1 bit", [](Bytes& b) { b[28] = 1; }},
        {"run-length compressed", [](Bytes& b) { b[30] = 1; }},
        {"bit fields", [](Bytes& b) { b[30] = 3; }},
        {"an OS/2 header", [](Bytes& b) { Set32(b, 14, 12); }},
        {"two planes", [](Bytes& b) { b[26] = 2; }},
        {"not BM", [](Bytes& b) { b[1] = 'A'; }},
        {"no width", [](Bytes& b) { Set32(b, 18, 0); }},
        {"negative width", [](Bytes& b) { Set32(b, 18, std::uint32_t(-4)); }},
        {"no height", [](Bytes& b) { Set32(b, 22, 0); }},
        {"the most negative height", [](Bytes& b) { Set32(b, 22, 0x80000000u); }},
        {"huge sides in a small file", [](Bytes& b) { Set32(b, 18, 30000), Set32(b, 22, 30000); }},
        {"pixels inside the headers", [](Bytes& b) { Set32(b, 10, 50); }},
        {"pixels past the end", [](Bytes& b) { Set32(b, 10, 0xFFFFFFF0u); }},
        {"one pixel byte short", [](Bytes& b) { b.pop_back(); }},
        {"headers only", [](Bytes& b) { b.resize(54); }},
        {"half a header", [](Bytes& b) { b.resize(20); }},
        {"empty", [](Bytes& b) { b.clear(); }},
        {"a side above 32767", [](Bytes& b) { b = MakeBmp(Pattern(32768, 1)); }},
    };
    for (const auto& c : cases) {
        Bytes bytes = good;
        c.edit(bytes);
        EXPECT_TRUE(CPreviewPng().Png(Write(bytes), kDefaultPreviewMax).isEmpty()) << c.pszName;
    }
    EXPECT_TRUE(CPreviewPng().Png(m_dir.filePath("missing.bmp"), kDefaultPreviewMax).isEmpty());
    EXPECT_TRUE(CPreviewPng().Png(Write(good), 0).isEmpty());
}

// Cut short anywhere or with any header byte spoiled, a bitmap gives no picture or a sane one,
// never a crash (the sanitizer build runs this too).
TEST_F(PreviewPngTest, DamagedFilesGiveNoPictureOrASaneOne) {
    const Bytes good = MakeBmp(Pattern(9, 7));
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_TRUE(
            CPreviewPng().Png(Write(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n))), 480).isEmpty())
            << n << " bytes";
    for (std::size_t nAt = 0; nAt < 54; ++nAt) {
        for (std::uint8_t nValue : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes bytes = good;
            bytes[nAt] = nValue;
            const QByteArray png = CPreviewPng().Png(Write(bytes), 8);
            if (png.isEmpty())
                continue;
            const QImage image = QImage::fromData(png, "PNG");
            EXPECT_FALSE(image.isNull()) << nAt << '=' << int(nValue);
            EXPECT_TRUE(image.width() <= 8 && image.height() <= 8) << nAt << '=' << int(nValue);
        }
    }
}

TEST_F(PreviewPngTest, LargerBitmapsAreScaledDownByAreaAverage) {
    // Three pixels into two: each output pixel is one and a half source pixels.
    SPicture row{3, 1, {0, 255, 10, 90, 0, 20, 255, 0, 30}};
    const QImage two = Decode(MakeBmp(row), 2);
    ASSERT_EQ(two.size(), QSize(2, 1));
    EXPECT_EQ(two.pixel(0, 0), qRgb(30, 170, 13));
    EXPECT_EQ(two.pixel(1, 0), qRgb(200, 0, 27));

    // Against a floating-point reference, stored either way up, with the aspect ratio kept and
    // sides rounded down as Qt's KeepAspectRatio does.
    const struct {
        int nWidth, nHeight, nMax;
        QSize size;
    } cases[] = {
        {37, 23, 10, QSize(10, 6)},  {23, 37, 10, QSize(6, 10)},    {5, 300, 50, QSize(1, 50)},
        {1000, 1, 10, QSize(10, 1)}, {481, 10, 480, QSize(480, 9)}, {64, 64, 16, QSize(16, 16)},
    };
    for (const auto& c : cases) {
        const SPicture p = Pattern(c.nWidth, c.nHeight, 7);
        const SPicture want = ReferenceAverage(p, c.size.width(), c.size.height());
        for (bool bTopDown : {false, true}) {
            const QImage image = Decode(MakeBmp(p, {.bTopDown = bTopDown}), c.nMax);
            ASSERT_EQ(image.size(), c.size) << c.nWidth << 'x' << c.nHeight;
            // The reference rounds in floating point; halves may fall the other way.
            EXPECT_EQ(Differences(image, want, 1), 0) << c.nWidth << 'x' << c.nHeight << ' ' << bTopDown;
        }
    }
}

TEST_F(PreviewPngTest, AnswersAgainUntilTheBitmapChanges) {
    CPreviewPng previews;
    const QString strPath = Write(MakeBmp(Pattern(4, 4, 1)));
    const QByteArray first = previews.Png(strPath, 480);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(previews.Png(strPath, 480), first);
    EXPECT_EQ(QImage::fromData(previews.Png(strPath, 2), "PNG").size(), QSize(2, 2));
    Write(MakeBmp(Pattern(6, 4, 2)));
    EXPECT_EQ(QImage::fromData(previews.Png(strPath, 480), "PNG").size(), QSize(6, 4));
}

TEST(PngWriter, ChunksCarryTheirCrc) {
    const QByteArray png = EncodePng({1, 1, {1, 2, 3}});
    const QByteArray header("\x89PNG\r\n\x1a\n"
                            "\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde",
                            8 + 25);
    EXPECT_EQ(png.left(header.size()), header);
    EXPECT_TRUE(png.endsWith(QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)));
    EXPECT_EQ(QImage::fromData(png, "PNG").pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_TRUE(EncodePng({}).isEmpty());
    EXPECT_TRUE(EncodePng({2, 2, {1, 2, 3}}).isEmpty()); // fewer bytes than pixels
}

// Rows made for each of the five filters to win somewhere; whichever is taken, Qt reads back
// the exact pixels.
TEST(PngWriter, EveryFilterDecodesToTheSamePixels) {
    SPicture p{40, 30, Bytes(40 * 30 * 3)};
    std::uint32_t nSeed = 5;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::uint8_t& v = p.rgb[3 * (std::size_t(y) * 40 + x) + c];
                const int nLeft = x > 0 ? (&v)[-3] : 0, nUp = y > 0 ? (&v)[-40 * 3] : 0;
                nSeed = nSeed * 1664525u + 1013904223u;
                if (y < 6) // flat: differences to the left, then to the row above
                    v = 200;
                else if (y < 12) // one row again and again: the row above
                    v = std::uint8_t(x * (5 + c) + (x * x) % 7);
                else if (y < 20) // a plane: Paeth's guess is exact
                    v = std::uint8_t(x * (3 + c) + y * (4 - c));
                else if (y < 25) // each byte the mean of its neighbours: the average
                    v = std::uint8_t((nLeft + nUp) / 2);
                else // small noise about zero: no filter at all
                    v = std::uint8_t(int(nSeed >> 29) - 3);
            }
        }
    }
    const QByteArray png = EncodePng({p.nWidth, p.nHeight, p.rgb});
    const QImage image = QImage::fromData(png, "PNG");
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_EQ(Differences(image, p), 0);

    // The filters the rows took, read from the one IDAT chunk.
    const qsizetype nIdat = png.indexOf("IDAT");
    ASSERT_GT(nIdat, 4);
    const QByteArray lengthBytes = png.mid(nIdat - 4, 4);
    const std::uint32_t nLength = std::uint32_t(std::uint8_t(lengthBytes[0])) << 24 |
                                  std::uint32_t(std::uint8_t(lengthBytes[1])) << 16 |
                                  std::uint32_t(std::uint8_t(lengthBytes[2])) << 8 |
                                  std::uint8_t(lengthBytes[3]);
    // qUncompress wants the length it will get ahead of the stream.
    const int nRaw = 30 * (1 + 40 * 3);
    const QByteArray raw =
        qUncompress(QByteArray(1, '\0') + QByteArray(1, '\0') + QByteArray(1, char(nRaw >> 8)) +
                    QByteArray(1, char(nRaw)) + png.mid(nIdat + 4, nLength));
    ASSERT_EQ(raw.size(), nRaw);
    std::set<int> filters;
    for (int y = 0; y < 30; ++y)
        filters.insert(raw[y * (1 + 40 * 3)]);
    EXPECT_EQ(filters, (std::set<int>{0, 1, 2, 3, 4}));
}
