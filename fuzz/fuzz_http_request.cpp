// The status page's request reader on any bytes, fed in pieces whose size the first byte
// picks: it never takes more than it is given, takes everything while a request is still
// coming, and every request it completes reads back as itself from a fresh reader.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HttpRequestReader.h"

namespace {
constexpr std::size_t kMaxHead = 512;
constexpr std::uint64_t kMaxBody = 64;

void ReadsBackAsItself(const SHttpRequest& request) {
    const std::string strText = request.Text();
    // The written form adds at most a CR and a space to each line of at least three bytes.
    CHttpRequestReader again(2 * kMaxHead + 64, kMaxBody);
    if (again.Feed(strText) != strText.size() || again.State() != CHttpRequestReader::EState::Complete)
        std::abort();
    const SHttpRequest back = again.Take();
    if (back.Text() != strText || back.bKeepAlive != request.bKeepAlive)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
    if (nSize == 0)
        return 0;
    const std::size_t nStep = pData[0] % 16 + 1;
    std::string_view rest(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    CHttpRequestReader reader(kMaxHead, kMaxBody);
    while (!rest.empty()) {
        const std::string_view piece = rest.substr(0, nStep);
        const std::size_t nTaken = reader.Feed(piece);
        if (nTaken > piece.size())
            std::abort();
        rest.remove_prefix(nTaken);
        switch (reader.State()) {
        case CHttpRequestReader::EState::Reading:
            if (nTaken != piece.size())
                std::abort();
            break;
        case CHttpRequestReader::EState::Complete:
            ReadsBackAsItself(reader.Take());
            break;
        case CHttpRequestReader::EState::Refused:
            if (reader.RefusedStatus() < 400 || reader.RefusedStatus() > 505 || reader.Feed(rest) != 0)
                std::abort();
            return 0;
        }
    }
    return 0;
}
