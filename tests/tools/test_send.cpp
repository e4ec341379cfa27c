// vantrel-send against a small console stand-in on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "TestPort.h"
#include "ToolTestSupport.h"

namespace {

// How a connection ended, as the receiving side saw it. Orderly is an end of stream, by which a
// sender hands over a complete job; Reset is a connection torn down, by which it gives a job up.
// None covers the rest: no end seen in time, or another socket error. The receivers below record
// one of these while vantrel-send runs as a separate process, and the tests compare it with the
// exit code and the messages.
enum class EEnd { None, Orderly, Reset };

// Reads what is left on a connection to its end: how the sender ended it.
EEnd ReadToTheEnd(int nFd, std::string* pBytes = nullptr) {
    char buffer[65536];
    for (;;) {
        pollfd pfd{nFd, POLLIN, 0};
        // The 30 seconds apply to each wait, not to the whole read, so a slow sender that keeps
        // sending is not cut off.
        if (::poll(&pfd, 1, 30000) != 1)
            return EEnd::None;
        const ssize_t n = ::recv(nFd, buffer, sizeof buffer, 0);
        if (n == 0)
            return EEnd::Orderly;
        if (n < 0)
            return errno == ECONNRESET ? EEnd::Reset : EEnd::None;
        // Bytes that arrive before the end are kept even if the end is a reset, so a caller can
        // check both.
        if (pBytes)
            pBytes->append(buffer, std::size_t(n));
    }
}

// Accepts one connection. Like the console it reads the header and then the rows the header
// announces, ends its side and reads on until the sender ends too; with nCloseAfter >= 0 it
// closes after that many bytes instead.
class CJobReceiver {
public:
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. The socket
    // listens before the thread starts, so a sender can connect as soon as the constructor
    // returns, even if Serve has not reached accept yet.
    explicit CJobReceiver(std::int64_t nCloseAfter = -1) : m_nCloseAfter(nCloseAfter) {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        EXPECT_EQ(::bind(m_nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_nListen, 1), 0);
        socklen_t nLen = sizeof addr;
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
        m_nPort = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Joins first because Serve still uses the listening socket. If nobody ever connects, this
    // waits until the 60 second poll in Serve runs out.
    ~CJobReceiver() {
        Join();
        ::close(m_nListen);
    }
    int Port() const { return m_nPort; }
    // The bytes received; waits for the connection to end.
    const std::string& Received() {
        // Serve writes the string without a lock; joining the thread first is what makes reading
        // it here well defined.
        Join();
        return m_strReceived;
    }
    // How the sender ended the connection once the job was in.
    EEnd SenderEnd() {
        Join();
        return m_eSenderEnd;
    }

private:
    // May be called repeatedly: Received, SenderEnd and the destructor each call it, and joining a
    // thread twice would throw.
    void Join() {
        if (m_thread.joinable())
            m_thread.join();
    }

    // nWanted is the total held afterwards, not the amount to add: Serve asks for the header size
    // first and then for header plus rows. Each recv is capped at what is still missing, so
    // nothing beyond that total is taken. Returns false if the connection ends or fails before
    // then; what came in so far is kept.
    bool ReadUpTo(int nFd, std::size_t nWanted) {
        char buffer[65536];
        while (m_strReceived.size() < nWanted) {
            const ssize_t n = ::recv(nFd, buffer, std::min(sizeof buffer, nWanted - m_strReceived.size()), 0);
            if (n <= 0)
                return false;
            m_strReceived.append(buffer, std::size_t(n));
        }
        return true;
    }

    // Runs on the receiver's own thread and handles a single connection. m_eSenderEnd stays None
    // unless the whole announced job came in, so a job cut short can never look handed over.
    void Serve() {
        pollfd pfd{m_nListen, POLLIN, 0};
        if (::poll(&pfd, 1, 60000) != 1)
            return; // nobody came: the test reports what the sender said
        const int nFd = ::accept(m_nListen, nullptr, nullptr);
        if (nFd < 0)
            return;
        // With 0 nothing is read at all and the connection is closed straight after accept.
        if (m_nCloseAfter >= 0) {
            ReadUpTo(nFd, std::size_t(m_nCloseAfter));
        } else if (ReadUpTo(nFd, kPrnHeaderSize)) {
            // The header must be complete before it is decoded, since the row size and line count
            // in it decide how much more to read.
            const PRNHEADER h = DecodePrnHeader(reinterpret_cast<const unsigned char*>(m_strReceived.data()));
            if (ReadUpTo(nFd, kPrnHeaderSize + std::size_t(PrnRowSize(h)) * std::size_t(h.nLines))) {
                ::shutdown(nFd, SHUT_WR);
                // Reached after this side has ended its own direction, the signal the sender waits
                // for. Only then is the sender's way of ending looked at.
                m_eSenderEnd = ReadToTheEnd(nFd);
            }
        }
        ::close(nFd);
    }

    std::int64_t m_nCloseAfter;
    int m_nListen = -1;
    int m_nPort = 0;
    std::string m_strReceived;
    EEnd m_eSenderEnd = EEnd::None;
    std::thread m_thread;
};

// A listening socket on 127.0.0.1 that the test accepts on and reads from itself.
class CListener {
public:
    // There is no thread here. The kernel completes connections and buffers their bytes before
    // anyone calls Accept, which lets a test hold a job unread for as long as it likes.
    CListener() {
        m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(m_nFd, 4), 0);
        socklen_t nLen = sizeof addr;
        ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&addr), &nLen);
        m_nPort = ntohs(addr.sin_port);
    }
    ~CListener() { ::close(m_nFd); }
    int Port() const { return m_nPort; }
    // Returns -1 if nobody connects within 30 seconds. The caller owns the descriptor and must
    // close it. SOCK_CLOEXEC keeps it out of programs started later, which would otherwise hold
    // the connection open.
    int Accept() const {
        pollfd pfd{m_nFd, POLLIN, 0};
        return ::poll(&pfd, 1, 30000) == 1 ? ::accept4(m_nFd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }

private:
    int m_nFd = -1;
    int m_nPort = 0;
};

class SendTest : public CToolTest {
protected:
    // Runs the sender to its end, so whatever receives the job must already be listening. Extra
    // options follow the address.
    ToolRun Send(const std::string& strJob, int nPort, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{strJob, "--host", "127.0.0.1", "--port", std::to_string(nPort)};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run("vantrel-send", args);
    }
    std::string WriteJob(const std::string& strName, const std::string& strBytes) {
        WriteFileBytes(Path(strName), strBytes);
        return Path(strName).string();
    }
    // Returns the whole job, header included. i * 7 alone would repeat every 256 bytes; the i /
    // 251 term shifts the pattern along, so a block lost or sent twice is unlikely to go
    // unnoticed. Byte 1 is 7, and byte 251 is (1757 + 1) & 255 = 222.
    static std::string Raster(const PRNHEADER& h) {
        return MakeJobBytes(h, [](std::int64_t i) { return (i * 7 + i / 251) & 0xFF; });
    }
};

TEST_F(SendTest, ConsoleReceivesExactlyTheFileBytes) {
    struct Case {
        const char* pszName;
        PRNHEADER header;
        std::vector<std::string> extra;
    };
    PRNHEADER mark1111 = MakeHeader(100, 50, 4);
    mark1111.dwMagic = kPrnMark1111;
    mark1111.nReserved24 = 0x01020304; // fields the console does not interpret travel untouched
    // The wide case has rows of 600,000 bytes. The case of several megabytes is 700 * 4 * 3000 =
    // 8.4 million raster bytes. The throttled one sends 20 lines at 400 a second, so it takes
    // about 50 ms.
    const Case cases[] = {
        {"small", MakeHeader(100, 50, 4), {}},
        {"mark 1111", mark1111, {}},
        {"rows larger than the send buffer", MakeHeader(8 * 600000, 3, 1), {}},
        {"several megabytes", MakeHeader(5600, 3000, 4), {"--quiet"}},
        {"throttled", MakeHeader(64, 20, 2), {"--lines-per-second", "400"}},
    };
    for (const Case& c : cases) {
        const std::string strBytes = Raster(c.header);
        const std::string strJob = WriteJob("job.prn", strBytes);
        // A new receiver for each case, because one serves a single connection.
        CJobReceiver receiver;
        const ToolRun run = Send(strJob, receiver.Port(), c.extra);
        EXPECT_EQ(run.nExitCode, 0) << c.pszName << ": " << run.strErr;
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not megabytes of
        // raster.
        EXPECT_TRUE(receiver.Received() == strBytes)
            << c.pszName << ": received " << receiver.Received().size() << " of " << strBytes.size()
            << " bytes";
        EXPECT_EQ(receiver.SenderEnd(), EEnd::Orderly) << c.pszName << ": the job is complete";
        // Progress is looked for only in the runs without extra options; --quiet, for one, is
        // among the cases left out.
        if (c.extra.empty()) {
            EXPECT_NE(run.strErr.find("100%"), std::string::npos) << c.pszName << ": " << run.strErr;
        }
    }
}

TEST_F(SendTest, BytesAfterTheRasterAreNotSent) {
    // The header announces 2 bytes * 2 colours * 4 lines = 16 raster bytes. The receiver must hold
    // 48 + 16 = 64 bytes although the file is 14 bytes longer.
    const PRNHEADER h = MakeHeader(16, 4, 2);
    const std::string strBytes = Raster(h);
    const std::string strJob = WriteJob("job.prn", strBytes + "trailing bytes");
    CJobReceiver receiver;
    const ToolRun run = Send(strJob, receiver.Port());
    EXPECT_EQ(run.nExitCode, 0) << run.strErr;
    EXPECT_TRUE(receiver.Received() == strBytes);
}

TEST_F(SendTest, UnreachableConsoleFailsWithAMessage) {
    const std::string strJob = WriteJob("job.prn", Raster(MakeHeader(16, 4, 1)));
    // Nothing listens on this port, so connecting fails, and the message has to name the address
    // that was tried.
    const int nPort = testsupport::UnusedListenPort();
    const ToolRun run = Send(strJob, nPort);
    EXPECT_NE(run.nExitCode, 0);
    EXPECT_NE(run.strErr.find("cannot connect"), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("127.0.0.1:" + std::to_string(nPort)), std::string::npos) << run.strErr;
}

TEST_F(SendTest, ConsoleClosingEarlyFails) {
    struct Case {
        const char* pszName;
        PRNHEADER header;
        std::int64_t nCloseAfter;
    };
    // The small job is 48 + 13 * 4 * 20 = 1088 bytes and may fit into the kernel's buffers whole,
    // so the sender can notice the close only while waiting for the console's end. The large one
    // has rows of 1000 * 4 = 4000 bytes and is cut after ten of its 4000 rows, while the sender is
    // still writing.
    const Case cases[] = {
        {"small job, closed after the header", MakeHeader(100, 20, 4), 48},
        {"closed without reading", MakeHeader(100, 20, 4), 0},
        {"large job, closed after some rows", MakeHeader(8000, 4000, 4), 48 + 10 * 4000},
    };
    for (const Case& c : cases) {
        const std::string strJob = WriteJob("job.prn", Raster(c.header));
        CJobReceiver receiver(c.nCloseAfter);
        const ToolRun run = Send(strJob, receiver.Port(), {"--quiet"});
        EXPECT_NE(run.nExitCode, 0) << c.pszName;
        EXPECT_NE(run.strErr.find("closed the connection"), std::string::npos)
            << c.pszName << ": " << run.strErr;
    }
}

TEST_F(SendTest, AConsoleThatTakesNoBytesTimesOut) {
    // One that never reads (the kernel's buffers fill, then send waits) and one that reads
    // everything but never closes.
    struct Case {
        const char* pszName;
        PRNHEADER header;
        bool bRead;
    };
    const Case cases[] = {
        {"never reads", MakeHeader(8000, 4000, 4), false},
        {"never closes", MakeHeader(100, 20, 4), true},
    };
    for (const Case& c : cases) {
        const std::string strJob = WriteJob("job.prn", Raster(c.header));
        // In the first case nobody even accepts: the kernel completes the connection from the
        // backlog and takes bytes until its buffers are full.
        const int nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(nListen, 1), 0);
        socklen_t nLen = sizeof addr;
        ::getsockname(nListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
        std::atomic<bool> bDone{false};
        // For the second case, drains the job on its own thread, because Send blocks this one
        // until the program ends.
        std::thread reader([&] {
            if (!c.bRead)
                return;
            const int nFd = ::accept(nListen, nullptr, nullptr);
            char buffer[65536];
            // The poll of 50 ms lets the loop notice bDone although no more bytes come.
            while (!bDone) {
                pollfd pfd{nFd, POLLIN, 0};
                if (::poll(&pfd, 1, 50) == 1 && ::recv(nFd, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            // Keeps the connection open even if the sender has already ended its side. Closing it
            // earlier would give the sender the very end it is meant to wait for in vain.
            while (!bDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(nFd);
        });
        const ToolRun run = Send(strJob, ntohs(addr.sin_port), {"--quiet", "--timeout", "1"});
        // Set only after the program has exited. The join must follow before the listener is
        // closed and before the variables the thread refers to go out of scope.
        bDone = true;
        reader.join();
        ::close(nListen);
        EXPECT_EQ(run.nExitCode, 1) << c.pszName;
        EXPECT_NE(run.strErr.find("took no bytes for 1 s"), std::string::npos)
            << c.pszName << ": " << run.strErr;
    }
}

// A console that has not read yet (its slot is busy) holds the whole job in its buffer; a
// sender that gives up then must reset, or the console would find the job complete later.
TEST_F(SendTest, AJobGivenUpEndsWithAResetEvenWhenAllItsBytesAreOut) {
    struct Case {
        const char* pszName;
        int nSignal; // 0: the time-out ends it
    };
    // The expected exit code follows from nSignal: 1 for the time-out, otherwise 128 plus the
    // signal, so 143 for SIGTERM (15) and 130 for SIGINT (2).
    const Case cases[] = {{"time-out", 0}, {"SIGTERM", SIGTERM}, {"Ctrl-C", SIGINT}};
    const std::string strBytes = Raster(MakeHeader(100, 50, 4));
    const std::string strJob = WriteJob("job.prn", strBytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CListener console;
        const std::string strErr = Path("send.err").string();
        // StartTool returns while the program is running, which Run does not; the test has to look
        // at the queue and send the signal in between.
        const pid_t pid = StartTool(
            "vantrel-send",
            {strJob, "--port", std::to_string(console.Port()), "--quiet", "--timeout", c.nSignal ? "0" : "1"},
            "/dev/null", strErr);
        ASSERT_GT(pid, 0);
        const int nFd = console.Accept();
        ASSERT_GE(nFd, 0);
        // Every byte is in, unread.
        int nQueued = 0;
        // FIONREAD tells how many bytes wait unread on the socket without taking them. The loop
        // allows about 15 seconds for all 48 + 13 * 4 * 50 = 2648 bytes to arrive.
        for (int i = 0; i < 3000 && nQueued < int(strBytes.size()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::ioctl(nFd, FIONREAD, &nQueued);
        }
        // The signal may go out only once the whole job is queued. Earlier, the sender would still
        // have bytes to send, which is a different case from the one tested.
        ASSERT_EQ(nQueued, int(strBytes.size()));
        if (c.nSignal)
            ::kill(pid, c.nSignal);
        const int nExit = WaitForTool(pid);
        EXPECT_EQ(nExit, c.nSignal ? 128 + c.nSignal : 1) << ReadFileBytes(strErr);
        std::string strRead;
        // The queued bytes come out first and then the reset, so the reader gets the full job and
        // still learns that it was given up.
        EXPECT_EQ(ReadToTheEnd(nFd, &strRead), EEnd::Reset);
        EXPECT_TRUE(strRead == strBytes) << "read " << strRead.size() << " bytes";
        ::close(nFd);
    }
}

// A console never writes to a job connection: a peer that does (an HTTP server taking the
// job's bytes as a bad request) is no console, whenever it answers and whatever it does then,
// and the job is given up with a reset.
TEST_F(SendTest, APeerThatAnswersIsNoConsole) {
    // When the peer writes its answer, and whether it closes at once or goes on reading.
    enum class EPeer { AnswersAfterAll, AnswersAndCloses, AnswersAndReadsOn };
    const struct {
        const char* pszName;
        PRNHEADER header;
        EPeer ePeer;
    } cases[] = {
        {"answers once all is in, stays open", MakeHeader(100, 20, 4), EPeer::AnswersAfterAll},
        {"answers at once and closes", MakeHeader(8000, 4000, 4), EPeer::AnswersAndCloses},
        {"answers at once, takes it all, closes as a console", MakeHeader(8000, 4000, 4),
         EPeer::AnswersAndReadsOn},
    };
    constexpr const char* kAnswer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strBytes = Raster(c.header);
        const std::string strJob = WriteJob("job.prn", strBytes);
        CListener peer;
        EEnd eEnd = EEnd::None;
        // Plays the peer while Send blocks the test's thread. It writes eEnd without a lock, so
        // eEnd may be read only after the join.
        std::thread serve([&] {
            const int nFd = peer.Accept();
            if (nFd < 0)
                return;
            // Reads the job; a reset on the way is how the sender ended.
            const auto readJob = [&] {
                std::size_t nRead = 0;
                char buffer[65536];
                while (nRead < strBytes.size()) {
                    // The sender may give up at any moment once it has seen the answer, so a reset
                    // in the middle of the job is an expected outcome. It is recorded here because
                    // the error is reported once and a later read would not show it again.
                    const ssize_t n = ::recv(nFd, buffer, sizeof buffer, 0);
                    if (n < 0 && errno == ECONNRESET)
                        eEnd = EEnd::Reset;
                    if (n <= 0)
                        return false;
                    nRead += std::size_t(n);
                }
                return true;
            };
            // Reads the job first only for AnswersAfterAll. For the other two the condition is
            // already true, so the answer goes out before anything is read.
            if (c.ePeer != EPeer::AnswersAfterAll || readJob())
                ::send(nFd, kAnswer, std::strlen(kAnswer), MSG_NOSIGNAL);
            // Ending its own side after taking every byte is just what a console does, so the
            // answer alone has to give this peer away.
            if (c.ePeer == EPeer::AnswersAndReadsOn && readJob())
                ::shutdown(nFd, SHUT_WR);
            // Skipped if readJob has already met the reset, which would otherwise be overwritten
            // by a second look at a dead connection.
            if (c.ePeer != EPeer::AnswersAndCloses && eEnd == EEnd::None)
                eEnd = ReadToTheEnd(nFd);
            ::close(nFd);
        });
        const ToolRun run = Send(strJob, peer.Port());
        serve.join();
        EXPECT_EQ(run.nExitCode, 1);
        EXPECT_NE(run.strErr.find("is not a Vantrel console"), std::string::npos) << run.strErr;
        EXPECT_NE(run.strErr.find("HTTP/1.1 400 Bad Request"), std::string::npos) << run.strErr;
        // A job given up must not be reported as sent.
        EXPECT_EQ(run.strOut.find("sent"), std::string::npos) << run.strOut;
        // The peer that closes at once never looks at how the sender ended, so its eEnd stays
        // None.
        if (c.ePeer != EPeer::AnswersAndCloses) {
            EXPECT_EQ(eEnd, EEnd::Reset) << "given up, not handed over";
        }
    }
}

TEST_F(SendTest, BadOrTruncatedJobIsRefusedBeforeConnecting) {
    const PRNHEADER good = MakeHeader(16, 10, 2);
    PRNHEADER badMark = good;
    badMark.dwMagic = 0x1234;
    PRNHEADER zeroColours = good;
    zeroColours.nColors = 0;
    // Each factor is just under 2 to the power of 31, so their product needs about 93 bits and
    // does not fit into 64.
    PRNHEADER overflowing = good;
    overflowing.nBytesPerLine = 0x7FFFFFFF;
    overflowing.nColors = 0x7FFFFFFF;
    overflowing.nLines = 0x7FFFFFFF;
    // Encoded as a bare header, because MakeJobBytes would try to produce the raster the sizes
    // announce.
    std::string strHeaderOnly(kPrnHeaderSize, '\0');
    EncodePrnHeader(overflowing, reinterpret_cast<unsigned char*>(strHeaderOnly.data()));
    std::string strZeroColours(kPrnHeaderSize, '\0');
    EncodePrnHeader(zeroColours, reinterpret_cast<unsigned char*>(strZeroColours.data()));
    const std::string strGood = Raster(good);
    struct Case {
        const char* pszName;
        std::string strBytes;
        const char* pszMessage;
    };
    // The truncated job lacks a single byte: 87 of 48 + 2 * 2 * 10 = 88. Each fragment must appear
    // in stderr, so a file refused for another reason fails the case.
    const Case cases[] = {
        {"bad mark", Raster(badMark), "mark"},
        {"truncated raster", strGood.substr(0, strGood.size() - 1), "truncated"},
        {"short header", strGood.substr(0, 20), "shorter than a job header"},
        {"zero colours", strZeroColours, "colour count"},
        {"overflowing sizes", strHeaderOnly, "overflows"},
    };
    // A listener that must see no connection: refused files are never sent.
    const int nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(nListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(nListen, 4), 0);
    socklen_t nLen = sizeof addr;
    ::getsockname(nListen, reinterpret_cast<sockaddr*>(&addr), &nLen);
    for (const Case& c : cases) {
        const ToolRun run = Send(WriteJob("job.prn", c.strBytes), ntohs(addr.sin_port));
        EXPECT_EQ(run.nExitCode, 1) << c.pszName;
        EXPECT_NE(run.strErr.find(c.pszMessage), std::string::npos) << c.pszName << ": " << run.strErr;
    }
    // Every run has ended by now, so a connection made by any of them would already be waiting in
    // the backlog. A poll without waiting is enough to see it.
    pollfd pfd{nListen, POLLIN, 0};
    EXPECT_EQ(::poll(&pfd, 1, 0), 0) << "a refused job must not be sent";
    ::close(nListen);

    // The listener is closed by now, so the message also shows that the file is opened before any
    // connection is tried.
    const ToolRun missing = Send(Path("missing.prn").string(), ntohs(addr.sin_port));
    EXPECT_EQ(missing.nExitCode, 1);
    EXPECT_NE(missing.strErr.find("cannot open"), std::string::npos) << missing.strErr;
}

TEST_F(SendTest, BadArgumentsAreRefused) {
    const std::string strJob = WriteJob("job.prn", Raster(MakeHeader(8, 1, 1)));
    const std::vector<std::vector<std::string>> cases = {
        {},
        {strJob, "--port", "0"},
        {strJob, "--port", "70000"},
        {strJob, "--port"},
        {strJob, "--lines-per-second", "fast"},
        {strJob, "--timeout", "-1"},
        {strJob, "--timeout"},
        {strJob, "--bogus"},
        {strJob, strJob},
    };
    for (const auto& args : cases) {
        // Uses Run, not Send, which would add --host and --port to the rows and cover up what they
        // test. Exit code 2 marks a wrong command line, while a refused job file or a failed
        // transfer gives 1 in the tests above.
        const ToolRun run = Run("vantrel-send", args);
        EXPECT_EQ(run.nExitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(run.strErr.find("vantrel-send: "), std::string::npos);
    }
    // Help asked for is not an error: it goes to stdout with exit code 0, while the refusals above
    // write to stderr.
    const ToolRun help = Run("vantrel-send", {"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_NE(help.strOut.find("--lines-per-second"), std::string::npos);
}

} // namespace
