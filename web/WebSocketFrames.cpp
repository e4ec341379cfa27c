/*
 * Judges the upgrade request and converts between bytes and WebSocket frames. The request checks
 * read header fields through HttpField; WsFrame builds what is sent, in a single frame each time.
 * CWsFrameReader is a state machine: Feed gathers a header, StartFrame checks it, the payload is
 * unmasked into a buffer, and EndFrame either waits for more fragments or makes a message ready.
 * The caller must Take that message before Feed accepts more bytes, and a failure is final.
 */
#include "WebSocketFrames.h"

#include <algorithm>

#include "HttpRequestReader.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c;
}

// ASCII letters only. The sizes are compared first, as std::equal would otherwise read past a
// shorter b.
bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whether a comma-separated field value holds the token.
bool HasToken(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        const std::size_t nComma = value.find(',');
        if (SameText(Trimmed(value.substr(0, nComma)), token))
            return true;
        value = nComma == std::string_view::npos ? std::string_view() : value.substr(nComma + 1);
    }
    return false;
}

// The handshake's key: 16 bytes in base64, so 22 characters of the alphabet and "==".
bool IsHandshakeKey(std::string_view key) {
    if (key.size() != 24 || key.substr(22) != "==")
        return false;
    return std::all_of(key.begin(), key.begin() + 22, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '/';
    });
}

// 0 to 2 carry data and 8 to 10 are control frames; the other values are reserved by the protocol.
bool IsKnownOpcode(std::uint8_t n) {
    return n <= 0x2 || (n >= 0x8 && n <= 0xA);
}

bool IsControl(EWsOpcode e) {
    return (std::uint8_t(e) & 0x8) != 0;
}

} // namespace

std::string HttpField(const SHttpRequest& request, std::string_view strName) {
    // Fields of one name are one list (RFC 9110 5.3): "Connection: close" and "Connection: Upgrade".
    std::string strJoined;
    for (const auto& [strField, strValue] : request.fields) {
        if (!SameText(strField, strName))
            continue;
        if (!strJoined.empty())
            strJoined += ", ";
        strJoined += Trimmed(strValue);
    }
    return strJoined;
}

bool IsWebSocketUpgrade(const SHttpRequest& request) {
    return HasToken(HttpField(request, "Upgrade"), "websocket");
}

// The Upgrade field is not looked at here; IsWebSocketUpgrade covers it. A repeated version or key
// field is refused, since HttpField joins them into "13, 13" or a key longer than 24 characters.
std::string WebSocketHandshakeProblem(const SHttpRequest& request) {
    if (request.strMethod != "GET")
        return "a WebSocket is asked for with GET";
    if (request.strVersion != "HTTP/1.1")
        return "a WebSocket needs HTTP/1.1";
    if (!HasToken(HttpField(request, "Connection"), "upgrade"))
        return "a WebSocket handshake needs Connection: Upgrade";
    if (HttpField(request, "Sec-WebSocket-Version") != "13")
        return "only WebSocket version 13 is spoken here";
    if (!IsHandshakeKey(HttpField(request, "Sec-WebSocket-Key")))
        return "Sec-WebSocket-Key is not 16 bytes in base64";
    if (!request.strBody.empty())
        return "a WebSocket handshake has no body";
    return {};
}

std::string WsFrame(EWsOpcode eOpcode, std::string_view payload) {
    std::string frame;
    // 10 is the longest header written here: two bytes and a 64-bit length, with no mask.
    frame.reserve(payload.size() + 10);
    // 0x80 is FIN: each frame is a whole message.
    frame.push_back(char(0x80 | std::uint8_t(eOpcode)));
    const std::uint64_t n = payload.size();
    // The shortest length form that fits is used, high byte first. 300 bytes give 126, 0x01, 0x2C;
    // 70000 need the eight-byte form.
    if (n < 126) {
        frame.push_back(char(n));
    } else if (n <= 0xFFFF) {
        frame.push_back(char(126));
        frame.push_back(char(n >> 8));
        frame.push_back(char(n & 0xFF));
    } else {
        frame.push_back(char(127));
        for (int nShift = 56; nShift >= 0; nShift -= 8)
            frame.push_back(char((n >> nShift) & 0xFF));
    }
    frame.append(payload);
    return frame;
}

std::string WsCloseFrame(int nCode, std::string_view strReason) {
    // The code takes 2 of the 125 bytes, leaving 123. If a two-byte character sits at 122 and 123,
    // byte 123 is a continuation byte, so the cut moves back to 122. A reason that fits skips the
    // loop and is not read past its end.
    std::size_t nReason = std::min(strReason.size(), kWsMaxControlPayload - 2);
    // Never half a character: back off over continuation bytes.
    while (nReason < strReason.size() && nReason > 0 && (std::uint8_t(strReason[nReason]) & 0xC0) == 0x80)
        --nReason;
    std::string payload;
    payload.push_back(char((nCode >> 8) & 0xFF));
    payload.push_back(char(nCode & 0xFF));
    payload.append(strReason.substr(0, nReason));
    return WsFrame(EWsOpcode::Close, payload);
}

std::size_t CWsFrameReader::Feed(std::string_view data) {
    std::size_t nTaken = 0;
    while (m_eState == EState::Reading && nTaken < data.size()) {
        if (!m_bInPayload) {
            // Headers are taken byte by byte because their length shows only in the second byte:
            // 2, plus 0, 2 or 8 for the length, plus 4 for the mask. The maximum of 14 is the size
            // of m_header.
            m_header[m_nHeader++] = std::uint8_t(data[nTaken++]);
            std::size_t nWanted = 2;
            if (m_nHeader >= 2) {
                const std::uint8_t nLen7 = m_header[1] & 0x7F;
                nWanted += (nLen7 == 126 ? 2 : nLen7 == 127 ? 8 : 0) + ((m_header[1] & 0x80) ? 4 : 0);
            }
            if (m_nHeader < nWanted)
                continue;
            if (!StartFrame())
                return nTaken;
            // An empty payload has no byte to wait for; without this the message would stay
            // unfinished until the next frame began.
            if (m_nPayload == 0)
                EndFrame();
            continue;
        }
        const std::size_t nPart =
            std::size_t(std::min<std::uint64_t>(m_nPayload - m_nPayloadRead, data.size() - nTaken));
        // Control frames may come between the fragments of a data message, so they have a buffer
        // of their own and leave m_strData alone.
        std::string& target = IsControl(m_eFrameOpcode) ? m_strControl : m_strData;
        // The mask runs from the frame's start, not from this chunk's: after a first chunk of 5
        // bytes the next begins with m_mask[1].
        for (std::size_t i = 0; i < nPart; ++i)
            target.push_back(char(std::uint8_t(data[nTaken + i]) ^ m_mask[(m_nPayloadRead + i) % 4]));
        nTaken += nPart;
        m_nPayloadRead += nPart;
        if (m_nPayloadRead == m_nPayload)
            EndFrame();
    }
    return nTaken;
}

bool CWsFrameReader::StartFrame() {
    const std::uint8_t b0 = m_header[0], b1 = m_header[1];
    if (b0 & 0x70) {
        Fail(kWsCloseProtocol, "reserved bits set, no extension was agreed");
        return false;
    }
    if (!IsKnownOpcode(b0 & 0x0F)) {
        Fail(kWsCloseProtocol, "unknown opcode");
        return false;
    }
    if (!(b1 & 0x80)) {
        Fail(kWsCloseProtocol, "a client's frames are masked");
        return false;
    }
    m_eFrameOpcode = EWsOpcode(b0 & 0x0F);
    m_bFin = (b0 & 0x80) != 0;
    const std::uint8_t nLen7 = b1 & 0x7F;
    // nAt ends where the mask starts: at 2, 4 or 10 by the form of the length. Bytes 0x01, 0x2C
    // after a 126 give 300.
    std::size_t nAt = 2;
    if (nLen7 < 126) {
        m_nPayload = nLen7;
    } else {
        const std::size_t nBytes = nLen7 == 126 ? 2 : 8;
        m_nPayload = 0;
        for (std::size_t i = 0; i < nBytes; ++i)
            m_nPayload = (m_nPayload << 8) | m_header[nAt + i];
        nAt += nBytes;
        if (nBytes == 8 && (m_nPayload >> 63)) {
            Fail(kWsCloseProtocol, "a frame's length has its top bit set");
            return false;
        }
    }
    std::copy_n(m_header + nAt, 4, m_mask);
    if (IsControl(m_eFrameOpcode)) {
        if (!m_bFin || m_nPayload > kWsMaxControlPayload) {
            Fail(kWsCloseProtocol, "a control frame is whole and at most 125 bytes");
            return false;
        }
        // Cleared for a control frame, as m_strData is for a new message below; a continuation
        // clears nothing, so its payload is appended to the fragments before it.
        m_strControl.clear();
    } else if (m_eFrameOpcode == EWsOpcode::Continuation) {
        if (!m_bFragmented) {
            Fail(kWsCloseProtocol, "a continuation frame without a message to continue");
            return false;
        }
    } else {
        if (m_bFragmented) {
            Fail(kWsCloseProtocol, "a new message before the last one ended");
            return false;
        }
        m_eDataOpcode = m_eFrameOpcode;
        m_strData.clear();
    }
    // Checked on the announced length, before any payload is stored. Fragments add up: with a
    // limit of 4096, 3000 bytes held and 2000 announced are refused. The top-bit check above keeps
    // the sum from wrapping round.
    if (!IsControl(m_eFrameOpcode) && m_strData.size() + m_nPayload > m_nMaxMessage) {
        Fail(kWsCloseTooBig, "a message over " + std::to_string(m_nMaxMessage) + " bytes");
        return false;
    }
    m_bInPayload = true;
    m_nPayloadRead = 0;
    return true;
}

void CWsFrameReader::EndFrame() {
    m_bInPayload = false;
    // The next byte starts a new header, even when a message is ready and waits for Take.
    m_nHeader = 0;
    if (IsControl(m_eFrameOpcode)) {
        m_ready = {m_eFrameOpcode, std::move(m_strControl)};
        m_strControl.clear();
        m_eState = EState::Message;
        return;
    }
    // The state stays Reading, so Feed goes straight on to the next fragment.
    if (!m_bFin) {
        m_bFragmented = true;
        return;
    }
    m_bFragmented = false;
    m_ready = {m_eDataOpcode, std::move(m_strData)};
    // A moved-from string has no specified content, so it is emptied explicitly.
    m_strData.clear();
    m_eState = EState::Message;
}

SWsMessage CWsFrameReader::Take() {
    SWsMessage message = std::move(m_ready);
    m_ready = {};
    // After a failure the state stays Failed, so Take cannot restart the reader.
    if (m_eState == EState::Message)
        m_eState = EState::Reading;
    return message;
}

void CWsFrameReader::Fail(int nCode, std::string strReason) {
    m_eState = EState::Failed;
    m_nFailCode = nCode;
    m_strFailReason = std::move(strReason);
    m_strData.clear();
    m_strControl.clear();
}
