// Webhooks of a real print service on the simulated machine, posted to small HTTP receivers in
// this test on 127.0.0.1: signed, in order, tried again after a failure, and never held up by
// an address that does not take them.
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileUtil.h"
#include "HookReceiver.h"
#include "Log.h"
#include "PrintService.h"
#include "ServiceEvents.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "WebhookFeed.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;

namespace {

// Passed to every feed made here, so that repeated tries and giving up fit into the tests' waits
// of 10 to 20 seconds.
const SWebhookTiming kQuick{100, 400, 1500, 5000};

// Runs the service, the simulated machine and the feed in this process. A test first makes its
// receivers, then calls Feed with their addresses, then causes events.
class WebhookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Short: the simulated machine's control socket lives in the home.
        static int nRun = 0;
        // The counter gives each test of this process a new home, the process id keeps two runs
        // apart.
        m_home =
            fs::temp_directory_path() / ("vh-" + std::to_string(::getpid()) + "-" + std::to_string(++nRun));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        // Set before the reload, so that the simulated machine is loaded with this test's home and
        // not the previous one's.
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        // Written before the service is made from this profile. An unused port keeps it clear of a
        // console already running on the computer.
        ASSERT_TRUE(
            settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", testsupport::UnusedListenPort()));
        m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
        m_pService->Start();
        ASSERT_TRUE(SetLogFile((m_home / "console.log").string()));
    }
    void TearDown() override {
        // The feed was given a reference to the service, so it must go before it. The simulated
        // machine is reset once no service uses it, and the home is removed last.
        m_pFeed.reset();
        m_pService.reset();
        ASSERT_TRUE(SetLogFile(""));
        ZxSimReset();
        fs::remove_all(m_home);
    }
    // Call it before causing the events a test expects, with the service already running. A second
    // call would replace the first feed.
    void Feed(std::vector<SWebhookTarget> targets) {
        SWebhookSettings settings;
        settings.targets = std::move(targets);
        m_pFeed = std::make_unique<CWebhookFeed>(*m_pService, settings, "press-1", kQuick);
    }
    // Three events that every webhook may want, one right after the other.
    void InkOutThenMachineGoneAndBack() {
        // Gives ink-alarm, disconnected and reconnected, in that order. The state is refreshed
        // after each change of the connection: with one refresh at the end the machine would look
        // as if it had never been gone.
        m_pService->SetInkAlarm(true);
        ZxSimSetConnected(0);
        m_pService->RefreshMachineState(true);
        ZxSimSetConnected(1);
        m_pService->RefreshMachineState(true);
    }
    // An unreadable log gives an empty string, so a search for an expected text fails the test
    // instead of crashing it.
    std::string Log() const {
        const Result<std::string> text = ReadWholeFile((m_home / "console.log").string());
        return text ? *text : std::string();
    }

    fs::path m_home;
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CWebhookFeed> m_pFeed;
};

} // namespace

TEST_F(WebhookTest, EachAddressGetsItsEventsSignedInOrderAndAFailedOneAgain) {
    int nSeen = 0;
    // The very first request gets a 500 and the later ones a 200, so just the first event has to
    // be sent twice.
    CHookReceiver all([&](const SHookRequest&) { return ++nSeen == 1 ? 500 : 200; });
    CHookReceiver some;
    // An empty list of events means all of them, as the first address shows. The second asks for
    // one kind and has no secret.
    Feed({{1, all.Url("/hooks/vantrel").toStdString(), {}, "k3y", ""},
          {2, some.Url("/b").toStdString(), {"disconnected"}, "", ""}});
    InkOutThenMachineGoneAndBack();
    m_pService->SetInkAlarm(false); // a cleared alarm is no webhook's news
    // Four requests are the three events plus the repeated first one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return all.Requests().size() == 4 && some.Requests().size() == 1; }, 20000));
    // Time for a request too many to arrive, such as one for the cleared alarm, before the exact
    // counts are checked.
    QTest::qWait(300);

    const std::vector<SHookRequest>& got = all.Requests();
    ASSERT_EQ(got.size(), 4u);
    const QStringList events{got[0].Event(), got[1].Event(), got[2].Event(), got[3].Event()};
    EXPECT_EQ(events, (QStringList{"ink-alarm", "ink-alarm", "disconnected", "reconnected"}));
    EXPECT_EQ(got[0].body, got[1].body); // the one that failed, again as it was
    // The same delivery number on both tries lets a receiver recognise a repeat.
    EXPECT_EQ(got[0].Header("x-vantrel-delivery"), got[1].Header("x-vantrel-delivery"));
    qint64 nLastSeq = 0;
    for (const SHookRequest& r : got) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/hooks/vantrel");
        EXPECT_TRUE(r.Header("content-type").startsWith("application/json"));
        // The receiver checks the body against the secret both sides know.
        EXPECT_EQ(r.Header("x-vantrel-signature"), WebhookSignature(r.body, "k3y"));
        // A signature that did not depend on the secret would pass the check above but not this
        // one.
        EXPECT_NE(r.Header("x-vantrel-signature"), WebhookSignature(r.body, "other"));
        const QJsonObject json = QJsonDocument::fromJson(r.body).object();
        EXPECT_EQ(json["event"].toString(), r.Event());
        EXPECT_EQ(json["console"].toString(), "press-1");
        EXPECT_TRUE(QDateTime::fromString(json["time"].toString(), Qt::ISODateWithMs).isValid());
        // Not strictly greater, because the repeated first event carries the same number as its
        // first try.
        EXPECT_GE(json["seq"].toInteger(), nLastSeq);
        nLastSeq = json["seq"].toInteger();
        EXPECT_EQ(r.Header("x-vantrel-delivery"), QByteArray::number(nLastSeq));
    }
    EXPECT_EQ(QJsonDocument::fromJson(got[0].body).object()["active"].toBool(), true);

    ASSERT_EQ(some.Requests().size(), 1u);
    EXPECT_EQ(some.Requests()[0].Event(), "disconnected");
    EXPECT_TRUE(some.Requests()[0].Header("x-vantrel-signature").isEmpty()); // no secret, no signature
    EXPECT_NE(Log().find("failed: HTTP 500"), std::string::npos) << Log();
}

TEST_F(WebhookTest, AnAddressThatNeverTakesAnEventHoldsOnlyItselfAndOnlyForABoundedTime) {
    // Refuses the ink alarm however often it comes but takes the other events, so what follows the
    // alarm can arrive only once the feed has given it up.
    CHookReceiver refusing([](const SHookRequest& r) { return r.Event() == "ink-alarm" ? 503 : 200; });
    CHookReceiver taking;
    // Nothing listens on this port, so connecting fails outright, a different failure from an HTTP
    // error answer.
    const int nGone = testsupport::UnusedListenPort();
    Feed({{1, refusing.Url("/T000/B000/tokenpart").toStdString(), {}, "s3cret-value", ""},
          {2, taking.Url("/ok").toStdString(), {}, "", ""},
          {3, "http://127.0.0.1:" + std::to_string(nGone) + "/gone", {"reconnected"}, "", ""}});
    InkOutThenMachineGoneAndBack();

    // The address that takes them has all three while the other still tries its first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return taking.Requests().size() == 3; }, 10000));
    EXPECT_LE(refusing.Requests().size(), 3u);
    // The refused event is given up in time, and the ones after it still go, in order.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !refusing.Requests().empty() && refusing.Requests().back().Event() == "reconnected"; },
        20000));
    const std::vector<SHookRequest>& got = refusing.Requests();
    // At least two tries of the ink alarm, then the two events behind it.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[got.size() - 2].Event(), "disconnected");
    // All but the last two requests are tries of the refused event: of 6, numbers 0 to 3. Written
    // as i + 2 because size() - 2 would wrap around for a shorter list.
    for (std::size_t i = 0; i + 2 < got.size(); ++i)
        EXPECT_EQ(got[i].Event(), "ink-alarm");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().find("Url_3") != std::string::npos; }, 10000));

    const std::string strLog = Log();
    EXPECT_NE(strLog.find("gave up the ink-alarm event"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("HTTP 503"), std::string::npos) << strLog;
    // The log names an address by its number, scheme, host and port, enough to find the setting
    // without the path.
    EXPECT_NE(strLog.find("Url_3 (http://127.0.0.1:" + std::to_string(nGone) + ")"), std::string::npos)
        << strLog;
    // Neither the secret nor the address's path, which is often a key of its own.
    EXPECT_EQ(strLog.find("s3cret"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("tokenpart"), std::string::npos) << strLog;
}

// An https address with a certificate of the shop's own CA: trusted through CaFile_N=, refused
// without it.
TEST_F(WebhookTest, HttpsIsCheckedAgainstTheSystemsCasAndTheAddresssOwnCaFile) {
    const std::string strKey = (m_home / "hook.key").string(), strCert = (m_home / "hook.pem").string();
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", QString::fromStdString(strKey), "-out", QString::fromStdString(strCert)});
    // A missing openssl program also ends up here, so the test is skipped rather than failed.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl cannot make a certificate: " << openssl.readAll().toStdString();
    // A changed copy given to this one receiver; the default configuration stays as it is for the
    // feed's own connections.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate::fromPath(QString::fromStdString(strCert)).value(0));
    QFile keyFile(QString::fromStdString(strKey));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    // The key type has to match the ec key made above, or the key cannot be read.
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    CHookReceiver secure({}, tls);
    // Both addresses lead to the same receiver and differ in the CA file, and the path tells which
    // one got through.
    Feed({{1, secure.Url("/trusted").toStdString(), {}, "", strCert},
          {2, secure.Url("/unknown-ca").toStdString(), {}, "", ""}});
    m_pService->SetInkAlarm(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !secure.Requests().empty(); }, 20000));
    EXPECT_EQ(secure.Requests()[0].path, "/trusted");
    EXPECT_EQ(secure.Requests()[0].Event(), "ink-alarm");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Log().find("Url_2") != std::string::npos && Log().find("failed") != std::string::npos; },
        10000));
    QTest::qWait(500);
    // Still the one request from the address with the CA file: the other fails in the TLS
    // handshake, before any event is sent.
    EXPECT_EQ(secure.Requests().size(), 1u);
}

int main(int argc, char** argv) {
    // The service's events and the receivers' sockets need Qt's application object for as long as
    // the tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
