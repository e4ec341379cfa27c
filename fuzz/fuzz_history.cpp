// "Printed.dat" as any crash or editor may leave it: reading, writing back and the time texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PrintedHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view content(reinterpret_cast<const char*>(pData), nSize);
    const std::vector<PrintedRow> rows = DecodePrintedHistory(content);
    const std::string strEncoded = EncodePrintedHistory(rows);
    // What is written reads back as the same number of rows.
    if (DecodePrintedHistory(strEncoded).size() != rows.size())
        std::abort();
    (void)EncodePrintedExport(rows);
    for (const PrintedRow& row : rows)
        (void)FormatTotalPrintTime(row[1], row[2]);
    return 0;
}
