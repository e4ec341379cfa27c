/*
 * Checks the 48-byte job header and the names and chunk sizes of the spool. The header tests start
 * from a valid header made by MakeHeader, alter the fields in question, then encode, decode or
 * check it. The mark and the sizes are judged by separate calls, HasPrnMark and CheckPrnHeader.
 * Checking and reading give either a value or an error, so a test asserts success before it uses
 * the value. The spool test works on path strings and numbers alone and creates no files.
 */
#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "SpoolLayout.h"

TEST(PrnHeader, EncodesLittleEndianAndRoundTrips) {
    PRNHEADER h = MakeHeader(720, 1440, 1000, 3, 4);
    h.dwMagic = kPrnMark1111;
    // A negative value shows that the sign survives the round trip.
    h.nReserved24 = -7;
    h.nReserved32[3] = 0x01020304;
    unsigned char bytes[kPrnHeaderSize];
    EncodePrnHeader(h, bytes);
    // 720 is 0x02D0, so byte 4 holds 0xD0 and byte 5 holds 0x02.
    EXPECT_EQ(bytes[4], 720 & 0xFF);
    EXPECT_EQ(bytes[5], 720 >> 8);
    // The last reserved field fills bytes 44 to 47, the end of the header, with its lowest byte
    // first.
    EXPECT_EQ(bytes[44], 0x04);
    EXPECT_EQ(bytes[47], 0x01);
    const PRNHEADER back = DecodePrnHeader(bytes);
    EXPECT_EQ(back.nYDpi, 1440);
    EXPECT_EQ(back.nReserved24, -7);
    EXPECT_EQ(back.nReserved32[3], 0x01020304);
    EXPECT_TRUE(HasPrnMark(back));
}

TEST(PrnHeader, AcceptsOnlyTheTwoMarks) {
    // The whole 32-bit value has to match: 0x5555 in the upper half is refused, as is a mark that
    // is off by one.
    struct Case {
        std::int32_t nMark;
        bool bAccepted;
    } cases[] = {{0x5555, true}, {0x11111111, true},  {0x5554, false},
                 {0, false},     {0x55550000, false}, {-1, false}};
    for (const Case& c : cases) {
        PRNHEADER h = MakeHeader(360, 360, 10, 1, 4);
        h.dwMagic = c.nMark;
        EXPECT_EQ(HasPrnMark(h), c.bAccepted) << std::hex << c.nMark;
    }
}

TEST(PrnHeader, DerivesQuantitiesIn64Bits) {
    // 720 dpi, 4 planes of 1000 bytes: the format's own example.
    const PRNHEADER h = MakeHeader(720, 720, 1000, 100000, 4);
    auto g = CheckPrnHeader(h);
    ASSERT_TRUE(g) << g.Error();
    // 1000 bytes times 4 planes make a row of 4000; 100000 rows make 400000000 bytes, and the
    // header adds 48.
    EXPECT_EQ(g->nRowSize, 4000);
    EXPECT_EQ(g->nRasterSize, 400000000);
    EXPECT_EQ(g->nFileSize, 400000048);
    EXPECT_EQ(g->nResolutionStep, 4);
    // The width comes from the bytes per line, at 8 pixels a byte: 8000 pixels.
    EXPECT_DOUBLE_EQ(g->dWidthMm, 8000.0 / 720 * 25.4);
    EXPECT_DOUBLE_EQ(g->dHeightMm, 100000.0 / 720 * 25.4);
    EXPECT_DOUBLE_EQ(g->dAreaM2, g->dWidthMm * g->dHeightMm / 1e6);

    // Beyond 32 bits: 2^30 lines of 64 bytes.
    auto big = CheckPrnHeader(MakeHeader(720, 720, 16, 1 << 30, 4));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->nRasterSize, std::int64_t(64) << 30);
}

TEST(PrnHeader, RefusesBadSizesAndResolutionsNoPrinterHas) {
    struct Case {
        const char* pszWhat;
        PRNHEADER h;
    };
    // Each case spoils a sound header through fn, so a refusal can only come from the fields that
    // fn changed.
    auto with = [](auto fn) {
        PRNHEADER h = MakeHeader(720, 720, 100, 100, 4);
        fn(h);
        return h;
    };
    const Case cases[] = {
        {"zero bytes per line", with([](PRNHEADER& h) { h.nBytesPerLine = 0; })},
        {"negative lines", with([](PRNHEADER& h) { h.nLines = -5; })},
        {"zero colours", with([](PRNHEADER& h) { h.nColors = 0; })},
        {"zero x dpi", with([](PRNHEADER& h) { h.nXDpi = 0; })},
        {"negative y dpi", with([](PRNHEADER& h) { h.nYDpi = -720; })},
        {"x dpi below 50", with([](PRNHEADER& h) { h.nXDpi = 49; })},
        {"x dpi above 2880", with([](PRNHEADER& h) { h.nXDpi = 2881; })},
        {"y dpi of 2^31 - 1 (millions of passes)", with([](PRNHEADER& h) { h.nYDpi = INT_MAX; })},
        {"y dpi below 50", with([](PRNHEADER& h) { h.nYDpi = 1; })},
        {"zero width", with([](PRNHEADER& h) { h.nWidthPixels = 0; })},
        {"raster overflows", with([](PRNHEADER& h) {
             // Three factors of nearly 2^31 come to about 2^93, too large even for 64 bits, so the
             // product has to be refused and not wrapped.
             h.nBytesPerLine = INT_MAX;
             h.nColors = INT_MAX;
             h.nLines = INT_MAX;
         })},
    };
    for (const Case& c : cases) {
        auto g = CheckPrnHeader(c.h);
        EXPECT_FALSE(g) << c.pszWhat;
        EXPECT_FALSE(g.Error().empty()) << c.pszWhat;
    }
    EXPECT_EQ(CheckPrnHeader(with([](PRNHEADER& h) { h.nYDpi = 2147483647; })).Error(),
              "invalid header: vertical resolution is 2147483647 dpi, not 50 to 2880");
    // The ends of the range are resolutions.
    for (const auto& [nX, nY] : {std::pair{50, 2880}, std::pair{2880, 50}})
        EXPECT_TRUE(CheckPrnHeader(MakeHeader(nX, nY, 100, 100, 4))) << nX << " x " << nY;
}

TEST(PrnHeader, ReadsFirst48BytesOfAFile) {
    const auto dir = std::filesystem::temp_directory_path() / "prnheader-test";
    std::filesystem::create_directories(dir);
    const std::string strJob = (dir / "a.prt").string();
    // The 84 bytes are the full raster of this header: 7 bytes times 6 planes times 2 lines.
    WriteBytes(strJob, HeaderBytes(MakeHeader(540, 1080, 7, 2, 6)) + std::string(84, 'x'));
    auto h = ReadPrnHeader(strJob);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nYDpi, 1080);
    EXPECT_EQ(h->nColors, 6);

    // One byte short of a header. This file and the missing one must both give a failure, not a
    // partly filled header.
    WriteBytes(strJob, std::string(47, 'x'));
    EXPECT_FALSE(ReadPrnHeader(strJob));
    EXPECT_FALSE(ReadPrnHeader((dir / "missing.prn").string()));
    std::filesystem::remove_all(dir);
}

TEST(SpoolLayout, NamesAndSizes) {
    // A fixed local time, whatever the machine's zone.
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 11 is December. With tm_isdst at -1,
    // mktime works out by itself whether summer time applies.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 8;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    EXPECT_EQ(FormatJobStamp(when), "20261208070509");
    EXPECT_EQ(FormatJobStamp(when, 2), "20261208070509_2");

    const std::string strFolder = JobFolderPath("/spool", "20261208070509");
    EXPECT_EQ(strFolder, "/spool/20261208070509/");
    // A slash already at the end of the spool path is not doubled.
    EXPECT_EQ(JobFolderPath("/spool/", "s"), "/spool/s/");
    // The first chunk repeats the folder's name and later ones are named by number; the flag picks
    // .prn over .dat.
    EXPECT_EQ(FirstChunkPath(strFolder, "20261208070509", false), "/spool/20261208070509/20261208070509.dat");
    EXPECT_EQ(FirstChunkPath(strFolder, "20261208070509", true), "/spool/20261208070509/20261208070509.prn");
    EXPECT_EQ(NumberedChunkPath(strFolder, 3, true), "/spool/20261208070509/3.prn");
    EXPECT_EQ(FolderOfPath("/spool/20261208070509/3.prn"), strFolder);
    // To pass, the file must bear its folder's name, and that name must be a 14-digit stamp, alone
    // or with an underscore and a number. The refusals below include 13 digits and an underscore
    // with nothing after it.
    EXPECT_TRUE(LooksLikeFirstChunk("/spool/20261208070509_1/20261208070509_1.prn"));
    EXPECT_FALSE(LooksLikeFirstChunk("/jobs/poster.prn"));
    EXPECT_FALSE(LooksLikeFirstChunk("/spool/x/x.dat"));
    EXPECT_TRUE(LooksLikeFirstChunk("/spool/20261208070509/20261208070509.prn"));
    EXPECT_FALSE(LooksLikeFirstChunk("/jobs/poster/poster.prn")); // a copied job, not a spool
    EXPECT_FALSE(LooksLikeFirstChunk("/spool/2026120807050/2026120807050.prn"));
    EXPECT_FALSE(LooksLikeFirstChunk("/spool/20261208070509_/20261208070509_.prn"));

    // A chunk is 1024 rows times the resolution step, which is the vertical dpi over 180: 4 at 720
    // dpi and 8 at 1440. At 90 dpi the step stays at 1, so the chunk does not shrink to nothing.
    struct Case {
        int nYDpi;
        std::int64_t nChunk;
    } cases[] = {
        {720, 4000LL * 1024 * 4}, {180, 4000LL * 1024}, {1440, 4000LL * 1024 * 8}, {90, 4000LL * 1024}};
    for (const Case& c : cases) {
        auto n = SpoolChunkSize(4000, c.nYDpi);
        ASSERT_TRUE(n);
        EXPECT_EQ(*n, c.nChunk) << c.nYDpi;
    }
    // 2^60 * 1024 * 8 is 2^73, beyond 64 bits, so no size is returned.
    EXPECT_FALSE(SpoolChunkSize(std::int64_t(1) << 60, 1440));
}
