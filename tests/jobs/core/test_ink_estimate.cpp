// The ink estimate from drop counts: amounts, the ink dialog's choices, names, prices, speed.
#include <gtest/gtest.h>

#include "InkEstimate.h"
#include "JobFixtures.h"

namespace {

// 1270 x 1270 px at 254 dpi: a 127 mm square (0.016129 m²).
PRNHEADER Header(int nColors) {
    // 1270 / 8 + 1 gives 159 bytes a line, room for 1272 pixels, so the width is set on its own to
    // the 1270 pixels that make 127 mm.
    PRNHEADER h = MakeHeader(254, 254, 1270 / 8 + 1, 1270, nColors);
    h.nWidthPixels = 1270;
    return h;
}
const PRNHEADER kHeader = Header(4);

// The same share of a plane's drops in every line.

SDotCounts Uniform(const PRNHEADER& h, std::vector<double> perPlaneTotal) {
    SDotCounts counts = SDotCounts::ForHeader(h);
    for (int k = 0; k < counts.nPlanes; ++k)
        for (std::int64_t b = 0; b < counts.Bands(); ++b) {
            // With bands of 64 lines, 1270 lines fill 19 bands and leave 54 lines for the last
            // one; without the min that band would carry drops for lines the job does not have.
            const std::int64_t nLines = std::min<std::int64_t>(kDotBandLines, h.nLines - b * kDotBandLines);
            // The cast cuts off a fraction of a drop in each band, so over 20 bands a plane falls
            // short by less than 20 drops, 2.4e-7 ml at 12 pl, which is below the tolerances used
            // here.
            counts.At(b, k) = std::uint64_t(perPlaneTotal[std::size_t(k)] * double(nLines) / h.nLines);
        }
    return counts;
}

// Keyed by name, so a second row for the same ink would overwrite the first unnoticed; the
// eight-plane case therefore counts the rows too.
std::map<std::string, double> MlByInk(const SInkEstimate& e) {
    std::map<std::string, double> m;
    for (const auto& a : e.inks)
        m[a.strInk] = a.dMl;
    return m;
}

} // namespace

TEST(InkEstimate, MillilitresFollowDropsVolumePercentagesCopiesAndArea) {
    SPrintParams dialog;
    dialog.bApplySettings = 1;
    dialog.nInk[0] = 50; // K
    dialog.nCopiesAcross = 3;
    SPrintParams half = dialog;
    half.nInk[0] = 100;
    half.nCopiesAcross = 1;
    half.nStartLine = 635, half.nEndLine = 1270;       // the lower half
    half.nStartByte = 0, half.nEndByte = 1270 / 8 / 2; // the left 632 of 1270 pixels
    SPrintParams noDialog = dialog;                    // the machine's own settings: inks count in full
    // The 50 for K is still in the copied struct, so the full 12 ml expected below shows that
    // percentages are ignored when this flag is 0.
    noDialog.bApplySettings = 0;
    noDialog.nCopiesAcross = 1;

    // At 12 pl a drop, 1e9 drops are 12 ml of K and 5e8 are 6 ml of C; the cases scale these two
    // amounts.
    const SDotCounts counts = Uniform(kHeader, {1e9, 5e8, 0, 0});
    const struct {
        const char* pszWhat;
        SInkUse use;
        double dK, dC, dAreaM2;
    } cases[] = {
        {"whole job, one copy", SInkUse{}, 12, 6, 0.016129},
        {"50 % K, 2 copies of 3 across", SInkUse::FromParams(dialog, 2), 12 * 0.5 * 6, 6 * 6, 0.016129 * 6},
        {"lower half, left 632 pixels", SInkUse::FromParams(half, 1), 12 * 0.5 * 632 / 1270.0,
         6 * 0.5 * 632 / 1270.0, 0.016129 * 0.5 * 632 / 1270.0},
        {"without the dialog", SInkUse::FromParams(noDialog, 1), 12, 6, 0.016129},
        {"no copy printed", SInkUse::FromParams(noDialog, 0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto e = EstimateInk(kHeader, counts, SInkEstimateSettings{}, c.use);
        ASSERT_TRUE(e) << c.pszWhat;
        const auto ml = MlByInk(*e);
        // One full line of K is about 0.0094 ml, so this tolerance shows an area that is off by a
        // single line.
        EXPECT_NEAR(ml.at("K"), c.dK, 1e-5) << c.pszWhat;
        EXPECT_NEAR(ml.at("C"), c.dC, 1e-5) << c.pszWhat;
        // at() throws for a name that is not there, so an ink without drops must still have its
        // row, with 0.
        EXPECT_EQ(ml.at("M"), 0) << c.pszWhat;
        EXPECT_NEAR(e->dTotalMl, c.dK + c.dC, 1e-5) << c.pszWhat;
        EXPECT_NEAR(e->dAreaM2, c.dAreaM2, 1e-6) << c.pszWhat;
        EXPECT_FALSE(e->cost) << "no prices set";
    }
    EXPECT_FALSE(EstimateInk(MakeHeader(254, 254, 10, 99, 4), counts, {}, {})) << "counts of another job";
}

TEST(InkEstimate, SettingsNameInksPriceThemAndGiveTheSpeed) {
    const struct {
        const char* pszWhat;
        std::map<std::string, std::string> values; // folded keys, as the profile gives them
        int nPlanes;
        std::map<std::string, double> ml;
        // Empty means the estimate must hold no cost, not that the cost goes unchecked. In the
        // priced case 12 ml at 250 a litre is 3.00 and 3 ml at 100 is 0.30, together 3.30.
        std::optional<double> cost;
        int nPasses;
        // Set in each row, since the loop reads it without a check. Speed times passes stays
        // constant when scaled: 24 at 2 passes gives 16 at 3, and 9 at 6 passes gives 13.5 at 4.
        std::optional<double> speed;
        std::string strBasis;
    } cases[] = {
        {"defaults", {}, 4, {{"K", 12}, {"C", 6}, {"M", 0}, {"Y", 0}}, {}, 4, 12, "12 pl, 4 pass 12 m²/h"},
        {"per-ink drop and prices",
         {{"droppl_c", "6"}, {"priceperlitre", "100"}, {"priceperlitre_k", "250"}, {"currency", "EUR"}},
         4,
         {{"K", 12}, {"C", 3}, {"M", 0}, {"Y", 0}},
         12 / 1000.0 * 250 + 3 / 1000.0 * 100,
         2,
         24,
         "K 12 pl C 6 pl M 12 pl Y 12 pl, 2 pass 24 m²/h"},
        {"an ink used without a price gives no cost",
         {{"priceperlitre_k", "250"}},
         4,
         {{"K", 12}, {"C", 6}},
         {},
         1,
         40,
         ""},
        {"planes renamed for another order",
         {{"planes4", "c, m, y, k"}},
         4,
         {{"C", 12}, {"M", 6}, {"K", 0}},
         {},
         1,
         40,
         ""},
        {"a renaming of the wrong length is not used",
         {{"planes4", "K,C"}},
         4,
         {{"K", 12}, {"C", 6}},
         {},
         1,
         40,
         ""},
        {"eight planes are K C M Y twice", {}, 8, {{"K", 24}, {"C", 12}, {"M", 0}, {"Y", 0}}, {}, 1, 40, ""},
        {"bad numbers keep the defaults",
         {{"droppl", "abc"}, {"droppl_k", "-3"}, {"speedpass4", "0"}},
         4,
         {{"K", 12}, {"C", 6}},
         {},
         4,
         12,
         ""},
        {"a pass count without its own speed scales the nearest",
         {},
         4,
         {{"K", 12}},
         {},
         3,
         24.0 * 2 / 3,
         ""},
        {"the machine's speeds replace the table",
         {{"speedpass6", "9"}},
         4,
         {{"K", 12}},
         {},
         4,
         9.0 * 6 / 4,
         ""},
    };
    for (const auto& c : cases) {
        const PRNHEADER h = Header(c.nPlanes);
        std::vector<double> totals(std::size_t(c.nPlanes), 0);
        totals[0] = 1e9;
        totals[1] = 5e8;
        // Planes 4 and 5 repeat the drops of planes 0 and 1, so K reaches 24 ml only if planes of
        // the same ink are added up.
        if (c.nPlanes == 8)
            totals[4] = 1e9, totals[5] = 5e8;
        SInkUse use;
        use.nPasses = c.nPasses;
        const auto e = EstimateInk(h, Uniform(h, totals), ParseInkEstimateSettings(c.values), use);
        ASSERT_TRUE(e) << c.pszWhat;
        const auto ml = MlByInk(*e);
        // Only the inks a case names are compared; further rows in the estimate are not an error.
        for (const auto& [strInk, dMl] : c.ml) {
            ASSERT_TRUE(ml.count(strInk)) << c.pszWhat << ": " << strInk;
            EXPECT_NEAR(ml.at(strInk), dMl, 1e-6) << c.pszWhat << ": " << strInk;
        }
        if (c.nPlanes == 8) {
            EXPECT_EQ(e->inks.size(), 4u) << "one row per ink";
        }
        ASSERT_EQ(e->cost.has_value(), c.cost.has_value()) << c.pszWhat;
        if (c.cost) {
            EXPECT_NEAR(*e->cost, *c.cost, 1e-6) << c.pszWhat;
        }
        ASSERT_TRUE(e->speedM2h) << c.pszWhat;
        EXPECT_NEAR(*e->speedM2h, *c.speed, 1e-9) << c.pszWhat;
        EXPECT_NEAR(e->dHours, e->dAreaM2 / *c.speed, 1e-12) << c.pszWhat;
        // An empty text in the table means the wording is not checked for that case.
        if (!c.strBasis.empty()) {
            EXPECT_EQ(e->BasisText(), c.strBasis) << c.pszWhat;
        }
    }
}

TEST(InkEstimate, HoursReadAsHoursMinutesAndSeconds) {
    EXPECT_EQ(FormatHours(0), "0:00:00");
    EXPECT_EQ(FormatHours(1.5), "1:30:00");
    // 0.0083 h is 29.88 s, so seconds are rounded, not cut off; below, 25.9999 h rounds up through
    // minutes and hours to 26, and hours do not wrap at a day.
    EXPECT_EQ(FormatHours(0.0083), "0:00:30");
    EXPECT_EQ(FormatHours(25.9999), "26:00:00");
    EXPECT_EQ(FormatHours(-1), "0:00:00");
}
