/*
 * Builds print jobs with computed raster bytes, gives each test a folder to keep them in, and
 * reads preview bitmaps back for pixel checks. A test usually passes a byte function to JobBytes,
 * stores the result with WriteJob, and later opens a bitmap with ReadBmp and compares single
 * pixels through Bmp::At. The byte functions depend only on position, so a test can compute the
 * expected pixels again on its own.
 */
#pragma once
// Job files of known content, spool folders, and a small BMP reader for the preview tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "SpoolLayout.h"

namespace quorra_test {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Lets gtest print both colours when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Raster of a header, built by a function of (line, plane, byte index).
using ByteFn = std::function<std::uint8_t(std::int64_t nLine, int nPlane, std::int64_t nByte)>;

// The raster follows the header line by line, and within a line plane by plane. With 2 lines, 4
// colours and 10 bytes per line, 80 bytes are added, and byte 10 is the first of plane 1.
inline std::string JobBytes(const PRNHEADER& h, const ByteFn& fnByte) {
    std::string s = HeaderBytes(h);
    s.reserve(s.size() + std::size_t(PrnRowSize(h)) * std::size_t(h.nLines));
    for (std::int64_t y = 0; y < h.nLines; ++y)
        for (int p = 0; p < h.nColors; ++p)
            for (std::int64_t i = 0; i < h.nBytesPerLine; ++i)
                s.push_back(char(fnByte(y, p, i)));
    return s;
}

// Reproducible noise of varying density, so coverage sums differ from pixel to pixel.
inline std::uint8_t NoiseByte(std::int64_t nLine, int nPlane, std::int64_t nByte) {
    std::uint64_t v = std::uint64_t(nLine) * 0x9E3779B97F4A7C15ull ^
                      std::uint64_t(nPlane) * 0xBF58476D1CE4E5B9ull ^
                      std::uint64_t(nByte) * 0x94D049BB133111EBull;
    v ^= v >> 31;
    v *= 0xD6E8FEB86774B5B3ull;
    v ^= v >> 29;
    const unsigned nDensity = unsigned((nLine / 7 + nByte / 3 + nPlane) % 4); // 0 sparse .. 3 dense
    std::uint8_t b = std::uint8_t(v);
    for (unsigned i = 0; i < nDensity; ++i)
        b |= std::uint8_t(v >> (8 * (i + 1)));
    // Each OR above fills about half of the bits still clear, so densities 1 to 3 set roughly 3/4,
    // 7/8 and 15/16 of them. Density 0 is masked with another byte instead, leaving about 1/4.
    return nDensity == 0 ? std::uint8_t(b & (v >> 40)) : b;
}

// strBytes holds the whole file, headers included, so At counts from byte 54. It does no range
// check: x and y must lie inside the image.
struct Bmp {
    int nWidth = 0, nHeight = 0, nBits = 0;
    std::string strBytes;
    Rgb At(int x, int y) const { // y from the top
        // Rows are padded to a multiple of 4 bytes: a width of 5 needs 15 and takes 16.
        const std::size_t nStride = (std::size_t(nWidth) * 3 + 3) & ~std::size_t(3);
        // The bottom row is stored first, so in an image 10 high y = 0 is stored row 9. Pixels are
        // stored blue, green, red, hence the reversed order below.
        const std::size_t i = 54 + std::size_t(nHeight - 1 - y) * nStride + std::size_t(x) * 3;
        return {std::uint8_t(strBytes[i + 2]), std::uint8_t(strBytes[i + 1]), std::uint8_t(strBytes[i])};
    }
};

// Little-endian. Each char goes through uint8_t first, or bytes from 0x80 up would be
// sign-extended and spoil the higher bits. Needs n + 4 bytes in s.
inline std::int32_t Le32(const std::string& s, std::size_t n) {
    return std::int32_t(std::uint32_t(std::uint8_t(s[n])) | std::uint32_t(std::uint8_t(s[n + 1])) << 8 |
                        std::uint32_t(std::uint8_t(s[n + 2])) << 16 |
                        std::uint32_t(std::uint8_t(s[n + 3])) << 24);
}

// Reads a 24-bit bottom-up BMP as the console's bitmap class does; fails the test otherwise.
inline Bmp ReadBmp(const std::string& strPath) {
    Bmp bmp;
    FILE* f = std::fopen(strPath.c_str(), "rb");
    EXPECT_NE(f, nullptr) << strPath;
    if (!f)
        return bmp;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bmp.strBytes.append(buffer, n);
    std::fclose(f);
    EXPECT_GE(bmp.strBytes.size(), 54u);
    // EXPECT only records a failure and goes on, so short files must return before the header
    // fields are read.
    if (bmp.strBytes.size() < 54)
        return bmp;
    EXPECT_EQ(bmp.strBytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bmp.strBytes, 10), 54);
    EXPECT_EQ(Le32(bmp.strBytes, 14), 40);
    bmp.nWidth = Le32(bmp.strBytes, 18);
    bmp.nHeight = Le32(bmp.strBytes, 22);
    bmp.nBits = std::uint8_t(bmp.strBytes[28]) | std::uint8_t(bmp.strBytes[29]) << 8;
    EXPECT_EQ(bmp.nBits, 24);
    const std::size_t nStride = (std::size_t(bmp.nWidth) * 3 + 3) & ~std::size_t(3);
    EXPECT_EQ(bmp.strBytes.size(), 54 + nStride * std::size_t(bmp.nHeight));
    EXPECT_EQ(std::size_t(Le32(bmp.strBytes, 2)), bmp.strBytes.size());
    // On a size mismatch the dimensions become 0, so loops over the pixels do not read past the
    // data.
    if (bmp.strBytes.size() != 54 + nStride * std::size_t(bmp.nHeight))
        bmp.nWidth = bmp.nHeight = 0;
    return bmp;
}

class QuorraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run in parallel out of each other's folders.
        m_dir = fs::temp_directory_path() / ("quorra-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string PathOf(const std::string& strName) const { return (m_dir / strName).string(); }

    std::string WriteJob(const std::string& strName, const std::string& strBytes) const {
        WriteBytes(PathOf(strName), strBytes);
        return PathOf(strName);
    }

    // Names in the test folder, to see that nothing (no temporary file either) was left.
    std::vector<std::string> Entries() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(m_dir))
            v.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets tests compare with a fixed list.
        std::sort(v.begin(), v.end());
        return v;
    }

    fs::path m_dir;
};

} // namespace quorra_test
