/*
 * Turns the values of the head grid into machine arrays, stored keys and display text, and back
 * again. All functions are free and keep no state; they are tied together by the slot number, a
 * position in the grid counted row by row. Value vectors, index lists and slot lists run parallel
 * in that order, while the store-order lists hold slot numbers in the sequence in which keys are
 * written. Numbers are handled as doubles in the fields and as integer tenths in arrays and keys,
 * with ToTenths as the one conversion to tenths.
 */
#include "HeadParamLogic.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace heads {

bool HidesSixAndTwelveHeads(int nPrinterType) {
    return zentrix::IsModel7Family(nPrinterType);
}

int ToTenths(double dValue) {
    if (!std::isfinite(dValue))
        return 0;
    double dTenths = dValue * 10.0;
    // Values arrive as one-decimal text; absorb the binary rounding below the typed tenth.
    dTenths += dTenths >= 0 ? 1e-7 : -1e-7;
    // Truncation alone would lose a tenth: 0.7 + 0.1 gives 0.7999999999999999, times ten
    // 7.999999999999999, which would become 7; with the nudge it becomes 8.
    dTenths = std::trunc(dTenths);
    // Clamp before the cast, because converting an out-of-range double to int is undefined
    // behaviour.
    if (dTenths >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (dTenths <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(dTenths);
}

std::string FormatValue(double dValue) {
    // Not printf: under a locale with a decimal comma the fields would show "20,0", which
    // reading them back refuses.
    char szText[400]; // the longest double in fixed notation with one decimal fits
    const auto [pEnd, ec] =
        std::to_chars(szText, szText + sizeof szText, dValue, std::chars_format::fixed, 1);
    std::string strText = ec == std::errc() ? std::string(szText, pEnd) : std::string("0.0");
    // A small negative such as -0.04 rounds to zero but keeps its sign in the text.
    if (strText == "-0.0")
        strText = "0.0";
    return strText;
}

std::string FormatTenths(int nTenths) {
    return FormatValue(nTenths / 10.0);
}

// The sign is reversed: nDelta -1 raises the offset, so 0.5 becomes (5 + 1) / 10 = 0.6. No range
// limit is applied here.
double SpinOffset(double dOld, int nDelta) {
    return (10.0 * dOld - nDelta) / 10.0;
}

// Position in the drive array, packed by the colours the arrangement uses: six per group for 0 and
// 1, four for 2 and 3. Arrangement 2, group 3, colour 1 gives 4 * 2 + 1 = 9. Groups count from 1,
// colours from 0; an unused combination gives -1, which BuildArray skips.
int SixColourIndex(int nArrangement, int nGroup, int nColour) {
    if (!SixColourInUse(nArrangement, nGroup, nColour))
        return -1;
    const int nPerGroup = nArrangement <= 1 ? 6 : 4;
    return nPerGroup * (nGroup - 1) + nColour;
}

// Spaced six per group whatever the arrangement, so group 3, colour 1 gives 13 here.
int SixColourReadBackIndex(int nGroup, int nColour) {
    return 6 * (nGroup - 1) + nColour;
}

bool SixColourInUse(int nArrangement, int nGroup, int nColour) {
    static constexpr int kGroupsInUse[kArrangements] = {1, 2, 3, 4};
    static constexpr int kColoursInUse[kArrangements] = {6, 6, 4, 4};
    if (nArrangement < 0 || nArrangement >= kArrangements)
        return false;
    return nGroup >= 1 && nGroup <= kGroupsInUse[nArrangement] && nColour >= 0 &&
           nColour < kColoursInUse[nArrangement];
}

std::string GroupSuffix(int nGroup) {
    return nGroup <= 1 ? std::string() : std::to_string(nGroup);
}

// Each colour takes two neighbouring columns, heads 1 to 4 in the left one and 5 to 8 in the
// right. Row 2, column 5 is colour 2, head 3 + 4 = 7. Head32StoreOrder holds the inverse of this
// formula, so the two must change together.
HeadOf32 Head32AtCell(int nRow, int nColumn) {
    return {nColumn / 2, nRow + 1 + (nColumn % 2) * 4};
}

int Head32Index(int nHead, int nColour) {
    return 4 * (nHead - 1) + nColour;
}

std::vector<int> BuildArray(const std::vector<double>& values, const std::vector<int>& indexes,
                            int nArraySize) {
    // The array has its full fixed length whatever nArraySize is, and entries no slot maps to stay
    // 0. Only nArraySize bounds the writes below, so it must not exceed kHeadArrayMax.
    std::vector<int> array(static_cast<size_t>(zentrix::kHeadArrayMax), 0);
    for (size_t i = 0; i < values.size() && i < indexes.size(); ++i)
        if (indexes[i] >= 0 && indexes[i] < nArraySize)
            array[static_cast<size_t>(indexes[i])] = ToTenths(values[i]);
    return array;
}

// Base and offset are added before the conversion, so fractions below a tenth count together:
// 20.05 + 0.05 gives 201, not 200 + 0. vOffset must be at least as long as vBase.
std::vector<int> BuildDriveArray(const HeadValues& values, const std::vector<int>& indexes, int nArraySize) {
    std::vector<double> sums(values.vBase.size());
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = values.vBase[i] + values.vOffset[i];
    return BuildArray(sums, indexes, nArraySize);
}

// A drive entry contains the offset, so it is taken off again: entry 205 with offset 0.5 gives
// 20.0. A stored base above zero takes precedence over the machine entry; 200 with offset 0.5 is
// first raised to 205 and also gives 20.0.
double ReadBackBase(int nMachineEntry, int nStoredBase, double dOffset) {
    int nEntry = nMachineEntry;
    if (nStoredBase > 0)
        nEntry = nStoredBase + ToTenths(dOffset);
    return nEntry / 10.0 - dOffset;
}

std::vector<HeadSlot> SixColourSlots() {
    std::vector<HeadSlot> slots;
    for (int g = 1; g <= kGroups; ++g)
        for (int c = 0; c < kColours; ++c)
            slots.push_back({std::string(kColourNames[c]) + GroupSuffix(g), SixColourReadBackIndex(g, c)});
    return slots;
}

std::vector<HeadSlot> Head32Slots() {
    std::vector<HeadSlot> slots;
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < k32Columns; ++col) {
            const HeadOf32 head = Head32AtCell(r, col);
            slots.push_back({std::string(kColourNames[head.nColour]) + std::to_string(head.nHead),
                             Head32Index(head.nHead, head.nColour)});
        }
    return slots;
}

// Unused slots are kept as -1 rather than left out, so that the list stays parallel to the values.
std::vector<int> SixColourIndexes(int nArrangement) {
    std::vector<int> indexes;
    for (int g = 1; g <= kGroups; ++g)
        for (int c = 0; c < kColours; ++c)
            indexes.push_back(SixColourIndex(nArrangement, g, c));
    return indexes;
}

std::vector<int> Head32Indexes() {
    std::vector<int> indexes;
    for (const HeadSlot& slot : Head32Slots())
        indexes.push_back(slot.nReadBackIndex);
    return indexes;
}

std::vector<int> SixColourStoreOrder() {
    std::vector<int> order;
    for (int i = 0; i < kSixColourHeads; ++i)
        order.push_back(i);
    return order;
}

// Lists slots head by head with the colours inside each head, whereas the grid runs row by row.
// Head 7, colour 2 is found at row 2, column 5.
std::vector<int> Head32StoreOrder() {
    std::vector<int> order;
    for (int n = 1; n <= k32PerColour; ++n)
        for (int c = 0; c < k32Colours; ++c)
            order.push_back(((n - 1) % 4) * k32Columns + c * 2 + (n > 4 ? 1 : 0));
    return order;
}

// Writes the keys unit by unit: first the offsets of nPerUnit slots, then the bases of the same
// slots. With nPerUnit 4, four offsets are followed by four bases before the next unit starts; a
// last, shorter unit is allowed. nPerUnit must be positive, or the outer loop does not advance.
KeyValues DriveKeys(const std::vector<HeadSlot>& slots, const std::vector<int>& storeOrder, int nPerUnit,
                    const HeadValues& values) {
    KeyValues keys;
    for (size_t nUnit = 0; nUnit < storeOrder.size(); nUnit += static_cast<size_t>(nPerUnit)) {
        for (int nPass = 0; nPass < 2; ++nPass)
            for (size_t i = nUnit; i < nUnit + static_cast<size_t>(nPerUnit) && i < storeOrder.size(); ++i) {
                const auto nSlot = static_cast<size_t>(storeOrder[i]);
                const double dValue = nPass == 0 ? values.vOffset[nSlot] : values.vBase[nSlot];
                keys.emplace_back((nPass == 0 ? kShiftBase : kSprayBase) + slots[nSlot].strKeySuffix,
                                  std::to_string(ToTenths(dValue)));
            }
    }
    return keys;
}

KeyValues TemperatureKeys(const std::vector<HeadSlot>& slots, const std::vector<int>& storeOrder,
                          const HeadValues& values) {
    KeyValues keys;
    for (int nSlot : storeOrder)
        keys.emplace_back(kSprayTempreture + slots[static_cast<size_t>(nSlot)].strKeySuffix,
                          std::to_string(ToTenths(values.vTemperature[static_cast<size_t>(nSlot)])));
    return keys;
}

std::string Utf8Prefix(std::string_view text, size_t nMaxBytes) {
    if (text.size() <= nMaxBytes)
        return std::string(text);
    auto isContinuation = [&](size_t n) { return (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; };
    // Back off to the lead byte of a character the limit would split.
    size_t nCut = nMaxBytes;
    // Reading text[nCut] is in range because the text is longer than the limit. With limit 7 and
    // three-byte characters, byte 7 is a continuation, so the cut moves back to the lead byte at 6
    // and two whole characters remain. Three steps suffice, as a UTF-8 character has at most four
    // bytes.
    for (int nBack = 0; nBack < 3 && nCut > 0 && isContinuation(nCut); ++nBack)
        --nCut;
    if (static_cast<unsigned char>(text[nCut]) < 0xC0 || nCut == nMaxBytes)
        nCut = nMaxBytes; // not a split character: keep the bytes up to the limit
    return std::string(text.substr(0, nCut));
}

std::vector<std::string> ParseLabelLines(std::string_view text, const std::vector<size_t>& maxBytes) {
    std::vector<std::string> lines;
    size_t nPos = 0;
    // Labels are matched by line position, so an empty line yields an empty label instead of being
    // dropped. Lines beyond the limits are ignored, and a short text returns fewer labels than
    // there are limits.
    while (nPos < text.size() && lines.size() < maxBytes.size()) {
        size_t nEnd = text.find('\n', nPos);
        const size_t nNext = nEnd == std::string_view::npos ? text.size() : nEnd + 1;
        if (nEnd == std::string_view::npos)
            nEnd = text.size();
        std::string_view line = text.substr(nPos, nEnd - nPos);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.remove_suffix(1);
        lines.push_back(Utf8Prefix(line, maxBytes[lines.size()]));
        nPos = nNext;
    }
    return lines;
}

// The order of the limits fixes the order of the lines: first the head labels, then one longer
// label per arrangement.
std::vector<size_t> SixColourLabelLimits() {
    std::vector<size_t> limits(kSixColourHeads, 7);
    limits.insert(limits.end(), kArrangements, 17);
    return limits;
}

std::vector<size_t> Head32LabelLimits() {
    return std::vector<size_t>(k32Columns, 7);
}

const char* Model7Label(int nGroup, int nColour) {
    static constexpr const char* kLabels[4][4] = {{"K1", "K2", "C1", "C2"},
                                                  {"M1", "M2", "Y1", "Y2"},
                                                  {"K3", "K4", "C3", "C4"},
                                                  {"M3", "M4", "Y3", "Y4"}};
    // Anything outside the table gives an empty string, so the result is never null.
    if (nGroup < 1 || nGroup > 4 || nColour < 0 || nColour > 3)
        return "";
    return kLabels[nGroup - 1][nColour];
}

} // namespace heads
