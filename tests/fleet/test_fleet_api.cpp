// The fleet program's page and API in this process, over stand-ins for consoles: keys sent only
// where they may go and the card saying why a console cannot be read, previews passed on, the
// runs CSV of those that answer with the others named, a console that hangs shown unreachable
// while the others are not, and the routes' errors.
#include <QFile>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProgram.h"
#include "ConsoleRun.h"
#include "FakeConsole.h"
#include "Fleet.h"
#include "FleetServer.h"

using webtest::WaitFor;

namespace {

QByteArray StatusJson(const QString& strName, const char* pszRun = "idle") {
    return QJsonDocument(QJsonObject{{"console", QJsonObject{{"name", strName}}},
                                     {"machine", QJsonObject{{"connected", true}}},
                                     {"run_state", pszRun},
                                     {"printing", QString(pszRun) == "printing"
                                                      ? QJsonValue(QJsonObject{
                                                            {"id", 7}, {"name", "a.prn"}, {"progress", 0.25}})
                                                      : QJsonValue(QJsonValue::Null)},
                                     {"queue", QJsonObject{{"jobs", 1}}}})
        .toJson(QJsonDocument::Compact);
}

// A console that wants strKey (none: wants none) and answers as a console does.
CFakeConsole::Handler Console(const QString& strName, const QByteArray& key = {}) {
    return [strName, key](const SFakeRequest& r) -> SFakeAnswer {
        if (!key.isEmpty() && r.authorization != "Bearer " + key)
            return {401, "application/json", R"({"error":{"status":401,"message":"this needs a key"}})"};
        if (r.target == "/api/v1/status")
            return {200, "application/json", StatusJson(strName, "printing")};
        if (r.target.startsWith("/api/v1/preview/7.png"))
            return {200, "image/png", "\x89PNG-" + strName.toUtf8()};
        if (r.target.startsWith("/api/v1/preview/"))
            return {404, "application/json",
                    R"({"error":{"status":404,"message":"no queued job has this id"}})"};
        if (r.target.startsWith("/api/v1/runs.csv"))
            return {200, "text/csv; charset=utf-8",
                    "start,job\r\n2027-01-03 09:00:00," + strName.toUtf8() + "-job.prn\r\n"};
        return {404, "application/json", "{}"};
    };
}

class FleetApiTest : public ::testing::Test {
protected:
    void Start(SFleetSettings settings) {
        settings.bBrowse = false;
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        settings.nPollMs = 200;
        m_pFleet = std::make_unique<CFleet>(settings);
        ASSERT_TRUE(m_pFleet->Start());
        m_pServer = std::make_unique<CFleetServer>(*m_pFleet);
        Result<int> port = m_pServer->Start(settings);
        ASSERT_TRUE(port) << port.Error();
        m_nPort = *port;
    }
    QJsonObject Card(const QString& strName) {
        for (const QJsonValue& card : HttpGet(m_nPort, "/api/v1/fleet").Json()["consoles"].toArray())
            if (card["name"].toString() == strName)
                return card.toObject();
        return {};
    }
    QString WriteKeys(const QByteArray& text) {
        const QString strPath = m_dir.filePath("fleet-keys");
        QFile file(strPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        ::chmod(QFile::encodeName(strPath).constData(), 0600);
        return strPath;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CFleet> m_pFleet;
    std::unique_ptr<CFleetServer> m_pServer;
    int m_nPort = 0;
};

// The first address of this computer that is not loopback, if any.
QHostAddress OtherAddress() {
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    return {};
}

using CProgram = testsupport::CChildProgram;

} // namespace

TEST_F(FleetApiTest, KeysGoOnlyWhereTheyMayAndACardSaysWhyItCannotBeRead) {
    CFakeConsole good(Console("Good", "vk_good")), wrong(Console("Wrong", "vk_right")),
        none(Console("None", "vk_x"));
    const QHostAddress other = OtherAddress();
    std::unique_ptr<CFakeConsole> pFar;
    if (!other.isNull())
        pFar = std::make_unique<CFakeConsole>(Console("Far", "vk_far"), other);
    SFleetSettings settings;
    settings.consoles = {good.Url(), wrong.Url(), none.Url()};
    QByteArray keys = good.Url().toUtf8() + "/ = vk_good\n" + wrong.Url().toUtf8() + " = vk_wrong\n";
    if (pFar) {
        settings.consoles << pFar->Url();
        keys += pFar->Url().toUtf8() + " = vk_far\n";
    }
    settings.strKeysFile = WriteKeys(keys);
    Start(settings);

    ASSERT_TRUE(WaitFor([&] { return Card("Good")["state"] == "printing"; }, 20));
    EXPECT_EQ(good.Requests().back().authorization, "Bearer vk_good");
    // Known by its address until it can be read.
    const auto cardAt = [&](const CFakeConsole& console) {
        return Card(QUrl(console.Url()).host() + ":" + QString::number(QUrl(console.Url()).port()));
    };
    ASSERT_TRUE(WaitFor([&] { return cardAt(wrong)["problem"] == "key-refused"; }, 20));
    EXPECT_EQ(cardAt(wrong)["state"].toString(), "locked");
    EXPECT_TRUE(cardAt(wrong)["reachable"].toBool()); // it answers, only not to this key
    ASSERT_TRUE(WaitFor([&] { return cardAt(none)["problem"] == "key-needed"; }, 20));
    EXPECT_TRUE(none.Requests().back().authorization.isEmpty());
    if (pFar) {
        // Over plain HTTP to another computer the key would go in clear: it is not sent.
        ASSERT_TRUE(WaitFor([&] { return cardAt(*pFar)["problem"] == "key-not-sent"; }, 20));
        for (const SFakeRequest& r : pFar->Requests())
            EXPECT_TRUE(r.authorization.isEmpty());
    }

    // The file changed while the fleet runs: the new key is sent from then on.
    WriteKeys(wrong.Url().toUtf8() + " = vk_right\n");
    EXPECT_TRUE(WaitFor([&] { return Card("Wrong")["state"] == "printing"; }, 20));
    if (!pFar)
        GTEST_SKIP()
            << "this computer has no address but loopback: keys over plain HTTP to another one untried";
}

TEST_F(FleetApiTest, PreviewsAndRunsComeFromTheConsolesAndAHangingOneIsUnreachableAlone) {
    CFakeConsole a(Console("Press A")), b(Console("Press B"));
    CFakeConsole hang([](const SFakeRequest&) { return SFakeAnswer{200, {}, {}, true}; });
    SFleetSettings settings;
    settings.consoles = {a.Url(), b.Url(), hang.Url()};
    settings.nUnreachableSeconds = 1;
    Start(settings);
    ASSERT_TRUE(WaitFor(
        [&] { return Card("Press A")["state"] == "printing" && Card("Press B")["reachable"] == true; }));
    const QString strHung = QUrl(hang.Url()).host() + ":" + QString::number(QUrl(hang.Url()).port());
    ASSERT_TRUE(WaitFor([&] { return Card(strHung)["state"] == "unreachable"; }));
    // Answering all the while.
    EXPECT_TRUE(Card("Press A")["reachable"].toBool());
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/fleet").Json()["totals"].toObject()["reachable"].toInt(), 2);

    const QJsonObject card = Card("Press A");
    const QByteArray preview = card["job"].toObject()["preview"].toString().toUtf8();
    ASSERT_EQ(preview, "/api/v1/fleet/consoles/" + card["id"].toString().toUtf8() + "/preview/7.png");
    const SHttpAnswer png = HttpGet(m_nPort, preview + "?max=100");
    EXPECT_EQ(png.nStatus, 200);
    EXPECT_EQ(png.Header("content-type"), "image/png");
    EXPECT_EQ(png.body, "\x89PNG-Press A");
    EXPECT_EQ(a.Count("/api/v1/preview/7.png?max=100"), 1u);
    const QByteArray base = "/api/v1/fleet/consoles/" + card["id"].toString().toUtf8();
    const struct {
        QByteArray target;
        int nStatus;
    } errors[] = {
        {base + "/preview/8.png", 404},  // the console's own answer
        {base + "/preview/7x.png", 404}, // not a job id
        {base + "/preview/7.png?max=0", 400},
        {"/api/v1/fleet/consoles/0123456789/preview/7.png", 404}, // no such card
        {"/api/v1/fleet/consoles/../preview/7.png", 404},
        {"/api/v1/fleet/runs.csv?from=2027-02-30", 400},
        {"/api/v1/fleet/runs.csv?from=2027-01-04&to=2027-01-03", 400},
        {"/api/v1/nothing", 404},
    };
    for (const auto& e : errors) {
        const SHttpAnswer answer = HttpGet(m_nPort, e.target);
        EXPECT_EQ(answer.nStatus, e.nStatus) << e.target.toStdString();
        EXPECT_EQ(answer.Json()["error"].toObject()["status"].toInt(), e.nStatus) << e.target.toStdString();
    }
    const SHttpAnswer post = HttpGet(m_nPort, "/api/v1/fleet", "POST");
    EXPECT_EQ(post.nStatus, 405);
    EXPECT_EQ(post.Header("allow"), "GET, HEAD");
    const SHttpAnswer head = HttpGet(m_nPort, "/api/v1/fleet", "HEAD");
    EXPECT_EQ(head.nStatus, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_GT(QByteArray::fromStdString(head.Header("content-length")).toInt(), 0);

    // The hanging console holds the CSV only until its request gives up; it is named beside it.
    const SHttpAnswer csv = HttpGet(m_nPort, "/api/v1/fleet/runs.csv?from=2027-01-03&to=2027-01-03");
    ASSERT_EQ(csv.nStatus, 200);
    EXPECT_EQ(csv.body, "console,start,job\r\n"
                        "Press A,2027-01-03 09:00:00,Press A-job.prn\r\n"
                        "Press B,2027-01-03 09:00:00,Press B-job.prn\r\n");
    EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(csv.Header("x-fleet-missing"))), strHung);
    EXPECT_EQ(a.Count("/api/v1/runs.csv?from=2027-01-03&to=2027-01-03"), 1u);
}

// A console the broker speaks for is one card read from the broker, and is not asked itself;
// once the broker says it is gone, it is asked again and, silent, shown unreachable. A console
// only the broker knows has a card of its own.
TEST_F(FleetApiTest, TheBrokerSpeaksForAConsoleUntilItSaysTheConsoleIsGone) {
    const QString strMosquitto = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/bin"});
    const QString strPub = QStandardPaths::findExecutable("mosquitto_pub");
    if (strMosquitto.isEmpty() || strPub.isEmpty())
        GTEST_SKIP() << "mosquitto and mosquitto_pub are not installed (for tests only)";
    const int nBroker = testsupport::UnusedListenPort();
    const QString strConf = m_dir.filePath("mosquitto.conf");
    QFile conf(strConf);
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(
        QString("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n").arg(nBroker).toUtf8());
    conf.close();
    CProgram broker({strMosquitto, "-c", strConf});
    ASSERT_TRUE(WaitFor([&] { return !testsupport::PortIsFree(nBroker); }, 20));
    const auto publish = [&](const QString& strTopic, const QByteArray& message) {
        CProgram pub({strPub, "-h", "127.0.0.1", "-p", QString::number(nBroker), "-r", "-q", "1", "-t",
                      strTopic, "-m", QString::fromUtf8(message)});
        ASSERT_EQ(pub.Wait(), 0) << strTopic.toStdString();
    };
    publish("vantrel/Press M/status", StatusJson("Press M", "printing"));
    publish("vantrel/Press M/online", "true");
    publish("vantrel/Press N/online", "true");
    publish("vantrel/Press N/status", StatusJson("Press N"));

    CFakeConsole m(Console("Press M"));
    SFleetSettings settings;
    settings.consoles = {m.Url()};
    settings.strMqttBroker = QString("127.0.0.1:%1").arg(nBroker);
    settings.nUnreachableSeconds = 1;
    Start(settings);
    ASSERT_TRUE(WaitFor([&] {
        // One card for Press M once its page said its name.
        return HttpGet(m_nPort, "/api/v1/fleet").Json()["consoles"].toArray().size() == 2 &&
               Card("Press M")["read_by"] == "mqtt" && Card("Press N")["read_by"] == "mqtt";
    }));
    EXPECT_EQ(Card("Press M")["url"].toString(), m.Url() + "/"); // previews and runs from its page
    EXPECT_EQ(Card("Press N")["url"], QJsonValue());
    EXPECT_EQ(Card("Press N")["state"].toString(), "ready");
    // Not asked while the broker vouches for it.
    const std::size_t nAsked = m.Count("/api/v1/status");
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(m.Count("/api/v1/status"), nAsked);

    // Its last will: asked again; it answers, so it stays reachable, read by its API.
    publish("vantrel/Press M/online", "false");
    ASSERT_TRUE(WaitFor([&] { return Card("Press M")["read_by"] == "http"; }));
    EXPECT_GT(m.Count("/api/v1/status"), nAsked);
    EXPECT_TRUE(Card("Press M")["reachable"].toBool());
    // The one only the broker knows is unreachable once it said so, for the limit.
    publish("vantrel/Press N/online", "false");
    ASSERT_TRUE(WaitFor([&] { return Card("Press N")["state"] == "unreachable"; }));
    EXPECT_GE(Card("Press N")["silent_s"].toInt(), 1);
    // The broker gone: nothing vouches for Press N any more; Press M is still asked itself.
    broker.Stop();
    ASSERT_TRUE(WaitFor([&] {
        return HttpGet(m_nPort, "/api/v1/fleet")
                   .Json()["fleet"]
                   .toObject()["broker"]
                   .toObject()["connected"] == false;
    }));
    EXPECT_TRUE(Card("Press M")["reachable"].toBool());
    // A broker there again is found again, and with it what the consoles say there.
    CProgram again({strMosquitto, "-c", strConf});
    ASSERT_TRUE(WaitFor([&] { return !testsupport::PortIsFree(nBroker); }, 20));
    publish("vantrel/Press N/online", "true");
    EXPECT_TRUE(WaitFor([&] { return Card("Press N")["state"] == "ready"; }));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
