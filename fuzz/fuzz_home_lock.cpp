// The home lock's file on any text: who it names, if anyone. A text it takes names a positive
// process and reads back the same when written again as the console writes it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HomeLock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    const auto holder = CHomeLock::ParseHolder(text);
    if (!holder)
        return 0;
    if (holder->nPid <= 0 || holder->strProgram.find('\n') != std::string::npos ||
        holder->strHost.find('\n') != std::string::npos)
        std::abort();
    const std::string strAgain =
        std::to_string(holder->nPid) + "\n" + holder->strProgram + "\n" + holder->strHost + "\n";
    const auto again = CHomeLock::ParseHolder(strAgain);
    if (!again || again->nPid != holder->nPid || again->strProgram != holder->strProgram ||
        again->strHost != holder->strHost)
        std::abort();
    return 0;
}
