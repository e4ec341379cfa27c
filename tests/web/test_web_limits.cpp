// What a hostile or careless viewer can hold of the status page, tried against the server in
// this process over 127.0.0.1 with the times shortened: headers that never end, requests that
// trickle in, idle connections, a refused address, more connections than the cap, pipelined
// requests never read and bodies nobody asked for. After each the page still answers.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleStatus.h"
#include "HttpClient.h"
#include "Log.h"
#include "PrintQueue.h"
#include "TestPort.h"
#include "WebServer.h"
#include "core/QueueFakes.h"

namespace fs = std::filesystem;

namespace {

// Sends raw bytes over TCP to a CWebServer on a local port and checks how it answers, how soon it
// closes and how much it holds meanwhile. A test may change m_limits, then calls StartServer,
// which applies them before listening, and opens CRawClient connections. Until and Spin do the
// waiting by running the event loop, on which the clients' signals arrive. The client records what
// came back, while HeldBytes looks at the same connections from the server's side. Most tests end
// with a fresh request, to show that others are still served.
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return "ready"; }
    bool IsMachineConnected() override { return true; }
    int SentLines() override { return 0; }
    std::int64_t SpoolFreeBytes() override { return 5 * 1024 * 1024; }
    QString ConsoleName() override { return "press-1"; }
    QString Language() override { return "en"; }
    QStringList ReceiverProblems() override { return {}; }
};

// Runs the event loop until pred holds, at most nMs; whether it held.
bool Until(const std::function<bool()>& pred, int nMs = 20000) {
    // Starts before the first look at pred, so nMs also covers the time pred itself takes.
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < nMs) {
        QEventLoop loop;
        // Ends the inner loop after 5 ms, so pred is looked at again even when no socket has
        // anything to report.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more, so a condition that came true in the last round still counts.
    return pred();
}

// A condition that never holds uses up the whole time. Unlike a sleep, this lets sockets and
// timers go on working.
void Spin(int nMs) {
    Until([] { return false; }, nMs);
}

// One raw connection: bytes out exactly as given, what comes back kept (the first MB) and
// its answers' status lines counted.
class CRawClient {
public:
    // Returns once connected or failed. A read buffer of 0 means no limit in Qt; a positive size
    // bounds what Qt takes from the kernel.
    explicit CRawClient(int nPort, qint64 nReadBuffer = 0) {
        m_socket.setReadBufferSize(nReadBuffer);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            if (m_bReading)
                Take();
        });
        QObject::connect(&m_socket, &QTcpSocket::bytesWritten, [this](qint64 n) { m_nWritten += n; });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_bClosed = true; });
        // Qt reports the peer's close as an error too. What is still buffered is taken first, even
        // after StopReading, so that an answer sent just before the close is kept.
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
            Take();
            m_bClosed = true;
        });
        m_socket.connectToHost("127.0.0.1", quint16(nPort));
        // Looks at m_bClosed as well, or a failed connect would wait out the full 20 s.
        Until([this] { return m_socket.state() == QAbstractSocket::ConnectedState || m_bClosed; });
    }
    // Only queues the bytes; they leave as the event loop runs, so a caller has to wait with Until
    // or Spin.
    void Send(const QByteArray& bytes) { m_socket.write(bytes); }
    // Leaves what comes in to the kernel (beyond the read buffer) until Read.
    void StopReading() { m_bReading = false; }
    // Lifts the limit and takes what is already buffered directly, because readyRead does not come
    // again for bytes it has announced.
    void Read() {
        m_bReading = true;
        m_socket.setReadBufferSize(0);
        Take();
    }
    bool Closed() const { return m_bClosed; }
    bool WaitClosed() {
        return Until([this] { return m_bClosed; });
    }
    const QByteArray& Received() const { return m_received; }
    int Answers() const { return m_nAnswers; }
    qint64 Written() const { return m_nWritten; } // taken by the kernel
    qint64 Unsent() const { return m_socket.bytesToWrite(); }
    QTcpSocket& Socket() { return m_socket; }

private:
    // Counts answers without keeping them all, which matters when 200,000 come in.
    void Take() {
        static const QByteArray kMark = "HTTP/1.1 ";
        const QByteArray bytes = m_socket.readAll();
        // The size is checked before adding, so the last piece may carry m_received somewhat past
        // 1 MiB.
        if (m_received.size() < (1 << 20))
            m_received += bytes;
        // The end of the last read goes in front of the new bytes, so a mark cut in two is found:
        // "HTT" in one read and "P/1.1 200" in the next count as one answer.
        m_tail += bytes;
        m_nAnswers += int(m_tail.count(kMark));
        // Keeps 8 bytes, one fewer than the 9 of the mark, so an answer already counted can never
        // be counted again.
        m_tail = m_tail.right(kMark.size() - 1);
    }

    QTcpSocket m_socket;
    QByteArray m_received, m_tail;
    int m_nAnswers = 0;
    qint64 m_nWritten = 0;
    bool m_bClosed = false;
    // While false, readyRead takes nothing and the bytes stay where they are.
    bool m_bReading = true;
};

// Does not ask for a close, so under HTTP/1.1 the connection stays open after the answer.
constexpr const char* kStatus = "GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class WebLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home =
            fs::temp_directory_path() / ("vantrel-weblimits-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
        m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts, m_host,
                                                 m_owner);
        // Short times for the tests that wait for a cut; tests about something else raise them
        // before StartServer.
        m_limits.nRequestMs = 400;
        m_limits.nIdleMs = 600;
    }
    void TearDown() override {
        (void)SetLogFile("");
        // The server was built on *m_pQueue and must be gone before it.
        m_pServer.reset();
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    void StartServer(const QString& strAllowFrom = {}) {
        m_pServer = std::make_unique<CWebServer>(*m_pQueue, m_console);
        // Before Start, so that no connection is taken under other limits.
        m_pServer->SetLimits(m_limits);
        SWebSettings settings;
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        settings.strAllowFrom = strAllowFrom;
        Result<int> port = m_pServer->Start(settings);
        ASSERT_TRUE(port) << port.Error();
        m_nPort = *port;
    }
    // Bytes the server's sockets hold in the process: taken and not yet parsed, or answered
    // and not yet sent.
    qint64 HeldBytes() const {
        qint64 n = 0;
        // findChildren searches the whole tree below the server. What the kernel holds is not in
        // the sum.
        for (const QTcpSocket* pSocket : m_pServer->findChildren<QTcpSocket*>())
            n += pSocket->bytesAvailable() + pSocket->bytesToWrite();
        return n;
    }
    // Uses a connection of its own, so it shows that a new viewer gets through whatever the test's
    // clients are doing.
    void ExpectThePageAnswers() { EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status").nStatus, 200); }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeConsole m_console;
    std::unique_ptr<CPrintQueue> m_pQueue;
    SHttpLimits m_limits;
    std::unique_ptr<CWebServer> m_pServer;
    int m_nPort = 0;
};

TEST_F(WebLimitsTest, AHeaderThatNeverEndsIsCutAtTheLimit) {
    StartServer();
    CRawClient client(m_nPort);
    // A small send buffer keeps the kernel from swallowing much itself, so Written stays close to
    // what the server really took.
    client.Socket().setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    // One field of 16 MiB without a line end, so the header is never complete.
    client.Send("GET /api/v1/status HTTP/1.1\r\nX-Big: " + QByteArray(16 << 20, 'a'));
    ASSERT_TRUE(client.WaitClosed());
    // Answered 431, or reset before the answer was read: either way most was never taken.
    if (!client.Received().isEmpty()) {
        EXPECT_TRUE(client.Received().startsWith("HTTP/1.1 431 ")) << client.Received().left(80).data();
    }
    // Half of what was sent; had the server read on to the end, the count would reach 16 MiB.
    EXPECT_LT(client.Written(), 8 << 20);
    EXPECT_LT(HeldBytes(), 64 * 1024);
    ExpectThePageAnswers();
}

TEST_F(WebLimitsTest, ARequestThatTricklesInIsCutAtTheRequestTime) {
    StartServer();
    CRawClient client(m_nPort);
    // The request line is complete, but the empty line that ends a header never follows.
    client.Send("GET /api/v1/status HTTP/1.1\r\n");
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, [&] { client.Send("X: 1\r\n"); });
    // With 400 ms for a request about eight fields get through. The time must run from the
    // request's start: counted from the last byte it would never be up.
    trickle.start(50); // never idle, never done
    ASSERT_TRUE(client.WaitClosed());
    trickle.stop();
    EXPECT_TRUE(client.Received().startsWith("HTTP/1.1 408 ")) << client.Received().left(80).data();
    ExpectThePageAnswers();
}

TEST_F(WebLimitsTest, IdleConnectionsAreClosed) {
    StartServer();
    // Never sends a byte, while the other client below has a finished request behind it; both
    // kinds of idleness must end.
    CRawClient silent(m_nPort);
    CRawClient done(m_nPort);
    done.Send(kStatus);
    ASSERT_TRUE(Until([&] { return done.Received().contains("\r\n\r\n"); }));
    EXPECT_TRUE(done.Received().startsWith("HTTP/1.1 200 "));
    EXPECT_FALSE(done.Closed()); // kept alive at first
    EXPECT_TRUE(silent.WaitClosed());
    EXPECT_TRUE(done.WaitClosed());
    // Closed without a word: a 408 is for a request that was begun.
    EXPECT_TRUE(silent.Received().isEmpty());
    ExpectThePageAnswers();
}

TEST_F(WebLimitsTest, ARefusedAddressIsClosedAtAcceptAndLoggedOnce) {
    const std::string strLog = (m_home / "log.txt").string();
    ASSERT_TRUE(SetLogFile(strLog));
    StartServer("10.0.0.0/8");
    for (int i = 0; i < 3; ++i) {
        CRawClient client(m_nPort);
        client.Send(kStatus);
        ASSERT_TRUE(client.WaitClosed());
        // Not even an error answer, although a valid request was sent.
        EXPECT_TRUE(client.Received().isEmpty());
    }
    (void)SetLogFile("");
    std::stringstream log;
    log << std::ifstream(strLog).rdbuf();
    std::string strLine;
    int nRefused = 0;
    // The comparison adds 1 for each line that names the refusal, else 0.
    while (std::getline(log, strLine))
        nRefused += strLine.find("refused viewer 127.0.0.1") != std::string::npos;
    // Three connections were refused, but the address is logged once.
    EXPECT_EQ(nRefused, 1) << log.str();
}

TEST_F(WebLimitsTest, AtTheCapTheOldestIdleConnectionMakesRoom) {
    m_limits.nMaxConnections = 4;
    // A minute for both, so within this test only the cap can close a connection.
    m_limits.nIdleMs = m_limits.nRequestMs = 60'000;
    StartServer();
    std::vector<std::unique_ptr<CRawClient>> c;
    for (int i = 0; i < 4; ++i) {
        c.push_back(std::make_unique<CRawClient>(m_nPort));
        // Half a request makes it busy, and it is sent before the others connect.
        if (i == 0)
            c[0]->Send("GET /api/v1/sta"); // busy, though the oldest
        // Sets the connections apart in time, so that which one is oldest is beyond doubt.
        Spin(30);
    }
    // The fifth connection at a cap of four. c[0] is older but busy, so c[1] has to go.
    c.push_back(std::make_unique<CRawClient>(m_nPort));
    EXPECT_TRUE(c[1]->WaitClosed()); // the oldest idle one
    // Time for a wrong close to reach the client before the checks that nothing else was closed.
    Spin(100);
    EXPECT_FALSE(c[0]->Closed());
    EXPECT_FALSE(c[2]->Closed());
    EXPECT_FALSE(c[3]->Closed());
    // The same again with c[1] gone: c[2] is now the oldest idle one.
    c.push_back(std::make_unique<CRawClient>(m_nPort));
    EXPECT_TRUE(c[2]->WaitClosed());
    Spin(100);
    EXPECT_FALSE(c[0]->Closed());
    // The busy one finishes its request and is answered; the newest are served too.
    c[0]->Send("tus HTTP/1.1\r\n\r\n");
    c[4]->Send(kStatus);
    for (int i : {0, 4})
        EXPECT_TRUE(Until([&] { return c[i]->Received().startsWith("HTTP/1.1 200 "); })) << i;
}

TEST_F(WebLimitsTest, PipelinedRequestsNeverReadAreHeldOneAtATime) {
    // Only the idle time is raised. The request time stays at 400 ms, so the stall of 1500 ms also
    // shows that it does not cut a client whose requests are complete.
    m_limits.nIdleMs = 60'000;
    StartServer();
    // At 41 bytes a request the flood is 8,200,000 bytes, far beyond what may be held.
    constexpr int kRequests = 200'000;
    QByteArray flood;
    for (int i = 0; i < kRequests; ++i)
        flood += "GET /api/v1/nothing HTTP/1.1\r\nHost: a\r\n\r\n";
    // Qt takes at most 4 KiB from the kernel, so unread answers back up towards the server.
    CRawClient client(m_nPort, 4096);
    client.Socket().setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    client.StopReading();
    client.Send(flood);
    Spin(1500);
    EXPECT_GT(client.Unsent(), 0); // the console stopped taking them
    // 256 KiB against a flood of 8.2 MB: requests must stay with the sender until the answers
    // before them have gone out.
    EXPECT_LT(HeldBytes(), 256 * 1024);
    ExpectThePageAnswers(); // for others meanwhile
    // Read at last: every request is answered, in order, one answer each.
    client.Read();
    // Also ends when the connection closes, so a failure does not take the full two minutes.
    ASSERT_TRUE(Until([&] { return client.Answers() >= kRequests || client.Closed(); }, 120'000));
    EXPECT_EQ(client.Answers(), kRequests);
    EXPECT_TRUE(client.Received().startsWith("HTTP/1.1 404 "));
    EXPECT_FALSE(client.Closed());
}

TEST_F(WebLimitsTest, ABodyBeyondTheRoutesNeedIsRefused) {
    StartServer();
    // The first body is 4097 bytes, one more than 4096. The third request announces 100,000,000
    // bytes and sends none, so its 413 can rest on the header alone. Chunked coding gets 501
    // whatever its size, and a length of 0 is no body at all.
    const struct {
        QByteArray request;
        const char* pszStatus;
    } cases[] = {
        {"POST /api/v1/status HTTP/1.1\r\nContent-Length: 4097\r\n\r\n" + QByteArray(4097, 'x'),
         "HTTP/1.1 413 "},
        // A command's small body is read, and the path that takes no POST says so.
        {"POST /api/v1/status HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 405 "},
        {"GET /api/v1/status HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", "HTTP/1.1 413 "},
        {"POST /api/v1/status HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         "HTTP/1.1 501 "},
        {"GET /api/v1/status HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 "},
    };
    for (const auto& c : cases) {
        CRawClient client(m_nPort);
        client.Send(c.request);
        // Not every request asks for a close; where the answer leaves the connection open, the
        // idle time of 600 ms ends it.
        EXPECT_TRUE(client.WaitClosed()) << c.request.data();
        EXPECT_TRUE(client.Received().startsWith(c.pszStatus)) << c.request.data() << "\n"
                                                               << client.Received().left(80).data();
    }
    ExpectThePageAnswers();
}

// Whatever the reader lets through, Qt's parser takes too: each gets its answer, none hangs.
TEST_F(WebLimitsTest, OddButValidRequestsAreAnswered) {
    StartServer();
    // Asks for the close, so that WaitClosed marks the end of the answer without waiting for the
    // idle time.
    const QByteArray kHost = "Host: 127.0.0.1\r\nConnection: close\r\n";
    // 400 fields from "X-0: 0" to "X-399: 399", together 4580 bytes: many, but small.
    QByteArray manyFields;
    for (int i = 0; i < 400; ++i)
        manyFields += "X-" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\r\n";
    // The double slash is held only to getting some answer, whatever its status. HTTP/1.0 closes
    // by default and needs no field for it. Of the two upgrades the WebSocket without its
    // handshake fields gets 400, while h2c is passed over and the request answered as a plain one.
    const struct {
        QByteArray request;
        const char* pszStatus;
    } cases[] = {
        {"GET /a\"b<>{}|\\^`~ HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 404 "},
        {"GET /api/v1/status#x?y#z HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 200 "},
        {"GET /api/v1/status?a=%zz&&=& HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 200 "},
        {"GET //api/v1/status HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 "},
        {"GET /%00 HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 404 "},
        {"OPTIONS * HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 204 "},
        {"DELETE /api/v1/jobs/1 HTTP/1.1\r\n" + kHost + "\r\n", "HTTP/1.1 405 "},
        {"PATCH /api/v1/status HTTP/1.1\r\nContent-Length: 0\r\n" + kHost + "\r\n", "HTTP/1.1 405 "},
        {"GET /api/v1/status HTTP/1.0\r\n\r\n", "HTTP/1.1 200 "},
        {"GET /api/v1/status HTTP/1.1\r\nX: \xff\xfe\t1\r\nx-Empty:\r\n" + kHost + "\r\n", "HTTP/1.1 200 "},
        {"GET /api/v1/status HTTP/1.1\r\n" + manyFields + kHost + "\r\n", "HTTP/1.1 200 "},
        // An upgrade to a WebSocket is one or nothing: without its handshake it is refused.
        {"GET /api/v1/status HTTP/1.1\r\nConnection: Upgrade, close\r\nUpgrade: websocket\r\n\r\n",
         "HTTP/1.1 400 "},
        {"GET /api/v1/status HTTP/1.1\r\nConnection: Upgrade, close\r\nUpgrade: h2c\r\n\r\n",
         "HTTP/1.1 200 "},
    };
    for (const auto& c : cases) {
        CRawClient client(m_nPort);
        client.Send(c.request);
        EXPECT_TRUE(client.WaitClosed()) << c.request.left(60).data();
        EXPECT_TRUE(client.Received().startsWith(c.pszStatus)) << c.request.left(60).data() << "\n"
                                                               << client.Received().left(80).data();
    }
    ExpectThePageAnswers();
}

} // namespace

int main(int argc, char** argv) {
    // Created before the tests run, since their sockets, timers and event loops need it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
