/*
 * Feed cuts a byte stream into requests: it gathers the head line by line, hands it to EndOfHead
 * at the blank line, then gathers as many body bytes as Content-Length named. EndOfHead checks the
 * request line and fields and either fills m_request, leaving body bytes to come or completing at
 * once, or calls Refuse. Reading moves to Complete or Refused, and Feed takes nothing in either
 * state; Take hands the request out and sets the reader back to Reading. Bytes past the end of a
 * request stay with the caller, who feeds them again after Take.
 */
#include "HttpRequestReader.h"

#include <algorithm>

namespace {

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    // Setting bit 0x20 folds A-Z onto a-z, so one range test covers both cases: 'A' (0x41) becomes
    // 0x61. No byte that isn't a letter lands in the range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

bool IsToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(c); });
}

// Field values: visible characters, spaces, tabs and bytes above ASCII; no control character.
bool IsFieldValue(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        // Where char is signed, bytes above 0x7F are negative and would fail the 0x20 test, so the
        // comparison is made unsigned.
        const unsigned char c = ch;
        return c == '\t' || (c >= 0x20 && c != 0x7F);
    });
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// ASCII only and independent of the locale, so bytes above 0x7F compare exactly in SameText.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// Whether a comma-separated field value holds the token.
bool HasToken(std::string_view value, std::string_view token) {
    // Takes one element per round: "Keep-Alive, close" is tested as "Keep-Alive", then as "close"
    // once Trimmed drops the space. Only whole elements match, so "closed" is not "close".
    while (!value.empty()) {
        const std::size_t nComma = value.find(',');
        if (SameText(Trimmed(value.substr(0, nComma)), token))
            return true;
        value = nComma == std::string_view::npos ? std::string_view() : value.substr(nComma + 1);
    }
    return false;
}

// Methods the page's HTTP parser knows; a token beyond these is not implemented here.
constexpr std::string_view kMethods[] = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};

} // namespace

std::string SHttpRequest::Text() const {
    std::string str = strMethod + ' ' + strTarget + ' ' + strVersion + "\r\n";
    for (const auto& [strName, strValue] : fields)
        str += strName + ": " + strValue + "\r\n";
    str += "\r\n";
    return str + strBody;
}

std::string SHttpRequest::Field(std::string_view strName) const {
    for (const auto& [strField, strValue] : fields)
        if (SameText(strField, strName))
            return strValue;
    return {};
}

// May be called with pieces cut anywhere: the members carry a half line, the method check and the
// body count from one call to the next.
std::size_t CHttpRequestReader::Feed(std::string_view data) {
    std::size_t n = 0;
    while (n < data.size() && m_eState == EState::Reading) {
        if (m_bInBody) {
            // The minimum is taken in 64 bits, and the cast cannot lose anything since the result
            // is at most the size of data.
            const std::size_t nTake = std::size_t(std::min<std::uint64_t>(m_nBodyLeft, data.size() - n));
            m_request.strBody.append(data.substr(n, nTake));
            n += nTake;
            m_nBodyLeft -= nTake;
            if (m_nBodyLeft == 0) {
                m_bInBody = false;
                m_eState = EState::Complete;
            }
            continue;
        }
        const std::size_t nLf = data.find('\n', n);
        const std::size_t nTake = (nLf == std::string_view::npos ? data.size() : nLf + 1) - n;
        // m_nHeadBytes never passes the limit, so the subtraction cannot wrap. With a limit of
        // 16384 and 16380 counted, a piece of 10 bytes is refused and 4 are reported as taken; a
        // head of exactly 16384 bytes passes.
        if (nTake > m_nMaxHeadBytes - m_nHeadBytes) {
            Refuse(431, "request line and header fields over " + std::to_string(m_nMaxHeadBytes) + " bytes");
            return n + (m_nMaxHeadBytes - m_nHeadBytes);
        }
        // Not HTTP from its first bytes (TLS to the plain port, say): no need to wait for a line.
        for (std::size_t i = n; m_bInMethod && i < n + nTake; ++i) {
            // CR and LF are let through only before the method's first character. "GET" followed
            // by CR is refused at the CR, since the method must end in a space.
            const char c = data[i];
            if (IsTokenChar(c))
                m_bMethodSeen = true;
            else if (c == ' ' && m_bMethodSeen)
                m_bInMethod = false;
            else if (m_bMethodSeen || (c != '\r' && c != '\n')) {
                Refuse(400, "not HTTP");
                return i + 1;
            }
        }
        m_strHead.append(data.substr(n, nTake));
        m_nHeadBytes += nTake;
        n += nTake;
        if (nLf == std::string_view::npos)
            break;
        // The line may have arrived over several calls, so it is read from m_strHead, not from
        // data. A bare LF ends a line as well as CRLF does.
        std::string_view line = std::string_view(m_strHead).substr(m_nLineStart);
        line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // m_nLineStart stays 0 until a line with content has been stored, which is how a blank
        // line before the request is told from the one that ends the head.
        if (!line.empty())
            m_nLineStart = m_strHead.size();
        else if (m_nLineStart == 0)
            m_strHead.clear(); // blank lines before a request are passed over
        else
            EndOfHead();
    }
    return n;
}

// Called with at least a request line and the blank line in m_strHead, each ended by LF, so
// lines[0] exists and the find below always succeeds. The views point into m_strHead, which Refuse
// clears; that is why each refusal returns at once.
void CHttpRequestReader::EndOfHead() {
    std::vector<std::string_view> lines;
    for (std::string_view rest = m_strHead; !rest.empty();) {
        const std::size_t nLf = rest.find('\n');
        std::string_view line = rest.substr(0, nLf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        rest.remove_prefix(nLf + 1);
    }
    lines.pop_back(); // the blank line

    const std::string_view requestLine = lines[0];
    const std::size_t nSp1 = requestLine.find(' ');
    const std::size_t nSp2 = nSp1 == std::string_view::npos ? nSp1 : requestLine.find(' ', nSp1 + 1);
    if (nSp2 == std::string_view::npos)
        return Refuse(400, "no request line");
    const std::string_view method = requestLine.substr(0, nSp1);
    const std::string_view target = requestLine.substr(nSp1 + 1, nSp2 - nSp1 - 1);
    const std::string_view version = requestLine.substr(nSp2 + 1);
    // Feed lets a lone CR through ahead of the method; it ends up inside this view and is refused
    // here.
    if (!IsToken(method))
        return Refuse(400, "no request line");
    const bool bVisible = !target.empty() && std::all_of(target.begin(), target.end(),
                                                         [](char c) { return c > 0x20 && c < 0x7F; });
    if (!bVisible || (target[0] != '/' && target != "*"))
        return Refuse(400, "not a request target");
    // The form is checked before the number: "HTTP/2.0" has the right shape and gets 505 below,
    // while "HTTP/11" gets 400.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return Refuse(400, "no HTTP version");
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return Refuse(505, "only HTTP/1.0 and HTTP/1.1 are spoken here");
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
        return Refuse(501, "method not implemented");

    SHttpRequest request;
    request.strMethod = method;
    request.strTarget = target;
    request.strVersion = version;
    bool bLength = false, bClose = false, bKeepAlive = false;
    std::uint64_t nLength = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t nColon = line.find(':');
        // A space is no token character, so "Host : x" and a continuation line that starts with a
        // space are both refused.
        if (nColon == std::string_view::npos || !IsToken(line.substr(0, nColon)))
            return Refuse(400, "not a header field");
        const std::string_view name = line.substr(0, nColon);
        const std::string_view value = Trimmed(line.substr(nColon + 1));
        if (!IsFieldValue(value))
            return Refuse(400, "not a header field");
        // Refused whatever its value, so that Content-Length alone decides where the body ends.
        if (SameText(name, "Transfer-Encoding"))
            return Refuse(501, "no transfer coding is taken");
        if (SameText(name, "Content-Length")) {
            // At most 18 digits stays below 10^18, which fits in 64 bits, so stoull cannot
            // overflow and throw.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return Refuse(400, "not a Content-Length");
            const std::uint64_t nValue = std::stoull(std::string(value));
            // Repeats are compared as numbers: "5" and "005" agree, and only the first is kept in
            // the fields; "5" and "6" are refused.
            if (bLength && nValue != nLength)
                return Refuse(400, "two Content-Lengths");
            if (bLength)
                continue;
            bLength = true;
            nLength = nValue;
        }
        if (SameText(name, "Connection")) {
            bClose = bClose || HasToken(value, "close");
            bKeepAlive = bKeepAlive || HasToken(value, "keep-alive");
        }
        request.fields.emplace_back(name, value);
    }
    // "close" wins over "keep-alive". Without either, HTTP/1.1 stays open and HTTP/1.0 closes.
    request.bKeepAlive = !bClose && (version == "HTTP/1.1" || bKeepAlive);
    // Asked before the body limit is applied, so a streamed request is not refused for its length.
    // The target passed still has its query string.
    if (m_fnStreamed && m_fnStreamed(method, target)) {
        request.bStreamed = true;
        request.bHasLength = bLength;
        request.nStreamBytes = nLength;
        m_request = std::move(request);
        m_strHead.clear();
        m_nLineStart = 0;
        m_eState = EState::Complete;
        return;
    }
    if (nLength > m_nMaxBodyBytes)
        return Refuse(413, "a body of " + std::to_string(nLength) + " bytes; this request takes " +
                               std::to_string(m_nMaxBodyBytes));
    m_request = std::move(request);
    m_strHead.clear();
    m_nLineStart = 0;
    m_nBodyLeft = nLength;
    m_bInBody = nLength > 0;
    // A request without a body has to complete here: Feed's body branch runs only when more bytes
    // come.
    if (!m_bInBody)
        m_eState = EState::Complete;
}

// A moved-from request has unspecified contents, so m_request is set anew. The head count starts
// again at 0, giving the next request the full limit; the limits and the streaming test stay.
SHttpRequest CHttpRequestReader::Take() {
    SHttpRequest request = std::move(m_request);
    m_request = {};
    m_strHead.clear();
    m_nHeadBytes = 0;
    m_nLineStart = 0;
    m_bInBody = false;
    m_nBodyLeft = 0;
    m_bInMethod = true;
    m_bMethodSeen = false;
    m_eState = EState::Reading;
    return request;
}

void CHttpRequestReader::Refuse(int nStatus, std::string strReason) {
    m_eState = EState::Refused;
    m_nRefusedStatus = nStatus;
    m_strRefusedReason = std::move(strReason);
    m_strHead.clear();
    m_strHead.shrink_to_fit();
}
