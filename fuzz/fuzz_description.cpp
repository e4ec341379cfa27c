// Orbisk's description files as found in TextData/: splitting, composing and the line breaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ConfigArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string strContent(reinterpret_cast<const char*>(pData), nSize);
    const DescriptionFields fields = ParseDescription(strContent);
    (void)ComposeDescription(fields);
    (void)FromFileLineBreaks(ToFileLineBreaks(fields.strText));
    return 0;
}
