// Head grid arithmetic, tenths, key order and label files of the head parameter dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "CommaLocale.h"
#include "HeadParamLogic.h"

using namespace heads;

namespace {

// Column of each colour inside a group. A six-colour slot is (group - 1) * kColours + column, and
// the arrangements with four colours use just the first four columns.
constexpr int K = 0, C = 1, M = 2, Y = 3, LC = 4, LM = 5;

// The field's text read back as the dialog reads it: C-locale, whatever the environment says.
double FieldValue(const std::string& strText) {
    // Text that holds no number leaves this 0, because from_chars writes nothing on failure.
    double dValue = 0;
    std::from_chars(strText.data(), strText.data() + strText.size(), dValue);
    return dValue;
}

struct IndexCase {
    int nArrangement, nGroup, nColour, nIndex;
};

// Groups count from 1 and colours from 0. The read-back check at the end gives 2 * 6 + 1 = 13 for
// group 3, colour C, where arrangement 2 places the same head at 9.
TEST(HeadIndex, EachArrangementPlacesItsHeads) {
    // Arrangements 0 and 1 have six heads a group, so group 2 LM is 6 + 5 = 11. Arrangements 2 and
    // 3 have four, so group 3 C is 2 * 4 + 1 = 9 and group 4 Y is 3 * 4 + 3 = 15. A group, colour
    // or arrangement outside the layout gives -1.
    const IndexCase cases[] = {
        {0, 1, K, 0},   {0, 1, LM, 5},  {0, 2, K, -1}, {1, 2, LM, 11}, {1, 3, K, -1},
        {2, 3, C, 9},   {2, 1, LC, -1}, {2, 4, K, -1}, {3, 4, Y, 15},  {3, 2, M, 6},
        {3, 1, LM, -1}, {-1, 1, K, -1}, {4, 1, K, -1},
    };
    for (const IndexCase& c : cases)
        EXPECT_EQ(SixColourIndex(c.nArrangement, c.nGroup, c.nColour), c.nIndex)
            << "arrangement " << c.nArrangement << " group " << c.nGroup << " colour " << c.nColour;
    // The read-back ignores the arrangement.
    EXPECT_EQ(SixColourReadBackIndex(3, C), 13);
}

TEST(HeadIndex, DriveArrayOfFourColoursInThreeGroups) {
    HeadValues values(kSixColourHeads);
    // The values keep six columns a group whatever the arrangement, so this is slot 13 while the
    // machine entry is 9.
    const size_t nSlot = 2 * kColours + C; // group 3, colour C
    values.vBase[nSlot] = 20.0;
    values.vOffset[nSlot] = 0.5;
    // A head out of the arrangement never reaches the machine.
    values.vBase[LC] = 30.0;
    const std::vector<int> drive = BuildDriveArray(values, SixColourIndexes(2), zentrix::kHeadArraySize);
    // Stops the test here if the array is short, since the checks below index up to 47.
    ASSERT_GE(drive.size(), 48u);
    // Base and offset are summed and sent in tenths: 20.0 + 0.5 = 20.5 gives 205.
    EXPECT_EQ(drive[9], 205);
    // Zeros everywhere else show that the 30.0 of LC did not land on another head's entry.
    for (int i = 0; i < 48; ++i) {
        if (i != 9) {
            EXPECT_EQ(drive[static_cast<size_t>(i)], 0) << "entry " << i;
        }
    }
}

TEST(HeadIndex, ThirtyTwoHeadColumnsAndNumbers) {
    // The second argument picks a block of four heads and the first counts inside it: (0, 1)
    // starts at head 5, and (3, 7) is 5 + 3 = 8.
    EXPECT_EQ(Head32AtCell(0, 0).nHead, 1);
    EXPECT_EQ(Head32AtCell(0, 1).nHead, 5); // "K(5--8)"
    EXPECT_EQ(Head32AtCell(3, 7).nColour, Y);
    EXPECT_EQ(Head32AtCell(3, 7).nHead, 8);
    // Machine entries run number by number, four colours each: (5 - 1) * 4 + 0 = 16 and (8 - 1) *
    // 4 + 3 = 31.
    EXPECT_EQ(Head32Index(5, K), 16);
    EXPECT_EQ(Head32Index(8, Y), 31);
    const std::vector<int> indexes = Head32Indexes();
    // After sorting, entry i must equal i; a duplicate would push a later value out of its place.
    std::vector<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(sorted[static_cast<size_t>(i)], i); // every head once, nothing past 31
}

TEST(Tenths, TruncatesTowardZeroWithoutLosingTypedTenths) {
    // Truncation makes -0.35 into -3, not -4. The sum 0.7 + 0.1 is stored just below 0.8, so
    // cutting its product with ten would give 7; the typed 8 must survive. NaN becomes 0 and huge
    // values stop at the int limits, because converting them directly to int is undefined.
    const std::pair<double, int> cases[] = {
        {20.5, 205},
        {-0.35, -3},
        {1.99, 19},
        {0.7 + 0.1, 8},
        {-(0.7 + 0.1), -8},
        {0.0, 0},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int>::max()},
        {-1e300, std::numeric_limits<int>::min()},
    };
    for (const auto& [dValue, nTenths] : cases)
        EXPECT_EQ(ToTenths(dValue), nTenths) << dValue;
    // For -3 the whole part is 0 and carries no sign, so the minus has to be written separately. A
    // value that truncates to zero tenths shows no minus.
    EXPECT_EQ(FormatTenths(205), "20.5");
    EXPECT_EQ(FormatTenths(-3), "-0.3");
    EXPECT_EQ(FormatValue(-0.01), "0.0");
}

TEST(Tenths, ShownWithADecimalPointWhateverTheLocale) {
    CCommaLocale locale;
    if (!locale.Active())
        GTEST_SKIP() << "no locale with a decimal comma installed";
    // The dialog reads its fields back as C-locale numbers.
    EXPECT_EQ(FormatValue(20.5), "20.5");
    EXPECT_EQ(FormatTenths(-3), "-0.3");
    // Just the absence of a comma is checked here; the digits shown for so large a value are left
    // open.
    EXPECT_EQ(FormatValue(1e300).find(','), std::string::npos);
}

// The direction is inverted: -1 raises the offset and +1 lowers it. Three steps take 1.2 to 1.5,
// then twenty take it down through zero to -0.5. Each step passes through the field text, as in
// the dialog, so a tenth lost in formatting or reading would add up.
TEST(Tenths, OffsetSpinStepsByATenth) {
    double dOffset = 1.2;
    for (int i = 0; i < 3; ++i)
        dOffset = FieldValue(FormatValue(SpinOffset(dOffset, -1)));
    EXPECT_EQ(FormatValue(dOffset), "1.5");
    for (int i = 0; i < 20; ++i)
        dOffset = FieldValue(FormatValue(SpinOffset(dOffset, +1)));
    EXPECT_EQ(FormatValue(dOffset), "-0.5");
}

TEST(ReadBack, StoredBaseComesBackElseMachineMinusOffset) {
    // The arguments are machine tenths, stored tenths and offset. A stored 0 counts as no stored
    // base, so the result is 20.0 - 0.5 = 19.5. With 215 stored, neither the machine's 999 nor the
    // offset matters.
    EXPECT_DOUBLE_EQ(ReadBackBase(200, 0, 0.5), 19.5);
    EXPECT_DOUBLE_EQ(ReadBackBase(999, 215, 0.3), 21.5);
    EXPECT_DOUBLE_EQ(ReadBackBase(999, 215, -1.5), 21.5);
}

TEST(Keys, SixColourDriveKeysGroupByGroup) {
    HeadValues values(kSixColourHeads);
    values.vOffset[0] = 0.5;
    values.vBase[kColours + LM] = 21.3;
    // Each group writes six ShiftBase keys, then six SprayBase keys. The first group has no number
    // in its names; the later ones end in 2 to 4.
    const KeyValues keys = DriveKeys(SixColourSlots(), SixColourStoreOrder(), kColours, values);
    ASSERT_EQ(keys.size(), 48u);
    const char* expected[] = {"ShiftBase_K",  "ShiftBase_C",  "ShiftBase_M", "ShiftBase_Y", "ShiftBase_LC",
                              "ShiftBase_LM", "SprayBase_K",  "SprayBase_C", "SprayBase_M", "SprayBase_Y",
                              "SprayBase_LC", "SprayBase_LM", "ShiftBase_K2"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(keys[i].first, expected[i]);
    // Offsets go under ShiftBase and bases under SprayBase, both as whole tenths: 0.5 is written
    // as "5".
    EXPECT_EQ(keys[0].second, "5");
    // Group 2 starts at 12, its SprayBase keys at 18, and LM is the sixth of them: 12 + 6 + 5 =
    // 23.
    EXPECT_EQ(keys[23], (std::pair<std::string, std::string>{"SprayBase_LM2", "213"}));
    EXPECT_EQ(keys[47].first, "SprayBase_LM4");

    // Temperatures have one key per head, so slot 2 * 6 + 4 = 16 is also the key's position.
    values.vTemperature[2 * kColours + LC] = 45.5;
    const KeyValues temps = TemperatureKeys(SixColourSlots(), SixColourStoreOrder(), values);
    ASSERT_EQ(temps.size(), 24u);
    EXPECT_EQ(temps[0].first, "SprayTempreture_K");
    EXPECT_EQ(temps[16], (std::pair<std::string, std::string>{"SprayTempreture_LC3", "455"}));
}

TEST(Keys, ThirtyTwoHeadKeysNumberByNumber) {
    HeadValues values(k32Heads);
    values.vBase[1] = 20.1; // row 1, "K(5--8)": K5
    const KeyValues keys = DriveKeys(Head32Slots(), Head32StoreOrder(), k32Colours, values);
    ASSERT_EQ(keys.size(), 64u);
    const char* expected[] = {"ShiftBase_K1", "ShiftBase_C1", "ShiftBase_M1", "ShiftBase_Y1", "SprayBase_K1",
                              "SprayBase_C1", "SprayBase_M1", "SprayBase_Y1", "ShiftBase_K2"};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(keys[i].first, expected[i]);
    // Each head number takes eight keys, four ShiftBase and four SprayBase, so SprayBase_K5 is at
    // 4 * 8 + 4 = 36 although its value sits in slot 1.
    EXPECT_EQ(keys[4 * 8 + 4], (std::pair<std::string, std::string>{"SprayBase_K5", "201"}));
    EXPECT_EQ(keys[63].first, "SprayBase_Y8");
    const KeyValues temps = TemperatureKeys(Head32Slots(), Head32StoreOrder(), values);
    EXPECT_EQ(temps[0].first, "SprayTempreture_K1");
    EXPECT_EQ(temps[5].first, "SprayTempreture_C2");
    EXPECT_EQ(temps[31].first, "SprayTempreture_Y8");
}

TEST(LabelFile, FullFileGivesHeadsThenButtons) {
    std::string strText;
    for (int i = 1; i <= 24; ++i)
        strText += "H" + std::to_string(i) + "\r\n";
    for (int i = 1; i <= 4; ++i)
        strText += "排列" + std::to_string(i) + "\r\n";
    strText += "extra\r\n";
    const std::vector<std::string> lines = ParseLabelLines(strText, SixColourLabelLimits());
    ASSERT_EQ(lines.size(), 28u);
    EXPECT_EQ(lines[0], "H1");
    EXPECT_EQ(lines[23], "H24");
    EXPECT_EQ(lines[27], "排列4");
}

TEST(LabelFile, ShortLongAndBrokenLines) {
    struct Case {
        const char* pszName;
        std::string strText;
        std::vector<std::string> expected;
    };
    // Four labels of at most seven bytes each. Three Chinese characters need nine bytes, so that
    // cut backs up to two characters, six bytes. Bytes that form no UTF-8 are cut at seven. A
    // blank line keeps its place, so the labels after it do not move up.
    const std::vector<size_t> limits(4, 7);
    const Case cases[] = {
        {"empty", "", {}},
        {"short, last line without CR LF", "K\r\nC", {"K", "C"}},
        {"bare LF and blank line", "K\n\r\nM\n", {"K", "", "M"}},
        {"long line cut at 7 bytes", "ABCDEFGHIJ\r\nC\r\n", {"ABCDEFG", "C"}},
        {"cut never splits a character", "喷头喷头\r\n", {"喷头"}},
        {"bytes that are not UTF-8",
         "\xff\xfe\x80\x80\x80\x80\x80\x80\x80\r\n",
         {"\xff\xfe\x80\x80\x80\x80\x80"}},
        {"more lines than labels", "1\r\n2\r\n3\r\n4\r\n5\r\n", {"1", "2", "3", "4"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLabelLines(c.strText, limits), c.expected) << c.pszName;
}

TEST(Models, VariantsAndHiddenButtons) {
    for (int nType : {33, 34, 35, 40, 42}) {
        EXPECT_TRUE(zentrix::Is32HeadModel(nType));
        EXPECT_EQ(zentrix::HeadArraySize(nType), 64);
        EXPECT_EQ(zentrix::HeadCount(nType), 32);
    }
    EXPECT_FALSE(zentrix::Is32HeadModel(21));
    EXPECT_EQ(zentrix::HeadArraySize(21), 48);
    EXPECT_EQ(zentrix::HeadCount(21), 24);
    // Two array entries per head, within the buffer every caller has.
    for (int nType = -1; nType <= 100; ++nType) {
        // The range takes in -1 and unlisted types, so the fallback sizes must keep the same
        // ratio, as 48 to 24 and 64 to 32 do.
        EXPECT_EQ(zentrix::HeadArraySize(nType), 2 * zentrix::HeadCount(nType)) << "type " << nType;
        EXPECT_LE(zentrix::HeadArraySize(nType), zentrix::kHeadArrayMax) << "type " << nType;
    }
    EXPECT_TRUE(HidesSixAndTwelveHeads(7));
    EXPECT_TRUE(HidesSixAndTwelveHeads(27));
    EXPECT_FALSE(HidesSixAndTwelveHeads(21));
    EXPECT_STREQ(Model7Label(3, 1), "K4");
}

} // namespace
