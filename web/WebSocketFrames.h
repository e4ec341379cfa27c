#pragma once
// The WebSocket protocol as the page's server speaks it (RFC 6455): whether a request asks for
// a WebSocket and what is wrong with its handshake, the frames written to a client (never
// masked), and a reader that cuts what a client sends (always masked) into whole messages,
// refusing what breaks the protocol or the size the caller allows. Plain C++: what the reader
// keeps is bounded by that size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SHttpRequest;

enum class EWsOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

inline constexpr int kWsCloseNormal = 1000;
inline constexpr int kWsCloseGoingAway = 1001;
inline constexpr int kWsCloseProtocol = 1002;
inline constexpr int kWsClosePolicy = 1008;
inline constexpr int kWsCloseTooBig = 1009;
inline constexpr std::size_t kWsMaxControlPayload = 125;

// A request with "Upgrade: websocket": it is answered as a WebSocket or refused, never as a page.
bool IsWebSocketUpgrade(const SHttpRequest& request);
// Empty when the request is a WebSocket handshake the server can answer; else why not.
std::string WebSocketHandshakeProblem(const SHttpRequest& request);
// A header field's value (those of that name, in any case, joined by commas); empty when absent.
std::string HttpField(const SHttpRequest& request, std::string_view strName);

std::string WsFrame(EWsOpcode eOpcode, std::string_view payload);
// A close frame with its code and the reason cut to what a control frame holds, at a whole
// UTF-8 character.
std::string WsCloseFrame(int nCode, std::string_view strReason);

struct SWsMessage {
    EWsOpcode eOpcode = EWsOpcode::Text; // never Continuation: a message is whole
    std::string strPayload;              // of a close: its code (2 bytes) and reason
};

class CWsFrameReader {
public:
    enum class EState { Reading, Message, Failed };

    // nMaxMessage: the most a message (all its fragments) may hold.
    explicit CWsFrameReader(std::size_t nMaxMessage) : m_nMaxMessage(nMaxMessage) {}

    // Takes bytes up to the end of one message and returns how many it took; takes none once a
    // message is ready (until Take) or the client broke the protocol.
    std::size_t Feed(std::string_view data);
    EState State() const { return m_eState; }
    // The ready message; the reader then goes on with the next.
    SWsMessage Take();
    // Once failed: the close code to answer with (1002, 1009) and why.
    int FailCode() const { return m_nFailCode; }
    const std::string& FailReason() const { return m_strFailReason; }

private:
    bool StartFrame(); // the header is whole: checks it; false when it failed
    void EndFrame();
    void Fail(int nCode, std::string strReason);

    std::size_t m_nMaxMessage;
    EState m_eState = EState::Reading;
    std::uint8_t m_header[14] = {};
    std::size_t m_nHeader = 0;    // bytes of the frame's header so far
    bool m_bInPayload = false;    // the header is read; the payload comes
    std::uint64_t m_nPayload = 0; // of this frame
    std::uint64_t m_nPayloadRead = 0;
    std::uint8_t m_mask[4] = {};
    EWsOpcode m_eFrameOpcode = EWsOpcode::Text;
    bool m_bFin = false;
    bool m_bFragmented = false; // a data message's first frame came without FIN
    EWsOpcode m_eDataOpcode = EWsOpcode::Text;
    std::string m_strData;    // the data message so far
    std::string m_strControl; // a control frame's payload so far
    SWsMessage m_ready;
    int m_nFailCode = 0;
    std::string m_strFailReason;
};
