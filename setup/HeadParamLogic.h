#pragma once
// Print-head grid arithmetic of the head parameter dialogs: where each head sits in the
// machine's arrays, the tenths conversion, the label files and the settings keys in the order
// they are written. Plain C++; the dialogs own the widgets and call this.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ZentrixModel.h"

namespace heads {

inline constexpr int kGroups = 4;
inline constexpr int kColours = 6; // K C M Y LC LM
inline constexpr int kSixColourHeads = kGroups * kColours;
static_assert(kSixColourHeads == zentrix::kHeadCount);
inline constexpr int kArrangements = 4;
inline constexpr std::array<const char*, 6> kColourNames = {"K", "C", "M", "Y", "LC", "LM"};
inline constexpr std::array<const char*, 4> kArrangementCaptions = {"6头6色1组", "12头6色2组", "12头4色3组",
                                                                    "16头4色4组"};

inline constexpr int k32Colours = 4; // K C M Y
inline constexpr int k32PerColour = 8;
inline constexpr int k32Heads = k32Colours * k32PerColour;
static_assert(k32Heads == zentrix::kHeadCount32);
inline constexpr int k32Columns = 8;
inline constexpr std::array<const char*, 8> k32ColumnCaptions = {"K(1--4)", "K(5--8)", "C(1--4)", "C(5--8)",
                                                                 "M(1--4)", "M(5--8)", "Y(1--4)", "Y(5--8)"};

bool HidesSixAndTwelveHeads(int nPrinterType); // the model-7 family: no "6头6色1组", no "12头4色3组"

// v × 10 truncated toward zero. A value typed with one decimal keeps its tenth although its
// binary form may sit a hair below it (0.7 + 0.1 is 0.7999…).
int ToTenths(double dValue);
std::string FormatTenths(int nTenths);  // n ÷ 10 as "%.1f"
std::string FormatValue(double dValue); // "%.1f"
// The offset after one spin step: delta is -1 for the upper arrow (+0.1), +1 for the lower.
double SpinOffset(double dOld, int nDelta);

// Six-colour grid: group 1..4, colour 0..5. -1 when the head is not in use by the arrangement
// (or the arrangement is not 0..3).
int SixColourIndex(int nArrangement, int nGroup, int nColour);
int SixColourReadBackIndex(int nGroup, int nColour); // always six per group
bool SixColourInUse(int nArrangement, int nGroup, int nColour);
// "" for group 1, else "2".."4".
std::string GroupSuffix(int nGroup);

// 32-head grid: row 0..3, column 0..7 ("K(1--4)", "K(5--8)", ...).
struct HeadOf32 {
    int nColour; // 0..3
    int nHead;   // 1..8
};
HeadOf32 Head32AtCell(int nRow, int nColumn);
int Head32Index(int nHead, int nColour); // 4 × (n − 1) + c

// One head of a dialog's grid, in grid order (row by row, column by column).
struct HeadSlot {
    std::string strKeySuffix; // colour + group/number part of its keys
    int nReadBackIndex = -1;  // entry of the opening read-back
};

// The editable values of a dialog, one entry per grid slot.
struct HeadValues {
    std::vector<double> vBase, vOffset, vTemperature;
    explicit HeadValues(size_t nHeads = 0) : vBase(nHeads), vOffset(nHeads), vTemperature(nHeads) {}
};

// Machine array from per-slot values: indexes[i] < 0 leaves that head out.
std::vector<int> BuildArray(const std::vector<double>& values, const std::vector<int>& indexes,
                            int nArraySize);
std::vector<int> BuildDriveArray(const HeadValues& values, const std::vector<int>& indexes, int nArraySize);

// Base value of a head at opening: a stored base s > 0 comes back as it was; otherwise the
// machine's drive value minus the stored offset.
double ReadBackBase(int nMachineEntry, int nStoredBase, double dOffset);

// Grid slots and key order of each dialog.
std::vector<HeadSlot> SixColourSlots();
std::vector<HeadSlot> Head32Slots();
std::vector<int> SixColourIndexes(int nArrangement); // per slot, -1 = not in use
std::vector<int> Head32Indexes();
// Slots in the order their keys are written.
std::vector<int> SixColourStoreOrder();
std::vector<int> Head32StoreOrder();

inline constexpr const char* kShiftBase = "ShiftBase_";
inline constexpr const char* kSprayBase = "SprayBase_";
inline constexpr const char* kSprayTempreture = "SprayTempreture_";

using KeyValues = std::vector<std::pair<std::string, std::string>>;
// Offsets and bases (× 10): per slot in store order, its "ShiftBase_" keys then its "SprayBase_"
// keys, one unit (group or head number) at a time.
KeyValues DriveKeys(const std::vector<HeadSlot>& slots, const std::vector<int>& storeOrder, int nPerUnit,
                    const HeadValues& values);
KeyValues TemperatureKeys(const std::vector<HeadSlot>& slots, const std::vector<int>& storeOrder,
                          const HeadValues& values);

// Label files: lines ending in CR LF (a missing end on the last line is tolerated); each kept
// line is cut to its byte limit on a UTF-8 character boundary. Lines past the limits' count
// are ignored; a short file yields fewer entries.
std::vector<std::string> ParseLabelLines(std::string_view text, const std::vector<size_t>& maxBytes);
std::vector<size_t> SixColourLabelLimits(); // 24 × 7, then 4 × 17
std::vector<size_t> Head32LabelLimits();    // 8 × 7
std::string Utf8Prefix(std::string_view text, size_t nMaxBytes);

// The model-7/27 relabelling of the K, C, M, Y columns: group 1..4, colour 0..3.
const char* Model7Label(int nGroup, int nColour);

} // namespace heads
