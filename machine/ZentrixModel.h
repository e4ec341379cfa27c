#pragma once
// Printer models as GetPrinterType() reports them, and the size of the head arrays of
// zentrix.h on each: the one table that the console and the simulated machine share.
#include <algorithm>
#include <array>

namespace zentrix {

// Models with 32 heads (4 colours × 8); every other model has 24 (6 colours × 4 groups).
inline constexpr std::array<int, 5> k32HeadModels = {33, 34, 35, 40, 42};
inline constexpr int kHeadCount = 24;
inline constexpr int kHeadCount32 = 32;

// Entries of a head array: 48 on most models, 64 on the 32-head ones. A caller's buffer always
// has room for kHeadArrayMax.
inline constexpr int kHeadArraySize = 48;
inline constexpr int kHeadArraySize32 = 64;
inline constexpr int kHeadArrayMax = kHeadArraySize32;

// Six-colour models whose head dialogs relabel the K, C, M, Y columns and offer neither
// "6头6色1组" nor "12头4色3组".
inline constexpr std::array<int, 2> kModel7Family = {7, 27};

// The model whose head pressure is set again on every status tick (SetPrintHeadPressure_126).
inline constexpr int kPressure126Model = 1;

constexpr bool Is32HeadModel(int nPrinterType) {
    return std::find(k32HeadModels.begin(), k32HeadModels.end(), nPrinterType) != k32HeadModels.end();
}

constexpr bool IsModel7Family(int nPrinterType) {
    return std::find(kModel7Family.begin(), kModel7Family.end(), nPrinterType) != kModel7Family.end();
}

constexpr int HeadCount(int nPrinterType) {
    return Is32HeadModel(nPrinterType) ? kHeadCount32 : kHeadCount;
}

constexpr int HeadArraySize(int nPrinterType) {
    return Is32HeadModel(nPrinterType) ? kHeadArraySize32 : kHeadArraySize;
}

} // namespace zentrix
