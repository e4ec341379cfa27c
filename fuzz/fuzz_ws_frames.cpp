// The WebSocket frame reader on any bytes, fed in pieces whose size the first byte picks: it
// never takes more than it is given, takes everything while no message is ready, keeps no
// message over its limit, and refuses only with a close code it may send.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "WebSocketFrames.h"

namespace {
constexpr std::size_t kMaxMessage = 256;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0)
        return 0;
    const std::size_t nStep = pData[0] % 16 + 1;
    std::string_view rest(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    CWsFrameReader reader(kMaxMessage);
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, nStep);
        const std::size_t nTaken = reader.Feed(piece);
        if (nTaken > piece.size())
            std::abort();
        rest.remove_prefix(nTaken);
        switch (reader.State()) {
        case CWsFrameReader::EState::Reading:
            if (nTaken != piece.size())
                std::abort();
            break;
        case CWsFrameReader::EState::Message: {
            const SWsMessage message = reader.Take();
            const bool bControl = (std::uint8_t(message.eOpcode) & 0x8) != 0;
            if (message.eOpcode == EWsOpcode::Continuation ||
                message.strPayload.size() > (bControl ? kWsMaxControlPayload : kMaxMessage))
                std::abort();
            break;
        }
        case CWsFrameReader::EState::Failed:
            if ((reader.FailCode() != kWsCloseProtocol && reader.FailCode() != kWsCloseTooBig) ||
                reader.Feed(rest) != 0)
                std::abort();
            return 0;
        }
    }
    return 0;
}
