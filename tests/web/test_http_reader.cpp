// The status page's request reader on its own: where one request ends and the next begins,
// what is refused with which status, and that nothing beyond the limits is kept.
#include <string>

#include <gtest/gtest.h>

#include "HttpRequestReader.h"

namespace {

using EState = CHttpRequestReader::EState;

struct SRead {
    EState eState = EState::Reading;
    int nStatus = 0;
    std::string strText; // the request as handed on, when complete
    std::size_t nTaken = 0;
};

SRead ReadOne(const std::string& strInput, std::size_t nMaxHead = 16384, std::uint64_t nMaxBody = 0,
              std::size_t nStep = 0) {
    CHttpRequestReader reader(nMaxHead, nMaxBody);
    SRead read;
    const std::size_t nChunk = nStep ? nStep : strInput.size();
    while (read.nTaken < strInput.size() && reader.State() == EState::Reading) {
        const std::size_t n = reader.Feed(std::string_view(strInput).substr(read.nTaken, nChunk));
        read.nTaken += n;
        if (n < std::min(nChunk, strInput.size() - (read.nTaken - n)))
            break;
    }
    read.eState = reader.State();
    read.nStatus = reader.RefusedStatus();
    if (read.eState == EState::Complete)
        read.strText = reader.Take().Text();
    return read;
}

// A request the caller streams is whole at the end of its head, whatever its length: the body's
// bytes are left where they are, the length told, and the next request is read after them.
TEST(HttpRequestReader, AStreamedRequestEndsWithItsHeadAndLeavesItsBody) {
    CHttpRequestReader reader(16384, 10);
    reader.SetStreamed([](std::string_view strMethod, std::string_view strTarget) {
        return strMethod == "POST" && strTarget.substr(0, strTarget.find('?')) == "/up";
    });
    const std::string strHead =
        "POST /up?name=a HTTP/1.1\r\nContent-Length: 99999999999\r\nExpect: 100-continue\r\n\r\n";
    const std::string strInput = strHead + "body bytes";
    EXPECT_EQ(reader.Feed(strInput), strHead.size());
    ASSERT_EQ(reader.State(), EState::Complete) << "far over the body limit, and not refused";
    const SHttpRequest up = reader.Take();
    EXPECT_TRUE(up.bStreamed);
    EXPECT_TRUE(up.bHasLength);
    EXPECT_EQ(up.nStreamBytes, 99999999999u);
    EXPECT_TRUE(up.strBody.empty());
    EXPECT_EQ(up.Field("expect"), "100-continue");
    EXPECT_TRUE(up.bKeepAlive);

    // Without a length it is still whole at its head; any other request keeps the body limit.
    EXPECT_EQ(reader.Feed("POST /up HTTP/1.1\r\nConnection: close\r\n\r\n"), 40u);
    const SHttpRequest bare = reader.Take();
    EXPECT_TRUE(bare.bStreamed);
    EXPECT_FALSE(bare.bHasLength);
    EXPECT_FALSE(bare.bKeepAlive);
    reader.Feed("POST /down HTTP/1.1\r\nContent-Length: 11\r\n\r\n");
    EXPECT_EQ(reader.State(), EState::Refused);
    EXPECT_EQ(reader.RefusedStatus(), 413);
}

TEST(HttpRequestReader, RequestsAreCutWholeAndHandedOnInOneForm) {
    const struct {
        const char* pszInput;
        const char* pszText;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r\n"},
        // Bare LF lines, blank lines before the request and spaces around values.
        {"\r\n\nGET /api/v1/status?x=1 HTTP/1.0\nHost:  a \n\n",
         "GET /api/v1/status?x=1 HTTP/1.0\r\nHost: a\r\n\r\n"},
        // Repeated equal lengths become one.
        {"POST /x HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nab",
         "POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nab"},
        {"OPTIONS * HTTP/1.1\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n"},
        {"GET /%7e\xc3 HTTP/1.1\r\nX: caf\xc3\xa9\tb\r\n\r\n", nullptr}, // a byte above ASCII in the target
        {"GET /\xc3\xa9 HTTP/1.1\r\n\r\n", nullptr},
        {"GET / HTTP/1.1\r\nX: caf\xc3\xa9\tb\r\n\r\n", "GET / HTTP/1.1\r\nX: caf\xc3\xa9\tb\r\n\r\n"},
    };
    for (const auto& c : cases) {
        for (const std::size_t nStep : {std::size_t(0), std::size_t(1), std::size_t(3)}) {
            const SRead read = ReadOne(c.pszInput, 16384, 100, nStep);
            if (!c.pszText) {
                EXPECT_EQ(read.eState, EState::Refused) << c.pszInput;
                continue;
            }
            ASSERT_EQ(read.eState, EState::Complete) << c.pszInput << " in steps of " << nStep;
            EXPECT_EQ(read.strText, c.pszText);
            // What is handed on reads back as itself.
            EXPECT_EQ(ReadOne(read.strText, 16384, 100).strText, read.strText);
        }
    }
}

TEST(HttpRequestReader, WhatBreaksTheRulesIsRefusedWithItsStatus) {
    const std::string strBig(16384, 'a');
    std::string strBlankLines;
    for (int i = 0; i < 8200; ++i)
        strBlankLines += "\r\n";
    const struct {
        std::string strInput;
        int nStatus;
    } cases[] = {
        {"GET /api/v1/status HTTP/1.1\r\nX-Big: " + strBig, 431}, // a header that never ends
        {"GET /" + strBig + " HTTP/1.1\r\n\r\n", 431},
        {strBlankLines, 431}, // blank lines count too
        {"POST /api/v1/status HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 413},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999\r\n\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n", 400},
        {"BREW /pot HTTP/1.1\r\n\r\n", 501},
        {"CONNECT a:80 HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 505},
        {"GET /\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1 \r\n\r\n", 400},
        {"GET x HTTP/1.1\r\n\r\n", 400},
        {"G(T / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHo st: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},
        {std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), 400},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), 400}, // TLS to the plain port
        {"GET\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        const SRead read = ReadOne(c.strInput);
        EXPECT_EQ(read.eState, EState::Refused) << c.strInput.substr(0, 60);
        EXPECT_EQ(read.nStatus, c.nStatus) << c.strInput.substr(0, 60);
    }
}

TEST(HttpRequestReader, TheHeadLimitIsExact) {
    const std::string strStart = "GET / HTTP/1.1\r\nX: ";
    const std::string strEnd = "\r\n\r\n";
    const std::string strFits = strStart + std::string(100 - strStart.size() - strEnd.size(), 'a') + strEnd;
    ASSERT_EQ(strFits.size(), 100u);
    EXPECT_EQ(ReadOne(strFits, 100).eState, EState::Complete);
    EXPECT_EQ(ReadOne(strFits, 99).nStatus, 431);
    // Nothing past the limit is taken.
    EXPECT_LE(ReadOne(std::string(strStart) + std::string(5000, 'a'), 100).nTaken, 101u);
}

TEST(HttpRequestReader, PipelinedRequestsComeOneAtATime) {
    const std::string strTwo =
        "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyzGET /c HTTP/1.1\r\n";
    CHttpRequestReader reader(16384, 10);
    std::string_view rest = strTwo;
    rest.remove_prefix(reader.Feed(rest));
    ASSERT_EQ(reader.State(), EState::Complete);
    EXPECT_EQ(reader.Feed(rest), 0u); // nothing more until this one is taken
    EXPECT_EQ(reader.Take().strTarget, "/a");
    rest.remove_prefix(reader.Feed(rest));
    ASSERT_EQ(reader.State(), EState::Complete);
    const SHttpRequest b = reader.Take();
    EXPECT_EQ(b.strTarget, "/b");
    EXPECT_EQ(b.strBody, "xyz");
    EXPECT_FALSE(reader.Started());
    rest.remove_prefix(reader.Feed(rest));
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(reader.State(), EState::Reading);
    EXPECT_TRUE(reader.Started()); // the third has begun
}

TEST(HttpRequestReader, ConnectionKeptAsEachVersionSays) {
    const struct {
        const char* pszInput;
        bool bKeepAlive;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: Upgrade, CLOSE\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        CHttpRequestReader reader(16384, 0);
        reader.Feed(c.pszInput);
        ASSERT_EQ(reader.State(), EState::Complete) << c.pszInput;
        EXPECT_EQ(reader.Take().bKeepAlive, c.bKeepAlive) << c.pszInput;
    }
}

} // namespace
