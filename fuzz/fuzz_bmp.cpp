// BMP files as an operator or a preview build may leave them: reading and decoding every row.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Dib.h"

// The message box of the window side; here nobody is told.
void ShowDibMessage(const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0)
        return 0;
    std::FILE* pFile = fmemopen(const_cast<std::uint8_t*>(pData), nSize, "rb");
    if (pFile == nullptr)
        return 0;
    CDib dib;
    const bool bRead = dib.Read(pFile);
    std::fclose(pFile);
    if (!bRead)
        return 0;
    const DibSize size = dib.GetDimensions();
    if (dib.Bits().size() > nSize || std::int64_t(size.cx) * size.cy > (std::int64_t(64) << 20))
        std::abort(); // nothing stored beyond the file, nothing above 64 megapixels
    std::vector<std::uint32_t> row(std::size_t(size.cx));
    for (int y = 0; y < size.cy; ++y)
        dib.DecodeRow(y, row.data());
    return 0;
}
