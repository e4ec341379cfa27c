// The MQTT client in this process against a real mosquitto broker behind a proxy of the test's
// own, which can hold the broker's answers back or stop reading, as a hung or slow broker does:
// a publisher is never held, the outbox stays bounded and says so once, and what it kept goes
// out, newest state and all, once the broker answers again. Skipped where mosquitto is missing.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChildProgram.h"
#include "FileUtil.h"
#include "Log.h"
#include "MqttClient.h"
#include "TestPort.h"

namespace fs = std::filesystem;

namespace {

// Only the listed folders are searched, not PATH, because a broker in /usr/sbin is often missing
// from an ordinary user's PATH. An absent program gives an empty string, which SetUp turns into a
// skip.
QString Tool(const char* pszName) {
    return QStandardPaths::findExecutable(pszName,
                                          {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
}

// Tests the condition first, then about every 20 ms until the time is up. The proxy's sockets live
// in this thread, so the waiting has to run an event loop: with a plain sleep no byte would pass
// between client and broker.
bool WaitFor(const std::function<bool()>& fnCondition, int nSeconds = 30) {
    QElapsedTimer timer;
    timer.start();
    while (!fnCondition()) {
        if (timer.elapsed() > nSeconds * 1000)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Between the client and the broker: takes the client's connection at once, but passes bytes
// on only while passing, and reads the client's bytes only while reading.
class CBrokerProxy {
public:
    explicit CBrokerProxy(int nBrokerPort) : m_nBrokerPort(nBrokerPort) {
        // Port 0 lets the system choose a free port, which Port() then reports to MakeClient.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* pClient = m_server.nextPendingConnection()) {
                pClient->setReadBufferSize(4096); // not read on: the client's socket fills
                // A child of the client's socket, so both ends of a link go together and SLink
                // needs to own neither.
                auto pUpstream = new QTcpSocket(pClient);
                m_links.push_back({pClient, pUpstream});
                QObject::connect(pClient, &QTcpSocket::readyRead, pClient, [this] { Pump(); });
                QObject::connect(pUpstream, &QTcpSocket::readyRead, pClient, [this] { Pump(); });
                QObject::connect(pUpstream, &QTcpSocket::connected, pClient, [this] { Pump(); });
                QObject::connect(pClient, &QTcpSocket::disconnected, pClient, &QObject::deleteLater);
                // The pointer is captured only to be compared: by the time this signal comes the
                // socket is being destroyed and must not be used.
                QObject::connect(pClient, &QObject::destroyed, [this, pClient] { Forget(pClient); });
                if (m_bPassing)
                    pUpstream->connectToHost(QHostAddress::LocalHost, quint16(m_nBrokerPort));
            }
        });
    }
    int Port() const { return m_server.serverPort(); }
    // Connections accepted while the proxy was holding have no upstream yet, so they get one here.
    // Their waiting bytes go out when the upstream's connected signal calls Pump. Passing false
    // closes nothing, it just leaves the bytes where they are.
    void SetPassing(bool bPassing) {
        m_bPassing = bPassing;
        for (const SLink& link : m_links)
            if (bPassing && link.pUpstream->state() == QAbstractSocket::UnconnectedState)
                link.pUpstream->connectToHost(QHostAddress::LocalHost, quint16(m_nBrokerPort));
        Pump();
    }
    void SetReading(bool bReading) {
        m_bReading = bReading;
        // Bytes that arrived while reading was off have already had their readyRead, so nothing
        // else might move them.
        Pump();
    }

private:
    struct SLink {
        QTcpSocket* pClient;
        QTcpSocket* pUpstream;
    };
    // Moves whatever is waiting on each link, in both directions, so any signal may call it at any
    // time. A link whose upstream is not connected is passed over and its bytes stay in the client
    // socket's buffer.
    void Pump() {
        for (const SLink& link : m_links) {
            if (link.pUpstream->state() != QAbstractSocket::ConnectedState)
                continue;
            // Reading stops this direction alone: the broker's answers below still reach the
            // client, as from a broker that is alive but slow.
            if (m_bPassing && m_bReading)
                link.pUpstream->write(link.pClient->readAll());
            if (m_bPassing)
                link.pClient->write(link.pUpstream->readAll());
        }
    }
    void Forget(QTcpSocket* pClient) {
        std::erase_if(m_links, [pClient](const SLink& link) { return link.pClient == pClient; });
    }

    std::vector<SLink> m_links; // outlives the server, whose sockets leave it as they go
    QTcpServer m_server;
    int m_nBrokerPort;
    bool m_bPassing = false, m_bReading = true;
};

using CChild = testsupport::CChildProgram;

// mosquitto_sub's messages as "topic payload" lines.
class CSubscriber {
public:
    // With -v the topic is printed before the payload, the form Received() takes apart.
    CSubscriber(int nPort, const QString& strFilter)
        : m_sub(
              {Tool("mosquitto_sub"), "-h", "127.0.0.1", "-p", QString::number(nPort), "-t", strFilter, "-v"},
              CChild::EOutput::Kept) {}
    // Output may end in the middle of a line, so the tail stays in m_pending until its newline
    // comes. The list holds all lines since the start and grows on each call, so a waiting test
    // must call again rather than look at an old copy.
    const QStringList& Lines() {
        m_pending += m_sub.Output();
        for (qsizetype nEnd; (nEnd = m_pending.indexOf('\n')) >= 0;) {
            m_lines.push_back(QString::fromUtf8(m_pending.left(nEnd)));
            m_pending.remove(0, nEnd + 1);
        }
        return m_lines;
    }

private:
    CChild m_sub;
    QByteArray m_pending;
    QStringList m_lines;
};

// The subscriber is connected to the broker directly and only the client goes through the proxy,
// so holding the proxy back never hides what the broker has already received.
class MqttClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Tool("mosquitto").isEmpty() || Tool("mosquitto_sub").isEmpty() || Tool("mosquitto_pub").isEmpty())
            GTEST_SKIP() << "mosquitto is not installed (Debian: mosquitto, mosquitto-clients)";
        // Process id and test name keep tests that run at the same time out of each other's
        // folder. After a skip the path is still empty, and TearDown then removes nothing.
        m_folder =
            fs::temp_directory_path() / ("vm-client-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_folder);
        m_nBrokerPort = testsupport::UnusedListenPort();
        std::ofstream(m_folder / "mosquitto.conf")
            << "listener " << m_nBrokerPort
            << " 127.0.0.1\nallow_anonymous true\nlog_type error\nuser root\n";
        m_pBroker = std::make_unique<CChild>(QStringList{
            Tool("mosquitto"), "-c", QString::fromStdString((m_folder / "mosquitto.conf").string())});
        ASSERT_TRUE(WaitFor([&] { return !testsupport::PortIsFree(m_nBrokerPort); }));
        // A retained message the subscriber is told at once: then it has subscribed.
        ASSERT_EQ(CChild({Tool("mosquitto_pub"), "-h", "127.0.0.1", "-p", QString::number(m_nBrokerPort),
                          "-r", "-t", "t/ready", "-m", "1"})
                      .Wait(),
                  0);
        m_pSub = std::make_unique<CSubscriber>(m_nBrokerPort, "t/#");
        ASSERT_TRUE(WaitFor([&] { return m_pSub->Lines().contains("t/ready 1"); }));
        // A new proxy does not pass yet: a test that wants the client connected must call
        // SetPassing(true).
        m_pProxy = std::make_unique<CBrokerProxy>(m_nBrokerPort);
        ASSERT_TRUE(SetLogFile((m_folder / "log").string()));
    }
    void TearDown() override {
        // The client goes first, while the proxy it is connected to still exists. The folder goes
        // last, after the broker that was started from it.
        m_pClient.reset();
        m_pSub.reset();
        m_pProxy.reset();
        ASSERT_TRUE(SetLogFile(""));
        m_pBroker.reset();
        if (!m_folder.empty())
            fs::remove_all(m_folder);
    }
    // Takes the bound on waiting messages that are not retained. The port is the proxy's, not the
    // broker's.
    void MakeClient(std::size_t nMaxPassing) {
        SMqttClientConfig config;
        config.strHost = "127.0.0.1";
        config.nPort = m_pProxy->Port();
        config.strClientId = "vantrel-client-test";
        config.strOnlineTopic = "t/online";
        config.nMaxPassing = nMaxPassing;
        config.timing.nConnectTimeoutMs = 120000; // held, not given up, while the proxy holds it
        m_pClient = std::make_unique<CMqttClient>(config, CMqttClient::SCallbacks{});
        m_pClient->Start();
    }
    // Reads the log afresh on each call, so it can be polled. A log that cannot be read counts as
    // 0.
    int LogCount(const std::string& strText) const {
        const Result<std::string> log = ReadWholeFile((m_folder / "log").string());
        int n = 0;
        for (std::size_t nAt = 0; log && (nAt = log->find(strText, nAt)) != std::string::npos; ++nAt)
            ++n;
        return n;
    }
    // For topic t/status the line "t/status s2" is cut after 9 characters and gives "s2". The
    // space in the comparison keeps a longer topic with the same beginning out, and a line that is
    // the bare topic gives an empty payload.
    QStringList Received(const QString& strTopic) {
        QStringList payloads;
        for (const QString& strLine : m_pSub->Lines())
            if (strLine.startsWith(strTopic + " ") || strLine == strTopic)
                payloads << strLine.mid(strTopic.size() + 1);
        return payloads;
    }

    fs::path m_folder;
    int m_nBrokerPort = 0;
    std::unique_ptr<CChild> m_pBroker;
    std::unique_ptr<CSubscriber> m_pSub;
    std::unique_ptr<CBrokerProxy> m_pProxy;
    std::unique_ptr<CMqttClient> m_pClient;
};

} // namespace

TEST_F(MqttClientTest, AHungBrokerHoldsNoPublisherAndTheNewestWaitForIt) {
    MakeClient(50);
    // The broker takes the connection but never answers.
    for (int i = 0; i < 1000; ++i)
        m_pClient->Publish({"t/events", "e" + std::to_string(i), 0, false});
    m_pClient->Publish({"t/status", "s1", 1, true});
    m_pClient->Publish({"t/status", "s2", 1, true});
    m_pClient->Publish({"t/runs", "r1", 1, false});
    // No event loop of this thread has run since the client started, so the proxy has passed
    // nothing on and all 1003 messages were published without a broker's answer.
    EXPECT_FALSE(m_pClient->IsConnected());
    EXPECT_EQ(LogCount("takes no messages"), 1);

    m_pProxy->SetPassing(true);
    // The run was published last, so its arrival means that the events and the status before it
    // have had their turn.
    ASSERT_TRUE(WaitFor([&] { return Received("t/runs").size() == 1; }));
    EXPECT_TRUE(m_pClient->IsConnected());
    // The run and the newest events, the latest status only, in the order they came.
    QStringList events;
    // 1000 events and one run make 1001 messages that are not retained, and 50 are kept: the run
    // and the 49 newest events, e951 to e999. The other 951, e0 to e950, are the number in the log
    // line checked below. The status does not count towards the bound.
    for (int i = 951; i < 1000; ++i)
        events << QString("e%1").arg(i);
    EXPECT_EQ(Received("t/events"), events);
    EXPECT_EQ(Received("t/status"), QStringList{"s2"});
    EXPECT_EQ(Received("t/online"), QStringList{"true"});
    EXPECT_EQ(LogCount("951 events were dropped while it was away"), 1);
}

TEST_F(MqttClientTest, ABrokerThatStopsReadingHoldsNoPublisherAndGetsTheNewestWhenItReadsAgain) {
    m_pProxy->SetPassing(true);
    MakeClient(100);
    ASSERT_TRUE(WaitFor([&] { return m_pClient->IsConnected(); }));
    m_pProxy->SetReading(false);
    // Far more than the sockets between them hold: the rest waits in the outbox, bounded.
    const std::string big(64 * 1024, 'x');
    // About 125 MiB in all, against an outbox of 100 messages. The number behind the filler shows
    // later which events came through.
    for (int i = 0; i < 2000; ++i)
        m_pClient->Publish({"t/events", big + std::to_string(i), 0, false});
    m_pClient->Publish({"t/status", "latest", 1, true});
    EXPECT_TRUE(WaitFor([&] { return LogCount("takes no messages") == 1; }));

    m_pProxy->SetReading(true);
    // A longer wait than usual, since the large events held back have to pass through the proxy.
    ASSERT_TRUE(WaitFor([&] { return !Received("t/status").isEmpty(); }, 120));
    EXPECT_EQ(Received("t/status"), QStringList{"latest"});
    ASSERT_TRUE(WaitFor([&] {
        const QStringList events = Received("t/events");
        return !events.isEmpty() && events.back().endsWith("x1999");
    }));
    const QStringList events = Received("t/events");
    // How many were dropped depends on how much the sockets took, so unlike in the test above no
    // exact number can be expected.
    EXPECT_LT(events.size(), 2000);
    // What arrived came in order.
    int nLast = -1;
    for (const QString& str : events) {
        const int n = str.mid(int(big.size())).toInt();
        // Strictly greater, so an event sent twice fails as well as one out of order, while gaps
        // from dropped events are allowed. Starting at -1 lets event 0 pass.
        EXPECT_GT(n, nLast);
        nLast = n;
    }
    EXPECT_EQ(LogCount("takes no messages"), 1);
}

int main(int argc, char** argv) {
    // Qt's sockets, timers and event loops need the application object, so it has to exist before
    // the first test and outlive the last.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
