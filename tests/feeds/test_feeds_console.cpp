// The console program on the simulated machine with its feeds on: publishing to a real
// mosquitto broker that the test runs on 127.0.0.1, read with mosquitto_sub (topics and payloads
// after a print, a job topic cleared when its job leaves, the last will after kill -9, a print
// that stays byte-exact while the broker is stopped and started, TLS), and posting webhooks to a
// receiver in the test. The MQTT cases are skipped where mosquitto is not installed.
#include <QJsonArray>
#include <QStandardPaths>

#include "ConsoleRun.h"
#include "HookReceiver.h"
#include "WebhookFeed.h"
#include "ZentrixState.h"

using namespace webtest;

namespace {

QString Tool(const char* pszName) {
    return QStandardPaths::findExecutable(pszName,
                                          {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"});
}

std::string MissingTools() {
    for (const char* pszName : {"mosquitto", "mosquitto_sub", "mosquitto_pub"})
        if (Tool(pszName).isEmpty())
            return std::string(pszName) + " is not installed (Debian: mosquitto, mosquitto-clients)";
    return {};
}

// A broker of the test's own: its port, its configuration and (when persistent) its database
// in a folder of its own.
class CBroker {
public:
    // With strCertificate and strKey its listener speaks TLS only.
    CBroker(const fs::path& folder, bool bPersistent, const std::string& strCertificate = {},
            const std::string& strKey = {})
        : m_folder(folder), m_nPort(testsupport::UnusedListenPort()) {
        fs::create_directories(folder);
        std::ofstream conf(folder / "mosquitto.conf");
        conf << "listener " << m_nPort << " 127.0.0.1\nallow_anonymous true\nlog_type error\n"
             << "log_dest stderr\n"
             // Run by root, the broker would change to the mosquitto user, who cannot write here.
             << "user root\n";
        if (bPersistent)
            conf << "persistence true\npersistence_location " << folder.string() << "/\n";
        if (!strCertificate.empty())
            conf << "certfile " << strCertificate << "\nkeyfile " << strKey << "\n";
    }
    ~CBroker() { Stop(); }
    bool Start() {
        m_broker.setProcessChannelMode(QProcess::ForwardedChannels);
        m_broker.start(Tool("mosquitto"),
                       {"-c", QString::fromStdString((m_folder / "mosquitto.conf").string())});
        return WaitFor(
                   [&] {
                       return !testsupport::PortIsFree(m_nPort) || m_broker.state() == QProcess::NotRunning;
                   },
                   20) &&
               m_broker.state() == QProcess::Running;
    }
    void Stop() {
        if (m_broker.state() == QProcess::NotRunning)
            return;
        m_broker.terminate(); // it saves its database on the way out
        m_broker.waitForFinished(10000);
    }
    int Port() const { return m_nPort; }

private:
    fs::path m_folder;
    int m_nPort;
    QProcess m_broker;
};

struct SMqttLine {
    bool bRetained = false;
    QString strTopic;
    QByteArray payload;
    QJsonObject Json() const { return QJsonDocument::fromJson(payload).object(); }
};

// mosquitto_sub on a topic filter; every message it prints, as it comes.
class CSubscriber {
public:
    CSubscriber(int nPort, const QString& strFilter, const QStringList& extra = {}) {
        QObject::connect(&m_sub, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_sub.readAllStandardOutput();
            for (qsizetype nEnd; (nEnd = m_pending.indexOf('\n')) >= 0;) {
                const QByteArray line = m_pending.left(nEnd);
                m_pending.remove(0, nEnd + 1);
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() >= 3)
                    m_lines.push_back({parts[0] == "1", QString::fromUtf8(parts[1]),
                                       line.mid(parts[0].size() + parts[1].size() + 2)});
            }
        });
        m_sub.start(Tool("mosquitto_sub"), QStringList{"-h", "127.0.0.1", "-p", QString::number(nPort), "-t",
                                                       strFilter, "-F", "%r\\t%t\\t%p"} +
                                               extra);
        m_sub.waitForStarted(10000);
    }
    ~CSubscriber() {
        m_sub.kill();
        m_sub.waitForFinished(5000);
    }
    const std::vector<SMqttLine>& Lines() const { return m_lines; }
    std::vector<SMqttLine> On(const QString& strTopic) const {
        std::vector<SMqttLine> found;
        for (const SMqttLine& line : m_lines)
            if (line.strTopic == strTopic)
                found.push_back(line);
        return found;
    }
    // The events of that type, in the order they came.
    std::vector<QJsonObject> Events(const QString& strPrefix, const char* pszType) const {
        std::vector<QJsonObject> found;
        for (const SMqttLine& line : On(strPrefix + "/events"))
            if (line.Json()["type"].toString() == pszType)
                found.push_back(line.Json());
        return found;
    }

private:
    QProcess m_sub;
    QByteArray m_pending;
    std::vector<SMqttLine> m_lines;
};

// What the broker keeps for a topic now, as a new subscriber is told it; none: no message.
std::optional<SMqttLine> Retained(int nPort, const QString& strTopic, const QStringList& extra = {}) {
    CSubscriber sub(nPort, strTopic, QStringList{"-W", "2"} + extra);
    WaitFor([&] { return !sub.Lines().empty(); }, 3);
    if (sub.Lines().empty() || !sub.Lines()[0].bRetained)
        return std::nullopt;
    return sub.Lines()[0];
}

std::string HashText(std::uint64_t nHash) {
    char sz[17];
    std::snprintf(sz, sizeof sz, "%016llx", static_cast<unsigned long long>(nHash));
    return std::string("fnv1a64=") + sz + "\tresult=complete";
}

} // namespace

TEST(MqttConsole, APrintIsPublishedJobTopicsFollowTheQueueAndTheWillSaysOffline) {
    if (const std::string strMissing = MissingTools(); !strMissing.empty())
        GTEST_SKIP() << strMissing;
    const fs::path folder = fs::temp_directory_path() / ("vm-broker-" + std::to_string(::getpid()) + "-a");
    CBroker broker(folder, false);
    ASSERT_TRUE(broker.Start());
    const QString strPrefix = "shop/hall2/press1";
    // A job topic a console left behind when it died: nothing is queued under that id now.
    ASSERT_EQ(QProcess::execute(Tool("mosquitto_pub"),
                                {"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-r", "-q", "1",
                                 "-t", strPrefix + "/jobs/999", "-m", "{}"}),
              0);
    CSubscriber sub(broker.Port(), strPrefix + "/#");

    CConsoleRun run("mq",
                    "[MQTT]\nBroker=127.0.0.1:" + std::to_string(broker.Port()) +
                        "\nTopicPrefix=" + strPrefix.toStdString() + "\n",
                    "off", 4000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(WaitFor([&] {
        const auto online = sub.On(strPrefix + "/online");
        return !online.empty() && online.back().payload == "true";
    }));
    EXPECT_TRUE(WaitFor([&] {
        const auto stale = sub.On(strPrefix + "/jobs/999");
        return stale.size() == 2 && stale[1].payload.isEmpty();
    })) << "the stale job topic was not cleared";

    const std::uint64_t nHash = run.MakeJob("a.prn", 4000);
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return !sub.On(strPrefix + "/runs").empty(); }));

    // The run's message is its run-log line, with the id the queue gave the job.
    const QJsonObject added = sub.Events(strPrefix, "job-added").at(0);
    const qint64 nJob = added["job"].toObject()["id"].toInteger();
    const QJsonObject runMessage = sub.On(strPrefix + "/runs").at(0).Json();
    EXPECT_EQ(runMessage["job_id"].toInteger(), nJob);
    EXPECT_EQ(runMessage["result"].toString(), "printed");
    EXPECT_EQ(runMessage["copies_done"].toInt(), 1);
    EXPECT_EQ(runMessage["job"].toString(), added["job"].toObject()["name"].toString());
    EXPECT_GT(runMessage["area_m2"].toDouble(), 0);
    EXPECT_TRUE(runMessage["ink_ml_by_ink"].isObject());
    EXPECT_NE(run.PrintLog().find(HashText(nHash)), std::string::npos) << run.PrintLog();

    // The events in their order, numbered.
    const QJsonObject started = sub.Events(strPrefix, "run-started").at(0);
    const QJsonObject ended = sub.Events(strPrefix, "run-ended").at(0);
    EXPECT_LT(added["seq"].toInteger(), started["seq"].toInteger());
    EXPECT_LT(started["seq"].toInteger(), ended["seq"].toInteger());
    EXPECT_EQ(ended["result"].toString(), "printed");

    // The job's topic followed it: printing, then ready again, kept while it is queued.
    const QString strJobTopic = strPrefix + "/jobs/" + QString::number(nJob);
    EXPECT_TRUE(WaitFor([&] {
        const auto job = sub.On(strJobTopic);
        return !job.empty() && job.back().Json()["state"].toString() == "ready";
    }));
    bool bSawPrinting = false;
    for (const SMqttLine& line : sub.On(strJobTopic))
        bSawPrinting |= line.Json()["state"].toString() == "printing";
    EXPECT_TRUE(bSawPrinting);
    const std::optional<SMqttLine> job = Retained(broker.Port(), strJobTopic);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->Json()["id"].toInteger(), nJob);

    // The retained status is the page's status, up to date.
    std::optional<SMqttLine> status;
    EXPECT_TRUE(WaitFor([&] {
        status = Retained(broker.Port(), strPrefix + "/status");
        return status && status->Json()["today"].toObject()["jobs"].toInt() == 1 &&
               status->Json()["run_state"].toString() == "idle";
    }));
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->Json()["console"].toObject()["name"].toString().isEmpty());
    EXPECT_EQ(status->Json()["queue"].toObject()["jobs"].toInt(), 1);
    EXPECT_TRUE(status->Json()["machine"].toObject()["connected"].toBool());

    // A job stopped from the panel leaves the queue: its topic is cleared, its run told.
    run.MakeJob("b.prn", 40000);
    run.Send((run.Home() / "b.prn").string());
    qint64 nSecond = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (const QJsonObject& e : sub.Events(strPrefix, "job-changed"))
            if (e["job"].toObject()["id"].toInteger() != nJob &&
                e["job"].toObject()["state"].toString() == "printing")
                nSecond = e["job"].toObject()["id"].toInteger();
        return nSecond != 0;
    }));
    run.PressKey(zentrix::kKeyStop);
    EXPECT_TRUE(WaitFor([&] {
        const auto second = sub.On(strPrefix + "/jobs/" + QString::number(nSecond));
        return !second.empty() && second.back().payload.isEmpty();
    }));
    EXPECT_TRUE(WaitFor([&] {
        const auto runs = sub.On(strPrefix + "/runs");
        return runs.size() == 2 && runs[1].Json()["result"].toString() == "stopped";
    }));
    EXPECT_FALSE(Retained(broker.Port(), strPrefix + "/jobs/" + QString::number(nSecond)));

    // Killed, it says nothing more: the broker's last will says it is gone.
    ASSERT_EQ(Retained(broker.Port(), strPrefix + "/online")->payload, "true");
    run.Process().kill();
    run.Process().waitForFinished(10000);
    std::optional<SMqttLine> online;
    EXPECT_TRUE(WaitFor([&] {
        online = Retained(broker.Port(), strPrefix + "/online");
        return online && online->payload == "false";
    }));
    fs::remove_all(folder);
}

TEST(MqttConsole, APrintStaysByteExactWhileTheBrokerIsStoppedAndStartedAndItsRunIsToldAfter) {
    if (const std::string strMissing = MissingTools(); !strMissing.empty())
        GTEST_SKIP() << strMissing;
    const fs::path folder = fs::temp_directory_path() / ("vm-broker-" + std::to_string(::getpid()) + "-b");
    CBroker broker(folder, true);
    ASSERT_TRUE(broker.Start());
    const QString strPrefix = "shop/press2";
    // A subscriber with a session the broker keeps: what comes while it is away waits for it.
    const QStringList session{"-c", "-i", "vantrel-test-runs", "-q", "1"};
    auto pRuns = std::make_unique<CSubscriber>(broker.Port(), strPrefix + "/runs", session);

    CConsoleRun run("mqb",
                    "[MQTT]\nBroker=127.0.0.1:" + std::to_string(broker.Port()) +
                        "\nTopicPrefix=" + strPrefix.toStdString() + "\n",
                    "off", 2000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("mqtt: connected to the broker"); }));
    const std::uint64_t nHash = run.MakeJob("a.prn", 12000); // 6 s at 2000 lines a second
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("print: printing"); }));

    // The broker goes while the job prints and stays away until the print has ended: the
    // run's message waits for it.
    broker.Stop();
    pRuns.reset();
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("mqtt: lost the broker"); }));
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("print: printed"); }, 120));
    EXPECT_FALSE(run.Log().contains("mqtt: connected again"));
    EXPECT_NE(run.PrintLog().find(HashText(nHash)), std::string::npos) << run.PrintLog();
    ASSERT_TRUE(broker.Start());
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("mqtt: connected again"); }, 90));

    CSubscriber runs(broker.Port(), strPrefix + "/runs", session);
    ASSERT_TRUE(WaitFor([&] { return !runs.Lines().empty(); }));
    EXPECT_EQ(runs.Lines()[0].Json()["result"].toString(), "printed");
    EXPECT_EQ(runs.Lines()[0].Json()["copies_done"].toInt(), 1);
    // The state after the run, published anew after the reconnect.
    EXPECT_TRUE(WaitFor([&] {
        const std::optional<SMqttLine> status = Retained(broker.Port(), strPrefix + "/status");
        return status && status->Json()["today"].toObject()["jobs"].toInt() == 1;
    }));
    EXPECT_EQ(Retained(broker.Port(), strPrefix + "/online")->payload, "true");
    broker.Stop();
    fs::remove_all(folder);
}

// A self-signed certificate for 127.0.0.1 (its own CA) and its key, made by openssl.
bool MakeCertificate(const fs::path& folder, const std::string& strName, const char* pszSubject) {
    const std::string strBase = (folder / strName).string();
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(Tool("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", pszSubject, "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                   QString::fromStdString(strBase + ".key"), "-out",
                   QString::fromStdString(strBase + ".pem")});
    return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
}

TEST(MqttConsole, OverTlsTheBrokersCertificateIsCheckedAgainstCaFile) {
    if (const std::string strMissing = MissingTools(); !strMissing.empty())
        GTEST_SKIP() << strMissing;
    if (Tool("openssl").isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    const fs::path folder = fs::temp_directory_path() / ("vm-broker-" + std::to_string(::getpid()) + "-c");
    fs::create_directories(folder);
    ASSERT_TRUE(MakeCertificate(folder, "broker", "/CN=127.0.0.1"));
    ASSERT_TRUE(MakeCertificate(folder, "other", "/CN=someone else"));
    const std::string strCa = (folder / "broker.pem").string();
    CBroker broker(folder, false, strCa, (folder / "broker.key").string());
    ASSERT_TRUE(broker.Start());
    const std::string strBroker = "[MQTT]\nBroker=127.0.0.1:" + std::to_string(broker.Port()) + "\n";

    CConsoleRun trusting("tls", strBroker + "CaFile=" + strCa + "\nTopicPrefix=shop/tls\n", "off");
    CConsoleRun doubting(
        "tlsx", strBroker + "CaFile=" + (folder / "other.pem").string() + "\nTopicPrefix=shop/x\n", "off");
    ASSERT_TRUE(trusting.WaitJobPort());
    ASSERT_TRUE(doubting.WaitJobPort());
    EXPECT_TRUE(WaitFor([&] { return trusting.Log().contains("mqtt: connected to the broker"); }));
    EXPECT_TRUE(WaitFor([&] { return doubting.Log().contains("certificate verify failed"); }))
        << doubting.Log().data();
    const QStringList tls{"--cafile", QString::fromStdString(strCa)};
    std::optional<SMqttLine> online;
    EXPECT_TRUE(WaitFor([&] {
        online = Retained(broker.Port(), "shop/tls/online", tls);
        return online && online->payload == "true";
    }));
    EXPECT_TRUE(Retained(broker.Port(), "shop/tls/status", tls));
    EXPECT_FALSE(Retained(broker.Port(), "shop/x/online", tls));
    EXPECT_FALSE(doubting.Log().contains("mqtt: connected"));
    fs::remove_all(folder);
}

TEST(WebhookConsole, APrintedJobIsPostedSignedWithItsRunLogLine) {
    CHookReceiver receiver;
    CConsoleRun run("wh",
                    "[Notify]\nUrl_1=" + receiver.Url("/vantrel").toStdString() +
                        "\nEvents_1=printed, stopped\nSecret_1=k3y\n"
                        // A second address that wants other events only.
                        "Url_2=" +
                        receiver.Url("/ink").toStdString() + "\nEvents_2=ink-alarm\n",
                    "off", 4000);
    ASSERT_TRUE(run.WaitJobPort());
    const std::uint64_t nHash = run.MakeJob("a.prn", 2000);
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return !receiver.Requests().empty(); }));
    const SHookRequest& hook = receiver.Requests()[0];
    EXPECT_EQ(hook.path, "/vantrel");
    EXPECT_EQ(hook.Event(), "printed");
    EXPECT_EQ(hook.Header("x-vantrel-signature"), WebhookSignature(hook.body, "k3y"));
    const QJsonObject json = QJsonDocument::fromJson(hook.body).object();
    EXPECT_EQ(json["type"].toString(), "run-ended");
    EXPECT_EQ(json["run"].toObject()["copies_done"].toInt(), 1);
    EXPECT_EQ(json["run"].toObject()["result"].toString(), "printed");
    EXPECT_FALSE(json["console"].toString().isEmpty());
    EXPECT_NE(run.PrintLog().find(HashText(nHash)), std::string::npos) << run.PrintLog();
    // Nothing else happened that either address asked for.
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(receiver.Requests().size(), 1u);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
