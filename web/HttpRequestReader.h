#pragma once
// CHttpRequestReader: cuts one HTTP/1.1 request at a time out of what a connection sends,
// keeping no more than the limits allow, and refuses what breaks them or is not plain
// HTTP/1.x with the status to answer. A request is handed on re-written (one CRLF per line,
// one Content-Length), so whatever parses it next sees exactly the request this reader saw.
// A request the caller streams (SetStreamed: a job upload) is complete at the end of its head,
// whatever its length, and its body is left to the caller.
// Plain C++: what it keeps is bounded by the head and body limits alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SHttpRequest {
    std::string strMethod, strTarget, strVersion; // version: "HTTP/1.0" or "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> fields;
    std::string strBody;
    bool bKeepAlive = true; // the connection may carry another request after this one
    // A streamed request: its body is not read here; its Content-Length, when it has one.
    bool bStreamed = false;
    bool bHasLength = false;
    std::uint64_t nStreamBytes = 0;
    std::string Text() const; // as handed on
    // The first field of this name (in any case), empty when there is none.
    std::string Field(std::string_view strName) const;
};

class CHttpRequestReader {
public:
    enum class EState { Reading, Complete, Refused };

    CHttpRequestReader(std::size_t nMaxHeadBytes, std::uint64_t nMaxBodyBytes)
        : m_nMaxHeadBytes(nMaxHeadBytes), m_nMaxBodyBytes(nMaxBodyBytes) {}

    // Takes bytes up to the end of one request and returns how many it took; takes none once
    // a request is complete (until Take) or refused.
    std::size_t Feed(std::string_view data);
    // Requests of these methods and targets are streamed (see above).
    void SetStreamed(std::function<bool(std::string_view strMethod, std::string_view strTarget)> fn) {
        m_fnStreamed = std::move(fn);
    }
    EState State() const { return m_eState; }
    bool Started() const { return m_eState != EState::Reading || m_nHeadBytes > 0; }
    // The complete request; the reader then waits for the next one.
    SHttpRequest Take();
    // Once refused: the status to answer (400, 413, 431, 501, 505) and why.
    int RefusedStatus() const { return m_nRefusedStatus; }
    const std::string& RefusedReason() const { return m_strRefusedReason; }

private:
    void EndOfHead();
    void Refuse(int nStatus, std::string strReason);

    std::size_t m_nMaxHeadBytes;
    std::uint64_t m_nMaxBodyBytes;
    std::function<bool(std::string_view, std::string_view)> m_fnStreamed;
    EState m_eState = EState::Reading;
    std::string m_strHead;        // the head so far, leading blank lines dropped
    std::size_t m_nHeadBytes = 0; // counted against the limit, blank lines too
    std::size_t m_nLineStart = 0; // in m_strHead
    bool m_bInMethod = true;      // the request line's method has not ended yet
    bool m_bMethodSeen = false;
    bool m_bInBody = false;
    std::uint64_t m_nBodyLeft = 0;
    SHttpRequest m_request;
    int m_nRefusedStatus = 0;
    std::string m_strRefusedReason;
};
