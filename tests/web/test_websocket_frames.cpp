// The WebSocket protocol on its own: which requests are handshakes the server answers, the
// frames it writes, and what a client's bytes become: whole messages however they are cut,
// control frames between fragments, and the close code for what breaks the protocol.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpRequestReader.h"
#include "WebSocketFrames.h"

namespace {

using EState = CWsFrameReader::EState;

// A frame as a client sends it: masked with a fixed key.
std::string ClientFrame(std::uint8_t nFirst, const std::string& payload, bool bMasked = true) {
    // The first byte holds the final-fragment bit on top and the opcode in its low four bits. So
    // 0x81 is a whole text message, 0x01 the first fragment of one, 0x80 the last continuation,
    // 0x89 a ping and 0x88 a close.
    std::string frame(1, char(nFirst));
    const std::uint8_t nMaskBit = bMasked ? 0x80 : 0;
    // Up to 125 the length sits in the low seven bits. The value 126 there announces two length
    // bytes and 127 announces eight, the highest byte first: 300 bytes become 126, 0x01, 0x2C.
    if (payload.size() < 126) {
        frame.push_back(char(nMaskBit | payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame.push_back(char(nMaskBit | 126));
        frame.push_back(char(payload.size() >> 8));
        frame.push_back(char(payload.size() & 0xFF));
    } else {
        frame.push_back(char(nMaskBit | 127));
        // The size is widened to 64 bits before the shift, because shifting a 32-bit size by 56
        // would be undefined.
        for (int nShift = 56; nShift >= 0; nShift -= 8)
            frame.push_back(char((std::uint64_t(payload.size()) >> nShift) & 0xFF));
    }
    const std::uint8_t mask[4] = {0x37, 0xFA, 0x21, 0x3D};
    if (bMasked)
        frame.append(reinterpret_cast<const char*>(mask), 4);
    // Byte i is combined with key byte i % 4, counted from the start of this payload; the same XOR
    // gives the reader the text back. An unmasked frame carries neither key nor change.
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(bMasked ? char(std::uint8_t(payload[i]) ^ mask[i % 4]) : payload[i]);
    return frame;
}

// A fail code of 0 means that the reader had not failed when the bytes ran out.
struct SRead {
    std::vector<SWsMessage> messages;
    int nFailCode = 0;
};

// Feeds the bytes in pieces of nStep (0: at once), taking every message as it is ready.
SRead ReadAll(const std::string& bytes, std::size_t nMax = 1024, std::size_t nStep = 0) {
    CWsFrameReader reader(nMax);
    SRead read;
    std::size_t nAt = 0;
    // Feed may take less than it is offered, so the position moves by what it took and the rest is
    // offered again. A failed reader takes nothing, and without the state check the loop would
    // then never end.
    while (nAt < bytes.size() && reader.State() != EState::Failed) {
        const std::size_t nPiece = nStep ? std::min(nStep, bytes.size() - nAt) : bytes.size() - nAt;
        nAt += reader.Feed(std::string_view(bytes).substr(nAt, nPiece));
        // There is one Take for each Feed, which relies on the reader stopping at the end of a
        // message even when the piece holds several more.
        if (reader.State() == EState::Message)
            read.messages.push_back(reader.Take());
    }
    read.nFailCode = reader.State() == EState::Failed ? reader.FailCode() : 0;
    return read;
}

// The request has just the fields given, so a test can leave one out or spoil it.
SHttpRequest Handshake(std::vector<std::pair<std::string, std::string>> fields,
                       const std::string& strMethod = "GET", const std::string& strVersion = "HTTP/1.1") {
    SHttpRequest request;
    request.strMethod = strMethod;
    request.strTarget = "/api/v1/events";
    request.strVersion = strVersion;
    request.fields = std::move(fields);
    return request;
}

} // namespace

TEST(WebSocketFrames, MessagesComeWholeHoweverTheBytesAreCut) {
    // The close payload is its code, 0x03E8 or 1000, and then the reason. The reason is a separate
    // literal because the "b" of "bye" is a hex digit and would be read into the escape before it.
    const std::string bytes = ClientFrame(0x81, R"({"type":"auth","key":"k"})") +
                              // "Hello" in two fragments with a ping between them
                              ClientFrame(0x01, "Hel") + ClientFrame(0x89, "p") + ClientFrame(0x80, "lo") +
                              ClientFrame(0x81, std::string(300, 'x')) + ClientFrame(0x81, "") +
                              ClientFrame(0x88, std::string("\x03\xe8", 2) + "bye");
    // One byte at a time cuts inside every header, length and mask key; seven puts the cuts at
    // changing places in the frames.
    for (std::size_t nStep : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
        SCOPED_TRACE(nStep);
        const SRead read = ReadAll(bytes, 1024, nStep);
        EXPECT_EQ(read.nFailCode, 0);
        // Seven frames make six messages, since the two fragments come out as one. The ping is
        // complete before the last fragment arrives and so stands ahead of "Hello".
        ASSERT_EQ(read.messages.size(), 6u);
        EXPECT_EQ(read.messages[0].strPayload, R"({"type":"auth","key":"k"})");
        EXPECT_EQ(read.messages[1].eOpcode, EWsOpcode::Ping); // answered before the message it interrupts
        EXPECT_EQ(read.messages[1].strPayload, "p");
        EXPECT_EQ(read.messages[2].eOpcode, EWsOpcode::Text);
        EXPECT_EQ(read.messages[2].strPayload, "Hello");
        EXPECT_EQ(read.messages[3].strPayload, std::string(300, 'x'));
        EXPECT_EQ(read.messages[4].strPayload, "");
        EXPECT_EQ(read.messages[5].eOpcode, EWsOpcode::Close);
        EXPECT_EQ(read.messages[5].strPayload, std::string("\x03\xe8", 2) + "bye");
    }
}

TEST(WebSocketFrames, WhatBreaksTheProtocolOrTheSizeIsRefusedWithItsCode) {
    // Each size case is just past its limit: a control frame holds at most 125 bytes, the reader
    // here 1024, and two fragments of 600 pass alone but make 1200. The headers written by hand
    // give their length of 10, as a plain C string would end at the first zero byte. The huge
    // length is 2^32.
    const struct {
        const char* pszCase;
        std::string bytes;
        int nCode;
    } cases[] = {
        {"unmasked", ClientFrame(0x81, "hi", false), kWsCloseProtocol},
        {"reserved bit", ClientFrame(0xC1, "hi"), kWsCloseProtocol},
        {"unknown opcode", ClientFrame(0x83, "hi"), kWsCloseProtocol},
        {"continuation of nothing", ClientFrame(0x80, "hi"), kWsCloseProtocol},
        {"new message inside a fragmented one", ClientFrame(0x01, "a") + ClientFrame(0x81, "b"),
         kWsCloseProtocol},
        {"fragmented ping", ClientFrame(0x09, "p"), kWsCloseProtocol},
        {"ping of 126 bytes", ClientFrame(0x89, std::string(126, 'p')), kWsCloseProtocol},
        {"length with its top bit", std::string("\x81\xff\x80\0\0\0\0\0\0\0", 10) + "mask", kWsCloseProtocol},
        {"one message over the size", ClientFrame(0x81, std::string(1025, 'x')), kWsCloseTooBig},
        {"fragments over the size",
         ClientFrame(0x01, std::string(600, 'x')) + ClientFrame(0x80, std::string(600, 'x')), kWsCloseTooBig},
        // Refused from its header: the reader never waits for, or keeps, a body of that size.
        {"a huge announced length", std::string("\x81\xff\0\0\0\x01\0\0\0\0", 10) + "mask", kWsCloseTooBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CWsFrameReader reader(1024);
        const std::size_t nTaken = reader.Feed(c.bytes);
        if (reader.State() == EState::Message) { // a first fragment's neighbour may come first
            reader.Take();
            // The second Feed starts where the first one stopped, so no byte is read twice.
            reader.Feed(std::string_view(c.bytes).substr(nTaken));
        }
        ASSERT_EQ(reader.State(), EState::Failed);
        EXPECT_EQ(reader.FailCode(), c.nCode);
        EXPECT_FALSE(reader.FailReason().empty());
        // Failure is final: later bytes are not taken, whatever they are.
        EXPECT_EQ(reader.Feed("more"), 0u);
    }
}

TEST(WebSocketFrames, ServerFramesAreUnmaskedWithTheShortestLengthAndCloseReasonsFitAControlFrame) {
    EXPECT_EQ(WsFrame(EWsOpcode::Text, "hi"), std::string("\x81\x02hi", 4));
    // 300 is 0x012C, so the header has four bytes and the frame 304. The second byte is 0x7E
    // without the mask bit.
    const std::string medium = WsFrame(EWsOpcode::Text, std::string(300, 'x'));
    EXPECT_EQ(medium.substr(0, 4), std::string("\x81\x7e\x01\x2c", 4));
    EXPECT_EQ(medium.size(), 304u);
    // 70000 is above 65535 and needs the eight-byte length; it is 0x11170, which gives the last
    // three bytes 01 11 70.
    const std::string large = WsFrame(EWsOpcode::Text, std::string(70000, 'x'));
    EXPECT_EQ(large.substr(0, 10), std::string("\x81\x7f\0\0\0\0\0\x01\x11\x70", 10));

    // The payload length of 4 counts the two bytes of the code, 0x03F0, as well as the text.
    EXPECT_EQ(WsCloseFrame(1008, "no"), std::string("\x88\x04\x03\xf0no", 6));
    // 62 two-byte characters: 122 of their bytes fit, never half a character.
    std::string reason;
    // This makes 124 bytes. A control frame leaves 125 - 2 = 123 for the reason, and a cut at 123
    // would split the last character.
    for (int i = 0; i < 62; ++i)
        reason += "é";
    const std::string close = WsCloseFrame(1008, reason);
    EXPECT_EQ(std::uint8_t(close[1]), 2 + 122);
    EXPECT_EQ(close.substr(4), reason.substr(0, 122));
}

TEST(WebSocketFrames, OnlyAWholeVersion13HandshakeIsAnswered) {
    const std::pair<std::string, std::string> upgrade{"Upgrade", "websocket"},
        connection{"Connection", "keep-alive, Upgrade"}, version{"Sec-WebSocket-Version", "13"},
        key{"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="};
    // Asking for an upgrade and asking for it correctly are separate questions: the first needs
    // only the Upgrade field, in either case of letters, and the second returns an empty text when
    // nothing is wrong.
    EXPECT_TRUE(IsWebSocketUpgrade(Handshake({{"upgrade", "WebSocket"}})));
    EXPECT_FALSE(IsWebSocketUpgrade(Handshake({{"Upgrade", "h2c"}})));
    EXPECT_EQ(WebSocketHandshakeProblem(Handshake({upgrade, connection, version, key})), "");
    // Each case differs from the accepted handshake above in one point, so a refusal can only come
    // from that point.
    const struct {
        const char* pszCase;
        SHttpRequest request;
    } bad[] = {
        {"POST", Handshake({upgrade, connection, version, key}, "POST")},
        {"HTTP/1.0", Handshake({upgrade, connection, version, key}, "GET", "HTTP/1.0")},
        {"no Connection: Upgrade", Handshake({upgrade, {"Connection", "keep-alive"}, version, key})},
        {"version 8", Handshake({upgrade, connection, {"Sec-WebSocket-Version", "8"}, key})},
        {"no key", Handshake({upgrade, connection, version})},
        {"key of 15 bytes",
         Handshake({upgrade, connection, version, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ="}})},
        {"key not base64",
         Handshake({upgrade, connection, version, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25j*Q=="}})},
    };
    for (const auto& c : bad)
        EXPECT_NE(WebSocketHandshakeProblem(c.request), "") << c.pszCase;
}
