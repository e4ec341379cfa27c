// Reading BMP files into CDib: metrics, the pixel formats, "Read error" for what is no BMP,
// refusal of headers that lie, short files, and the 24-bit writer.
#include <QImage>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "Dib.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first, as BMP files store numbers, whatever the byte order of the host:
// 40 becomes 0x28, 0, 0, 0.
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(Bytes& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// The defaults describe one 24-bit pixel without compression. MakeBmp() writes the fields as they
// are, so a test can make them contradict each other or the data.
struct BmpSpec {
    std::int32_t nWidth = 1;
    std::int32_t nHeight = 1;
    std::uint16_t nBitCount = 24;
    std::uint32_t nCompression = 0;
    std::uint32_t nSizeImage = 0;
    std::uint32_t nColorsUsed = 0;
    std::uint32_t nInfoSize = 40;
    Bytes extra;  // masks and colour table, between the information header and the pixels
    Bytes pixels; // as stored
    std::optional<std::uint32_t> offBits; // default: right after extra
};

Bytes MakeBmp(const BmpSpec& s) {
    Bytes b{'B', 'M'};
    // 14 bytes of file header and 40 of information header come first, so a colour table of 8
    // bytes puts the pixels at 62. An explicit offBits changes the field but not where the pixels
    // are written.
    const std::uint32_t nOff = s.offBits.value_or(14 + 40 + std::uint32_t(s.extra.size()));
    Put32(b, nOff + std::uint32_t(s.pixels.size()));
    Put32(b, 0);
    Put32(b, nOff);
    // Just the size field follows nInfoSize; the header written here remains 40 bytes long.
    Put32(b, s.nInfoSize);
    Put32(b, std::uint32_t(s.nWidth));
    // A negative height, which marks rows stored from the top, keeps its two's complement bits
    // through the cast.
    Put32(b, std::uint32_t(s.nHeight));
    Put16(b, 1);
    Put16(b, s.nBitCount);
    Put32(b, s.nCompression);
    Put32(b, s.nSizeImage);
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, s.nColorsUsed);
    Put32(b, 0);
    b.insert(b.end(), s.extra.begin(), s.extra.end());
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    return b;
}

// An anonymous file holding the bytes, positioned at its start.
struct TempFile {
    explicit TempFile(const Bytes& bytes) : pFile(std::tmpfile()) {
        // The data pointer of an empty vector may be null, which must not be passed to fwrite.
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), pFile);
        // Besides going to the start, this is the step C requires between writing a stream and
        // reading it.
        std::rewind(pFile);
    }
    ~TempFile() { std::fclose(pFile); }
    std::FILE* pFile;
};

class Dib : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook collects messages for the test to compare. It captures this, so TearDown() has
        // to remove it before the fixture is destroyed.
        SetDibMessageHook([this](const char* psz) { m_messages.emplace_back(psz); });
    }
    void TearDown() override { SetDibMessageHook({}); }

    // The file is closed on return, so what a test later asks of the CDib comes from the object's
    // own copy.
    bool Read(CDib& dib, const Bytes& bytes) {
        TempFile file(bytes);
        return dib.Read(file.pFile);
    }

    // Collects over a whole test; loops that expect a message clear it before each case.
    std::vector<std::string> m_messages;
};

QRgb Pixel(const QImage& image, int x, int y) {
    // Drops the alpha byte, so expected values can be written as 0xRRGGBB.
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST_F(Dib, TwentyFourBitThreeByTwoWithImageSizeZero) {
    BmpSpec s;
    s.nWidth = 3;
    s.nHeight = 2;
    // Stored bottom row first; blue, green, red per pixel; rows padded to 12 bytes.
    s.pixels = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 10, 20, 30, 0, 0, 0};
    CDib dib;
    ASSERT_TRUE(Read(dib, MakeBmp(s)));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(CDib::RowBytes(24, 3), 12u);
    // The header says 0, so the size is worked out: 9 bytes per row, padded to 12, times two rows.
    EXPECT_EQ(dib.ImageSize(), 24u);
    EXPECT_EQ(dib.ColorTableEntries(), 0);
    EXPECT_TRUE(dib.Palette().empty());
    EXPECT_EQ(dib.GetDimensions(), (DibSize{3, 2}));

    const QImage image = dib.CreateBitmap();
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(Pixel(image, 0, 1), 0xFF0000u); // bottom row
    EXPECT_EQ(Pixel(image, 1, 1), 0x00FF00u);
    EXPECT_EQ(Pixel(image, 2, 1), 0x0000FFu);
    EXPECT_EQ(Pixel(image, 0, 0), 0xFFFFFFu); // top row
    EXPECT_EQ(Pixel(image, 1, 0), 0x000000u);
    // Stored as 10, 20, 30 in the order blue, green, red, hence 0x1E for red and 0x0A for blue.
    EXPECT_EQ(Pixel(image, 2, 0), 0x1E140Au);

    // Afterwards the object must look as if nothing had been read.
    dib.Empty();
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.GetDimensions(), (DibSize{0, 0}));
    EXPECT_TRUE(dib.CreateBitmap().isNull());
}

TEST_F(Dib, EightBitWithColorsUsedZeroHasFullTable) {
    BmpSpec s;
    s.nWidth = 2;
    s.nHeight = 1;
    s.nBitCount = 8;
    // Entry i has blue i, green 255 - i and red i / 2. The three differ, so swapped channels would
    // be noticed.
    for (int i = 0; i < 256; ++i) // blue, green, red, 0
        s.extra.insert(s.extra.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 0});
    // Two pixel indexes, then two bytes that pad the row to four.
    s.pixels = {3, 200, 0, 0};
    CDib dib;
    ASSERT_TRUE(Read(dib, MakeBmp(s)));
    // A count of 0 in the header stands for the full table of 2^8 entries.
    EXPECT_EQ(dib.ColorTableEntries(), 256);
    ASSERT_EQ(dib.Palette().size(), 256u);
    EXPECT_EQ(dib.Palette()[3], (DibRgb{1, 252, 3}));
    const QImage image = dib.CreateBitmap();
    EXPECT_EQ(Pixel(image, 0, 0), 0x01FC03u);
    // Entry 200 has red 100, green 55 and blue 200, which is 0x6437C8.
    EXPECT_EQ(Pixel(image, 1, 0), 0x6437C8u);
}

TEST_F(Dib, OtherPixelFormats) {
    struct Case {
        const char* pszName;
        BmpSpec spec;
        std::vector<QRgb> expectedTopRow;
    };
    auto make = [](std::int32_t w, std::int32_t h, std::uint16_t bits, Bytes extra, Bytes pixels,
                   std::uint32_t nCompression = 0, std::uint32_t nColors = 0) {
        BmpSpec s;
        s.nWidth = w, s.nHeight = h, s.nBitCount = bits, s.extra = std::move(extra),
        s.pixels = std::move(pixels);
        s.nCompression = nCompression, s.nColorsUsed = nColors;
        return s;
    };
    const Bytes twoColors = {0, 0, 0, 0, 255, 255, 255, 0};
    // In 5-5-5, 0x7C00 has all five red bits set, and these must widen to 0xFF, not 0xF8. In the
    // plain 32-bit case the fourth byte, 0x99, is ignored. The bit field masks move red to the top
    // byte: the pixel reads as 0x44332211, so red is 0x44, green 0x33 and blue 0x22.
    const std::vector<Case> cases = {
        // 9 pixels cross a byte: 1 0 1 0 0 0 0 1 | 1
        {"1 bit",
         make(9, 1, 1, twoColors, {0xA1, 0x80, 0, 0}),
         {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF}},
        {"4 bit, two colours used",
         make(3, 1, 4, {0, 0, 255, 0, 0, 255, 0, 0}, {0x10, 0x70, 0, 0}, 0, 2),
         {0x00FF00, 0xFF0000, 0}}, // index 7 is past the table: black
        {"16 bit 5-5-5", make(2, 1, 16, {}, {0x00, 0x7C, 0x1F, 0x00}), {0xFF0000, 0x0000FF}},
        {"32 bit", make(1, 1, 32, {}, {0x30, 0x20, 0x10, 0x99}), {0x102030}},
        {"32 bit bit fields",
         make(1, 1, 32, {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, {0x11, 0x22, 0x33, 0x44}, 3),
         {0x443322}},
        {"24 bit top-down", make(1, -2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0}), {0x030201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CDib dib;
        ASSERT_TRUE(Read(dib, MakeBmp(c.spec)));
        const QImage image = dib.CreateBitmap();
        // The expected row also gives the width; a mismatch must stop here, before the loop
        // indexes past its end.
        ASSERT_EQ(image.width(), int(c.expectedTopRow.size()));
        for (int x = 0; x < image.width(); ++x)
            EXPECT_EQ(Pixel(image, x, 0), c.expectedTopRow[std::size_t(x)]) << "x " << x;
    }
    // The loop looks at row 0 alone, so the second row of the top-down picture is checked here.
    // This relies on that case staying last in the table.
    CDib topDown;
    ASSERT_TRUE(Read(topDown, MakeBmp(cases.back().spec)));
    // The height is reported as positive although the header holds -2.
    EXPECT_EQ(topDown.GetDimensions(), (DibSize{1, 2}));
    EXPECT_EQ(Pixel(topDown.CreateBitmap(), 0, 1), 0x060504u);
}

TEST_F(Dib, WhatIsNoBmpShowsReadError) {
    BmpSpec newerHeader;
    // Just the size field claims 124 bytes; the rest of the file is an ordinary small BMP.
    newerHeader.nInfoSize = 124;
    newerHeader.pixels = {1, 2, 3, 0};
    BmpSpec plain;
    plain.pixels = {1, 2, 3, 0};
    Bytes badMark = MakeBmp(plain);
    // The remaining bytes are valid, so the mark alone must cause the refusal.
    badMark[0] = 'P';
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty file", {}},
        {"shorter than the file header", {'B', 'M', 0, 0}},
        {"text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '.', '.', '.', '.', '.'}},
        {"bad mark", badMark},
        {"124-byte information header", MakeBmp(newerHeader)},
    };
    for (const auto& [pszName, bytes] : cases) {
        SCOPED_TRACE(pszName);
        m_messages.clear();
        CDib dib;
        EXPECT_FALSE(Read(dib, bytes));
        // Comparing the whole list also catches a second message for the same file.
        EXPECT_EQ(m_messages, std::vector<std::string>{"Read error"});
        EXPECT_TRUE(dib.IsEmpty());
        EXPECT_EQ(dib.GetDimensions(), (DibSize{0, 0}));
        EXPECT_TRUE(dib.CreateBitmap().isNull());
    }
}

TEST_F(Dib, LyingHeadersAreRefused) {
    // The unchanged picture is valid: two rows of 6 bytes padded to 8 make the 16 pixel bytes.
    // Each refusal below can thus be put down to the one change made to it.
    auto base = [] {
        BmpSpec s;
        s.nWidth = 2;
        s.nHeight = 2;
        s.pixels = Bytes(16, 0x7F);
        return s;
    };
    std::vector<std::pair<const char*, BmpSpec>> cases;
    auto add = [&](const char* pszName, auto change) {
        BmpSpec s = base();
        change(s);
        cases.emplace_back(pszName, s);
    };
    // Pixels cannot begin before byte 54, where the two headers end; 10 lies in the first and 40
    // in the second.
    add("pixel offset inside the file header", [](BmpSpec& s) { s.offBits = 10; });
    add("pixel offset inside the information header", [](BmpSpec& s) { s.offBits = 40; });
    add("pixel offset past the end", [](BmpSpec& s) { s.offBits = 0x7FFFFFF0; });
    add("58-byte file claiming 32767 x 32767",
        [](BmpSpec& s) { s.nWidth = 32767, s.nHeight = 32767, s.nSizeImage = 4, s.pixels = Bytes(4, 0); });
    // 8192 x 8192 is the largest picture accepted, and this has one row more. The negative height
    // makes sure the limit applies to its absolute value.
    add("one row above 64 megapixels", [](BmpSpec& s) { s.nWidth = 8192, s.nHeight = -8193; });
    // At four bytes per entry this count comes to 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic and would then look like an empty table.
    add("colour count larger than the file", [](BmpSpec& s) { s.nBitCount = 8, s.nColorsUsed = 0x40000000; });
    // A count of 0 means 256 entries or 1024 bytes, but the pixels start right after the headers.
    add("8 bit without its colour table", [](BmpSpec& s) { s.nBitCount = 8; });
    add("width zero", [](BmpSpec& s) { s.nWidth = 0; });
    add("height zero", [](BmpSpec& s) { s.nHeight = 0; });
    add("negative width", [](BmpSpec& s) { s.nWidth = -2; });
    // Three bytes for each of 2^30 pixels do not fit a signed 32-bit row size, and the small image
    // size must not hide that.
    add("absurd width", [](BmpSpec& s) { s.nWidth = 0x40000000, s.nSizeImage = 16; });
    // INT32_MIN has no positive counterpart in 32 bits, so simply negating it would overflow.
    add("absurd height", [](BmpSpec& s) { s.nHeight = INT32_MIN, s.nSizeImage = 16; });
    add("unknown bit count", [](BmpSpec& s) { s.nBitCount = 7; });
    for (const auto& [pszName, spec] : cases) {
        SCOPED_TRACE(pszName);
        m_messages.clear();
        CDib dib;
        EXPECT_FALSE(Read(dib, MakeBmp(spec)));
        EXPECT_EQ(m_messages, std::vector<std::string>{"Read error"});
        EXPECT_TRUE(dib.IsEmpty());
        EXPECT_TRUE(dib.Bits().empty());
    }
}

TEST_F(Dib, ShortFileKeepsOnlyWhatItHoldsAndDrawsTheRestBlack) {
    struct Case {
        const char* pszName;
        std::int32_t nHeight;
        std::uint32_t nSizeImage;
        Bytes pixels;
        std::size_t nBitsKept;
    };
    const Bytes bottom = {9, 8, 7, 0};
    // A row is one pixel padded to four bytes. In the last case six bytes are kept, but the half
    // row is not drawn in part: it is black like the missing ones.
    const std::vector<Case> cases = {
        {"image size covers one row", 3, 4, bottom, 4},
        {"image size zero, file holds one row", 3, 0, bottom, 4},
        {"image size far beyond the file", 3, 0xFFFFFF00, bottom, 4},
        {"image size one byte more than there is", 1, 5, bottom, 4},
        {"a row and a half", 3, 0, {9, 8, 7, 0, 1, 1}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        BmpSpec s;
        s.nWidth = 1;
        s.nHeight = c.nHeight;
        s.nSizeImage = c.nSizeImage;
        s.pixels = c.pixels;
        CDib dib;
        ASSERT_TRUE(Read(dib, MakeBmp(s)));
        // Missing pixel data is no error, so the reader stays silent.
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(dib.Bits().size(), c.nBitsKept);
        const QImage image = dib.CreateBitmap();
        ASSERT_EQ(image.size(), QSize(1, c.nHeight));
        EXPECT_EQ(Pixel(image, 0, c.nHeight - 1), 0x070809u); // the bottom row is stored first
        for (int y = 0; y + 1 < c.nHeight; ++y)
            EXPECT_EQ(Pixel(image, 0, y), 0u) << "row " << y;
    }
}

TEST_F(Dib, LyingSizeWithinSixtyFourMegapixelsStoresOnlyTheFile) {
    // 8192 x 8192 is exactly 64 megapixels: accepted, but the object keeps the 4 bytes there are.
    BmpSpec s;
    s.nWidth = 8192;
    s.nHeight = 8192;
    s.nSizeImage = 4;
    s.pixels = {1, 2, 3, 0};
    CDib dib;
    ASSERT_TRUE(Read(dib, MakeBmp(s)));
    // The dimensions come from the header, however little pixel data was stored.
    EXPECT_EQ(dib.GetDimensions(), (DibSize{8192, 8192}));
    EXPECT_EQ(dib.Bits().size(), 4u);
    std::vector<std::uint32_t> row(8192);
    // A row that is not completely held is reported by false, so the caller must check the result
    // before using the buffer.
    EXPECT_FALSE(dib.DecodeRow(0, row.data()));
    EXPECT_FALSE(dib.DecodeRow(8191, row.data())); // the bottom row needs 24 KB, not 4 bytes
}

TEST_F(Dib, ReadPositionsAtPixelOffsetAfterGap) {
    // Bytes between the colour table and the pixel data belong to the header buffer.
    BmpSpec s;
    s.nWidth = 1;
    s.nHeight = 1;
    // Moves the pixels to offset 60. A reader that ignored the offset and went on after the
    // headers would see 0xEEEEEE.
    s.extra = Bytes(6, 0xEE);
    s.pixels = {1, 2, 3, 0};
    CDib dib;
    ASSERT_TRUE(Read(dib, MakeBmp(s)));
    EXPECT_EQ(Pixel(dib.CreateBitmap(), 0, 0), 0x030201u);
}

TEST_F(Dib, WriterRoundTrip) {
    const int w = 5, h = 3;
    Bytes rgb(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = std::uint8_t(i * 7);
    // The source has the top row first, red before blue and no padding. The encoder has to change
    // all three, and the loop below checks that reading undoes it.
    const Bytes file = EncodeBmp24(w, h, rgb.data(), std::size_t(w) * 3);
    ASSERT_EQ(file.size(), 54u + 16u * 3); // rows of 15 bytes padded to 16
    CDib dib;
    ASSERT_TRUE(Read(dib, file));
    EXPECT_EQ(dib.GetDimensions(), (DibSize{w, h}));
    EXPECT_FALSE(dib.IsTopDown());
    const QImage image = dib.CreateBitmap();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rgb.data() + (y * w + x) * 3;
            EXPECT_EQ(Pixel(image, x, y), QRgb(p[0] << 16 | p[1] << 8 | p[2])) << x << "," << y;
        }

    // Bad input is answered with an empty buffer: here no width, then a stride of 3 where two
    // pixels need 6, then no pixels.
    EXPECT_TRUE(EncodeBmp24(0, 1, rgb.data(), 3).empty());
    EXPECT_TRUE(EncodeBmp24(2, 1, rgb.data(), 3).empty()); // stride shorter than a row
    EXPECT_TRUE(EncodeBmp24(1, 1, nullptr, 3).empty());
}

TEST_F(Dib, ImagesSavedAsBmpReadBack) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vantrel_dib_test";
    std::filesystem::create_directories(dir);
    const std::string strPath = (dir / "ink.bmp").string();
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    // One odd pixel in the top right corner shows a picture that comes back flipped or mirrored,
    // which a uniform fill would not.
    image.setPixel(3, 0, qRgb(1, 2, 3));
    ASSERT_TRUE(SaveImageAsBmp24(image, strPath).IsOk());
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    CDib dib;
    EXPECT_TRUE(dib.Read(pFile));
    // Closed before the checks: the picture must not depend on the open file.
    std::fclose(pFile);
    EXPECT_EQ(dib.BitCount(), 24);
    const QImage back = dib.CreateBitmap();
    EXPECT_EQ(Pixel(back, 0, 1), 0x0AC81Eu);
    EXPECT_EQ(Pixel(back, 3, 0), 0x010203u);
    EXPECT_FALSE(SaveImageAsBmp24(QImage(), strPath).IsOk());
    // The folder does not exist, and the writer must report that instead of creating it.
    EXPECT_FALSE(WriteBmp24((dir / "missing" / "x.bmp").string(), 1, 1, Bytes{1, 2, 3}.data(), 3).IsOk());
    std::filesystem::remove_all(dir);
}

} // namespace
