// The live events at the page's server in this process, followed over real sockets by Qt's
// WebSocket client and by raw clients: the snapshot first and every event after it in order,
// the gates that close a client with 1008, the key in the first message, and clients that do
// not read or answer nothing dropped while the others keep every event.
#include <QCoreApplication>
#include <QJsonArray>
#include <QSslSocket>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApiKeys.h"
#include "ConsoleStatus.h"
#include "EventClient.h"
#include "HttpClient.h"
#include "JobFixtures.h"
#include "Log.h"
#include "PrintQueue.h"
#include "TestCertificate.h"
#include "TestPort.h"
#include "WebServer.h"
#include "core/QueueFakes.h"

namespace fs = std::filesystem;

namespace {

// Puts a CWebServer on a CPrintQueue in a home directory of its own, with machine, prompts, host
// and console faked, and checks what clients on its port receive. A test adds its jobs, calls
// Start, connects clients to m_nPort and then calls Publish, which numbers an event and gives it
// to the server. Arrivals are awaited with QTest::qWaitFor, which keeps the event loop turning; a
// wait that blocked the loop would hold up the sockets too. The log in the home directory is the
// second witness, read for why a client was dropped and for keys that must not be in it.
const PRNHEADER kJob = MakeHeader(360, 360, 100, 200, 4);

// Fixed answers, so a test can compare exactly: the snapshot's console name must come back as
// "press-1".
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return "ready"; }
    bool IsMachineConnected() override { return true; }
    int SentLines() override { return 0; }
    std::int64_t SpoolFreeBytes() override { return 5 * 1024 * 1024; }
    QString ConsoleName() override { return "press-1"; }
    QString Language() override { return "en"; }
};

class WebEventsTest : public ::testing::Test {
protected:
    // The order counts: the directory must be there before the log, the profile, the queue and the
    // key store are given paths in it.
    void SetUp() override {
        // Process id and test name together keep two tests, or two runs at the same time, out of
        // each other's directory.
        m_home =
            fs::temp_directory_path() / ("vantrel-webevents-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown, and a later process can get the same id.
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_strLog = (m_home / "log.txt").string();
        ASSERT_TRUE(SetLogFile(m_strLog));
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
        m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts, m_host,
                                                 m_owner);
        // This store ends with SetUp and is not handed to the server; the two have only the path
        // under the home directory in common.
        CApiKeyStore keys(CApiKeyStore::PathInHome(m_home.string()));
        // The key's text is kept because the tests send it and later search the log for it.
        m_strViewer = *keys.Add("office", EApiRole::Viewer);
    }
    void TearDown() override {
        // The server was built on *m_pQueue, so it goes first, then the queue, and the directory
        // last, when the log is no longer in it.
        m_pServer.reset();
        (void)SetLogFile("");
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    // The settings come by value: address and port are overwritten here, everything else stays as
    // the test chose it.
    void Start(SWebSettings settings = {}, const SWebSocketLimits& limits = {}) {
        m_pServer = std::make_unique<CWebServer>(*m_pQueue, m_console);
        // Limits and key wait are set before Start opens the port, so they hold from the first
        // connection on.
        m_pServer->Events().SetLimits(limits);
        // Half a second, so that a client that sends no key is turned away well within the 10 s
        // the tests wait.
        m_pServer->Events().SetAuthWaitMs(500);
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        const Result<int> port = m_pServer->Start(settings);
        // ASSERT_TRUE returns without a value and so needs a void function; that is why the port
        // goes to m_nPort instead of being returned.
        ASSERT_TRUE(port) << port.Error();
        m_nPort = *port;
    }
    // The file is written first because AddJob is given only its path. The id returned is the one
    // the events must carry.
    JobId Add(const std::string& strName) {
        const fs::path path = m_home / strName;
        WriteBytes(path.string(), JobBytes(kJob));
        return m_pQueue->AddJob(path.string(), false, 1, 0);
    }
    // An event of the service's stream, as the console publishes it.
    void Publish(const QString& strType, QJsonObject fields = {}) {
        // Counted up before use: a fresh fixture's first event is 1, and after m_nSeq = 41 the
        // next one is 42.
        ++m_nSeq;
        // QJsonValue has no constructor for an unsigned 64-bit number, hence the cast.
        fields["seq"] = qint64(m_nSeq);
        fields["type"] = strType;
        fields["time"] = "2027-01-02T10:00:00.000+01:00";
        // The number goes in twice, as the argument and inside the object; both come from m_nSeq
        // and so agree.
        m_pServer->Events().Publish(m_nSeq, fields);
    }
    // Opens the file anew at each call, so the text holds what was logged up to that moment.
    std::string LogText() const {
        std::ifstream in(m_strLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_home;
    std::string m_strLog;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeConsole m_console;
    std::unique_ptr<CPrintQueue> m_pQueue;
    // Empty until Start, so a test can fill the queue before there is a server.
    std::unique_ptr<CWebServer> m_pServer;
    int m_nPort = 0;
    // Number of the last event published. A test that presets it must tell the server the same
    // with SetLastSeq.
    std::uint64_t m_nSeq = 0;
    std::string m_strViewer;
};

} // namespace

TEST_F(WebEventsTest, ASnapshotComesFirstThenEveryEventInOrderWithTheRowAsTheApiGivesIt) {
    // Added before the server starts and without an event, so the client can learn of this job
    // only from the snapshot.
    const JobId nJob = Add("a.prn");
    Start();
    m_nSeq = 41;
    // Both counters stand at 41 now: the snapshot must carry 41 and the first event after it 42.
    m_pServer->Events().SetLastSeq(m_nSeq);
    CEventClient client(m_nPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.Messages().empty(); }, 10000));
    const QJsonObject snapshot = client.Messages()[0];
    EXPECT_EQ(snapshot["type"].toString(), "snapshot");
    EXPECT_EQ(snapshot["seq"].toInteger(), 41) << "the last event it holds";
    EXPECT_EQ(snapshot["status"].toObject()["console"].toObject()["name"].toString(), "press-1");
    ASSERT_EQ(snapshot["jobs"].toArray().size(), 1);
    // Compared with the API's own row instead of a copy written here, so the two forms cannot
    // drift apart.
    EXPECT_EQ(snapshot["jobs"].toArray()[0].toObject(), m_pServer->Api().JobJson(m_pQueue->Jobs().At(0)));

    // The queue itself is changed before the event is published, since the row sent out is checked
    // against the queue's present state.
    m_pQueue->Hold({nJob});
    // Only id and state are given here. The state_text and preview checked below are therefore
    // filled in by the server.
    Publish("job-changed", {{"job", QJsonObject{{"id", qint64(nJob)}, {"state", "held"}}}});
    Publish("queue-switch", {{"switch", "stop-after-job"}, {"on", true}});
    Publish("job-removed", {{"job", QJsonObject{{"id", qint64(nJob)}}}});
    // The snapshot and three events make four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Messages().size() == 4; }, 10000));
    const std::vector<QJsonObject>& m = client.Messages();
    // Message 0 is the snapshot, so i = 1, 2, 3 must carry 42, 43 and 44.
    for (std::size_t i = 1; i < m.size(); ++i)
        EXPECT_EQ(m[i]["seq"].toInteger(), qint64(41 + i));
    // The row whole, as GET /api/v1/jobs/{id} gives it, for the page to put in place of its own.
    const QJsonObject changed = m[1]["job"].toObject();
    EXPECT_EQ(changed["state"].toString(), "held");
    EXPECT_EQ(changed["state_text"].toString(),
              m_pServer->Api().JobJson(m_pQueue->Jobs().At(0))["state_text"]);
    EXPECT_TRUE(changed.contains("preview"));
    EXPECT_EQ(m[2]["on"].toBool(), true);
    EXPECT_EQ(m[3]["job"].toObject()["id"].toInteger(), qint64(nJob));

    // A client that comes later starts from what is now, numbered with the last event.
    CEventClient later(m_nPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.Messages().empty(); }, 10000));
    // 41 and the three events published since.
    EXPECT_EQ(later.Messages()[0]["seq"].toInteger(), 44);
    // The job is still listed: job-removed was only published, and nothing took the job out of the
    // queue.
    EXPECT_EQ(later.Messages()[0]["jobs"].toArray()[0].toObject()["state"].toString(), "held");
    EXPECT_EQ(m_pServer->Events().Clients(), 2);
}

TEST_F(WebEventsTest, EveryGateClosesWith1008AndSaysWhy) {
    SWebSettings settings;
    // The two clients below fill the limit, which the last case then runs into.
    settings.nEventClients = 2;
    Start(settings);
    // The first client gives no origin, the second the server's own address and port; both must be
    // let in.
    CEventClient first(m_nPort),
        second(m_nPort, "/api/v1/events", {}, QString("http://127.0.0.1:%1").arg(m_nPort).toUtf8());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !first.Messages().empty() && !second.Messages().empty(); }, 10000))
        << "the page's own origin is followed";
    // Both places are taken during all five cases, yet the first four must hear of their path or
    // origin. So those gates come before the count, and only a client with nothing else wrong is
    // told of the limit.
    const struct {
        const char* pszCase;
        QString strPath;
        QByteArray origin;
        const char* pszWhy;
    } cases[] = {
        {"another path", "/api/v1/event", {}, "no events at this path"},
        {"the page's path", "/", {}, "no events at this path"},
        {"another site's page", "/api/v1/events", "http://evil.example", "another site"},
        {"another port's page", "/api/v1/events", "http://127.0.0.1:1", "another site"},
        {"one client too many", "/api/v1/events", {}, "2 clients follow the events already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CEventClient client(m_nPort, c.strPath, {}, c.origin);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.Closed(); }, 10000));
        EXPECT_EQ(client.CloseCode(), 1008);
        EXPECT_TRUE(client.CloseReason().contains(c.pszWhy)) << client.CloseReason().toStdString();
        // The error must be the only message; a snapshot sent before the close would make two.
        ASSERT_EQ(client.Messages().size(), 1u) << "nothing of the console, only why";
        EXPECT_EQ(client.Messages()[0]["type"].toString(), "error");
    }
    // Refused clients are not counted, and the two that follow keep their places.
    EXPECT_EQ(m_pServer->Events().Clients(), 2);
    EXPECT_FALSE(first.Closed());

    // Not a WebSocket: a plain GET says what the path is, a bad handshake is an HTTP error.
    const SHttpAnswer plain = HttpGet(m_nPort, "/api/v1/events");
    EXPECT_EQ(plain.nStatus, 426);
    EXPECT_EQ(plain.Header("upgrade"), "websocket");
    // The upgrade fields and a well-formed key are there, so the version is what fails: RFC 6455
    // knows only 13.
    const SHttpAnswer version = HttpGet(m_nPort, "/api/v1/events", "GET",
                                        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
                                        "8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n");
    EXPECT_EQ(version.nStatus, 400);
    EXPECT_TRUE(version.body.contains("version 13")) << version.body.data();
}

TEST_F(WebEventsTest, WhereReadsNeedAKeyItComesFirstAndNothingElseOpensTheEvents) {
    SWebSettings settings;
    settings.bReadNeedsKey = true;
    Start(settings);
    // Made like a real key but never added to a store, so it fails for being unknown and not for
    // its form.
    const std::string strWrong = *MakeApiKeyText();
    const struct {
        const char* pszCase;
        QString strKey;     // sent first when not empty
        QString strFirst;   // else this, when not empty
        const char* pszWhy; // of the close; none: the events open
    } cases[] = {
        {"a viewer's key", QString::fromStdString(m_strViewer), {}, nullptr},
        {"a wrong key", QString::fromStdString(strWrong), {}, "not known here"},
        {"another message first", {}, R"({"type":"hello"})", "send {\"type\":\"auth\""},
        {"not JSON", {}, "KEY", "send {\"type\":\"auth\""},
        {"nothing at all", {}, {}, "no key came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        CEventClient client(m_nPort, "/api/v1/events", c.strKey);
        // The handshake succeeds in each case, even without a key; the refusal comes afterwards,
        // as an error message and a close.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.Opened(); }, 10000));
        if (!c.strFirst.isEmpty())
            client.Send(c.strFirst);
        // Without a reason to look for, the case is the one that must be let in, and its first
        // message is the snapshot.
        if (!c.pszWhy) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !client.Messages().empty(); }, 10000));
            EXPECT_EQ(client.Messages()[0]["type"].toString(), "snapshot");
            continue;
        }
        // For the client that sends nothing, the 500 ms set in Start bring the close.
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.Closed(); }, 10000));
        EXPECT_EQ(client.CloseCode(), 1008);
        ASSERT_EQ(client.Messages().size(), 1u);
        EXPECT_EQ(client.Messages()[0]["type"].toString(), "error");
        EXPECT_TRUE(client.Messages()[0]["error"].toObject()["message"].toString().contains(c.pszWhy))
            << client.Messages()[0]["error"].toObject()["message"].toString().toStdString();
    }
    const std::string strLog = LogText();
    // Sixteen characters from the fourth on are searched for, so a log line that quotes just the
    // first three would pass.
    EXPECT_EQ(strLog.find(strWrong.substr(3, 16)), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find(m_strViewer.substr(3, 16)), std::string::npos) << strLog;

    // Wrong keys count against the address as a header's do: at the limit the right one waits too.
    for (int i = 0; i < 10; ++i) {
        // A new wrong key each time, so the count cannot hang on one key being repeated. With the
        // one in the table this makes eleven.
        CEventClient guess(m_nPort, "/api/v1/events", QString::fromStdString(*MakeApiKeyText()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return guess.Closed(); }, 10000));
    }
    // The same key opened the events in the first case; now its address is what keeps it out.
    CEventClient right(m_nPort, "/api/v1/events", QString::fromStdString(m_strViewer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return right.Closed(); }, 10000));
    ASSERT_FALSE(right.Messages().empty());
    EXPECT_TRUE(
        right.Messages()[0]["error"].toObject()["message"].toString().contains("too many wrong keys"));
}

TEST_F(WebEventsTest, AClientThatDoesNotReadIsDroppedAndTheOthersGetEveryEvent) {
    SWebSocketLimits limits;
    // 65,536 bytes may wait for one client, about eight of the events sent below.
    limits.nMaxBacklogBytes = 64 * 1024;
    Start({}, limits);
    CEventClient reader(m_nPort);
    CRawEventClient stalled(m_nPort);
    stalled.Flush();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The raw client reads only when told to, so the wait itself must read until the
            // snapshot is in.
            stalled.Read();
            return stalled.Upgraded() && stalled.Received().find("snapshot") != std::string::npos &&
                   !reader.Messages().empty();
        },
        10000));
    ASSERT_EQ(m_pServer->Events().Clients(), 2);
    // From here the raw client reads nothing: the kernel's buffers fill, then the server's.
    const QString strPadding(8000, 'x');
    const int nEvents = 2000;
    for (int i = 0; i < nEvents; ++i) {
        Publish("progress", {{"progress_text", strPadding}});
        // At i = 0, 50, 100 and so on the loop gets a turn, so the reading client can take its
        // share while the flood goes on.
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_pServer->Events().Clients() == 1; }, 20000))
        << "the stalled client is dropped";
    // The snapshot and 2000 events make 2001 messages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Messages().size() == std::size_t(nEvents) + 1; }, 30000));
    // m_nSeq began at 0 here, so the place in the list and the event's number are the same.
    for (std::size_t i = 1; i < reader.Messages().size(); ++i)
        ASSERT_EQ(reader.Messages()[i]["seq"].toInteger(), qint64(i)) << "none lost, none out of order";
    EXPECT_FALSE(reader.Closed());
    EXPECT_NE(LogText().find("did not take what it was sent"), std::string::npos) << LogText();
}

TEST_F(WebEventsTest, AClientThatAnswersNoPingIsDroppedAndOneThatAnswersStays) {
    SWebSocketLimits limits;
    // Short, so that a missed answer shows within the test's wait.
    limits.nPingMs = 200;
    Start({}, limits);
    CEventClient answering(m_nPort); // Qt's client answers pings itself
    CRawEventClient silent(m_nPort);
    silent.Flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answering.Messages().empty(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            silent.Read(); // it reads, so nothing piles up; it only never answers
            return m_pServer->Events().Clients() == 1;
        },
        10000));
    // 0x89 is a final frame with the ping opcode, 0x00 an unmasked empty payload. The length 2 is
    // needed, since a plain C string would end at the zero byte.
    EXPECT_NE(silent.Received().find(std::string("\x89\x00", 2)), std::string::npos) << "it was pinged";
    QTest::qWait(1000); // five pings' time
    EXPECT_FALSE(answering.Closed());
    EXPECT_EQ(m_pServer->Events().Clients(), 1);
    EXPECT_NE(LogText().find("answered no ping"), std::string::npos) << LogText();
}

TEST_F(WebEventsTest, OverHttpsTheKeyAndTheEventsGoEncrypted) {
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library for Qt";
    // The list holds what the client must trust; an empty one means that no certificate was made.
    const QList<QSslCertificate> trust = webtest::MakeCertificate(m_home);
    if (trust.isEmpty())
        GTEST_SKIP() << "openssl could not make a certificate";
    SWebSettings settings;
    settings.strCertificate = "cert.pem";
    settings.strPrivateKey = "key.pem";
    // With a key required, the snapshot below also shows that the key arrived through TLS.
    settings.bReadNeedsKey = true;
    Start(settings);
    CEventClient client(m_nPort, "/api/v1/events", QString::fromStdString(m_strViewer), {}, &trust);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !client.Messages().empty(); }, 10000))
        << client.CloseReason().toStdString();
    EXPECT_EQ(client.Messages()[0]["type"].toString(), "snapshot");
    Publish("queue-switch", {{"switch", "stop-after-job"}, {"on", true}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.Messages().size() == 2; }, 10000));
    // The first event of this fixture, hence 1.
    EXPECT_EQ(client.Messages()[1]["seq"].toInteger(), 1);
    // In clear on the HTTPS port: no WebSocket at all.
    CEventClient plain(m_nPort);
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.Closed(); }, 20000));
    EXPECT_FALSE(plain.Opened());
    EXPECT_EQ(m_pServer->Events().Clients(), 1);
}

int main(int argc, char** argv) {
    // Must exist before the first test: Qt's sockets and timers need the application's event loop.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
