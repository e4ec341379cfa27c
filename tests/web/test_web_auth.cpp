// Keys and roles at the page's server in this process, asked over real sockets: hostile and
// mistaken requests against a write route and the reads change nothing and get the right
// status, a brute force ends at 429, a key sent in clear from another computer is refused, and
// the page over HTTPS with a certificate the test makes. No key ever reaches the log.
#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApiKeys.h"
#include "ConsoleStatus.h"
#include "HttpClient.h"
#include "Log.h"
#include "PrintQueue.h"
#include "TestCertificate.h"
#include "TestPort.h"
#include "WebServer.h"
#include "core/QueueFakes.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the running console with fixed answers, so a test can foretell what the page
// reports: the name press-1 is read back from the status answer in the HTTPS test.
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return "ready"; }
    bool IsMachineConnected() override { return true; }
    int SentLines() override { return 0; }
    std::int64_t SpoolFreeBytes() override { return 5 * 1024 * 1024; }
    QString ConsoleName() override { return "press-1"; }
    QString Language() override { return "en"; }
};

// An IPv4 address of this computer other than loopback, which it can reach itself: a
// connection from it to it comes from "another computer" as the rule sees it.
std::optional<QHostAddress> OwnOtherAddress() {
    // The first address that fits is taken. Link-local ones are passed over as well as loopback.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() &&
            !address.isLinkLocal())
            return address;
    // No such address is an ordinary outcome, not a failure: the clear-key test then skips itself,
    // and the HTTPS test leaves out its last part.
    return std::nullopt;
}

// Gives each test a home folder of its own with a log, a queue and three keys, but starts no
// server, because the settings differ from test to test. A test calls StartLoopback or StartServer
// itself, and may do so again to go on under other settings.
class WebAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name keep runs side by side out of each other's
        // folders. What a former run with the same number left behind is removed before the folder
        // is made.
        m_home =
            fs::temp_directory_path() / ("vantrel-webauth-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        m_strLog = (m_home / "log.txt").string();
        // The log is set before the queue, the keys and the server exist, so that whatever they
        // write from their first step on is in the file ExpectNoKeyInLog searches.
        ASSERT_TRUE(SetLogFile(m_strLog));
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
        m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts, m_host,
                                                 m_owner);
        // This store is gone when SetUp returns and is never handed to the server, which can know
        // these keys only through what the store left in the home.
        CApiKeyStore keys(CApiKeyStore::PathInHome(m_home.string()));
        m_strViewer = *keys.Add("office", EApiRole::Viewer);
        m_strOperator = *keys.Add("mis", EApiRole::Operator);
        m_strRevoked = *keys.Add("old", EApiRole::Operator);
        // The key's text stays in m_strRevoked, so that tests can still send it and expect the 401
        // an unknown key gets.
        ASSERT_TRUE(keys.Revoke("old"));
    }
    void TearDown() override {
        (void)SetLogFile("");
        // The server was built on a reference to the queue, so it goes first, then the queue, and
        // only then the folder the queue works in.
        m_pServer.reset();
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    // A server with one write route besides the page's reads, as the queue's routes will be.
    Result<int> StartServer(SWebSettings settings) {
        // On a second call in one test the new server is built first, and the assignment then
        // destroys the old one, before Start. The clock and m_pokedBy belong to the fixture and
        // carry over from one server to the next.
        m_pServer = std::make_unique<CWebServer>(*m_pQueue, m_console);
        // The route only notes the name of the key, so m_pokedBy shows exactly which requests got
        // past the checks on key, role and method.
        m_pServer->Api().AddRoute("POST", "/api/v1/jobs/{id}/poke", EApiAccess::Operate,
                                  [this](const SWebCall& call) {
                                      m_pokedBy.push_back(call.strKeyName);
                                      return SWebReply{200, "application/json", "{}"};
                                  });
        // Time stands still for the key checks until a test moves m_nNowMs, so a wait of a minute
        // costs nothing and the limits are met to the millisecond.
        m_pServer->Api().Auth().SetClock([this] { return m_nNowMs; });
        // A port of its own unless the test chose one.
        if (settings.nPort == 0 || settings.nPort == kDefaultWebPort)
            settings.nPort = testsupport::UnusedListenPort();
        Result<int> port = m_pServer->Start(settings);
        // A failed start leaves 0 here, so no later request can go to the port of an earlier
        // server by mistake.
        m_nPort = port ? *port : 0;
        return port;
    }
    // Requests over loopback come from this computer, so keys are accepted without HTTPS.
    // ASSERT_TRUE needs a function returning void, which is why this wraps StartServer instead of
    // being part of it.
    void StartLoopback(SWebSettings settings = {}) {
        settings.bindAddress = QHostAddress::LocalHost;
        const Result<int> port = StartServer(settings);
        ASSERT_TRUE(port) << port.Error();
    }
    // The line ends with its own CRLF because HttpGet takes whole header lines, as the form case
    // shows with two of them in one string.
    static QByteArray Bearer(const std::string& strKey) {
        return "Authorization: Bearer " + QByteArray::fromStdString(strKey) + "\r\n";
    }
    std::string LogText() const {
        std::ifstream in(m_strLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // None of the keys the test knows, nor a guess of it, is in the log.
    void ExpectNoKeyInLog(const std::vector<std::string>& more = {}) {
        const std::string strLog = LogText();
        std::vector<std::string> keys = {m_strViewer, m_strOperator, m_strRevoked};
        keys.insert(keys.end(), more.begin(), more.end());
        // Searches for 16 characters after the prefix vk_, not for the whole key, so a key cut
        // short in the log after its 19th character is found too, while the bare prefix does no
        // harm.
        for (const std::string& strKey : keys)
            EXPECT_EQ(strLog.find(strKey.substr(3, 16)), std::string::npos) << strKey << "\n" << strLog;
        // Catches a request header copied into the log whole, even with a key that is not in the
        // list.
        EXPECT_EQ(strLog.find("Bearer "), std::string::npos) << strLog;
    }

    fs::path m_home;
    std::string m_strLog;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeConsole m_console;
    // Declared after the fakes and before the server: members are destroyed in reverse order, so
    // each outlives what was built on it even where TearDown has not run.
    std::unique_ptr<CPrintQueue> m_pQueue;
    std::unique_ptr<CWebServer> m_pServer;
    int m_nPort = 0;
    // In milliseconds.
    qint64 m_nNowMs = 1'000'000;
    std::string m_strViewer, m_strOperator, m_strRevoked;
    // One entry per write that reached the route, in order of arrival.
    std::vector<std::string> m_pokedBy;
};

} // namespace

TEST_F(WebAuthTest, HostileAndMistakenRequestsChangeNothing) {
    StartLoopback();
    const struct {
        const char* pszCase;
        QByteArray method, target, headers;
        int nStatus;
        const char* pszAllow; // the Allow header of a 405
    } cases[] = {
        {"no key", "POST", "/api/v1/jobs/1/poke", {}, 401, ""},
        {"a viewer's key", "POST", "/api/v1/jobs/1/poke", Bearer(m_strViewer), 403, ""},
        {"a revoked key", "POST", "/api/v1/jobs/1/poke", Bearer(m_strRevoked), 401, ""},
        {"a wrong key", "POST", "/api/v1/jobs/1/poke", Bearer("vk_" + std::string(43, 'A')), 401, ""},
        {"the key without its scheme", "POST", "/api/v1/jobs/1/poke",
         "Authorization: " + QByteArray::fromStdString(m_strOperator) + "\r\n", 401, ""},
        {"a password instead", "POST", "/api/v1/jobs/1/poke", "Authorization: Basic bWlzOnNlY3JldA==\r\n",
         401, ""},
        {"a form without the header", "POST", "/api/v1/jobs/1/poke",
         "Content-Type: application/x-www-form-urlencoded\r\nOrigin: http://evil.example\r\n", 401, ""},
        {"the write with another method", "PUT", "/api/v1/jobs/1/poke", Bearer(m_strOperator), 405, "POST"},
        {"a write to a read", "POST", "/api/v1/status", Bearer(m_strOperator), 405, "GET, HEAD"},
        {"a delete nobody offers", "DELETE", "/api/v1/status", Bearer(m_strOperator), 405, "GET, HEAD"},
        {"a write to no route", "POST", "/api/v1/nothing", Bearer(m_strOperator), 404, ""},
        {"a read with a revoked key", "GET", "/api/v1/status", Bearer(m_strRevoked), 401, ""},
        {"a read with no key", "GET", "/api/v1/status", {}, 200, ""},
        {"a read with a viewer's key", "GET", "/api/v1/jobs", Bearer(m_strViewer), 200, ""},
    };
    // All cases share one server and a clock that stands still, so wrong keys add up. Seven rows
    // expect a 401, fewer than the ten wrong keys that bring on a 429; further rows with wrong
    // keys must stay below that.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        const SHttpAnswer answer = HttpGet(m_nPort, c.target, c.method, c.headers);
        EXPECT_EQ(answer.nStatus, c.nStatus) << answer.body.data();
        EXPECT_EQ(answer.Header("allow"), c.pszAllow);
        // The status is in the JSON body as well as in the status line, and the two must agree.
        if (c.nStatus >= 400) {
            EXPECT_EQ(answer.Json()["error"].toObject()["status"].toInt(), c.nStatus) << answer.body.data();
        }
        // Compares two truths, so it fails both ways: a 401 without the Bearer challenge, and any
        // other status that carries one. rfind from position 0 asks whether the header begins with
        // the text.
        EXPECT_EQ(answer.nStatus == 401, answer.Header("www-authenticate").rfind("Bearer realm=", 0) == 0)
            << answer.Header("www-authenticate");
    }
    EXPECT_TRUE(m_pokedBy.empty()) << "nothing was changed by any of them";
    // The counter-check: the same target with a good key goes through, so the refusals above were
    // not due to a route that never works.
    const SHttpAnswer done = HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator));
    EXPECT_EQ(done.nStatus, 200);
    EXPECT_EQ(m_pokedBy, std::vector<std::string>{"mis"}) << "the route learns whose key it was";
    ExpectNoKeyInLog();
}

TEST_F(WebAuthTest, ReadsNeedAKeyWhereTheProfileSaysSo) {
    SWebSettings settings;
    settings.bReadNeedsKey = true;
    StartLoopback(settings);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status").nStatus, 401);
    // HEAD is held to the same rule as GET.
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/runs.csv", "HEAD").nStatus, 401);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", Bearer(m_strViewer)).nStatus, 200);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", Bearer(m_strOperator)).nStatus, 200);
    // The page and what it needs before anyone could type a key.
    for (const QByteArray target : {"/", "/api/v1", "/api/v1/labels"})
        EXPECT_EQ(HttpGet(m_nPort, target).nStatus, 200) << target.data();
    // The index answers without a key, so the page can learn from it that it has to ask for one.
    const QJsonObject index = HttpGet(m_nPort, "/api/v1").Json();
    EXPECT_TRUE(index["auth"].toObject()["read_needs_key"].toBool());
}

TEST_F(WebAuthTest, ABruteForceEndsAt429WithRetryAfter) {
    StartLoopback();
    std::vector<std::string> guesses;
    for (int i = 0; i < 10; ++i) {
        // Each guess is a new key text that was never added to the store. With the clock still,
        // all ten fall within the same window.
        guesses.push_back(*MakeApiKeyText());
        EXPECT_EQ(HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(guesses.back())).nStatus, 401) << i;
    }
    // Even the right key is held back now; a 200 here would tell a guesser that this one was a
    // hit.
    const SHttpAnswer held = HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator));
    EXPECT_EQ(held.nStatus, 429);
    // The full 60 seconds, since the clock has not moved since the wrong keys.
    EXPECT_EQ(held.Header("retry-after"), "60");
    EXPECT_EQ(held.Json()["error"].toObject()["status"].toInt(), 429);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", Bearer(m_strViewer)).nStatus, 429)
        << "reads with a key too";
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status").nStatus, 200) << "a read without a key guesses nothing";
    EXPECT_TRUE(m_pokedBy.empty());
    // From 1,000,000 to 1,060,000 ms, just the 60 seconds that Retry-After named: the hold must be
    // over at that moment, not some time after it.
    m_nNowMs += 60'000;
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator)).nStatus, 200);
    EXPECT_NE(LogText().find("10 wrong keys in 60 s"), std::string::npos) << LogText();
    ExpectNoKeyInLog(guesses);
}

TEST_F(WebAuthTest, AKeyInClearFromAnotherComputerIsRefused) {
    const std::optional<QHostAddress> other = OwnOtherAddress();
    if (!other)
        GTEST_SKIP() << "this computer has no address but loopback";
    SWebSettings settings;
    settings.bindAddress = *other;
    const Result<int> port = StartServer(settings);
    if (!port)
        GTEST_SKIP() << "cannot listen on " << other->toString().toStdString() << ": " << port.Error();
    // With nullptr for the trusted certificates the request goes out as plain HTTP. The answer is
    // 403 and not 401 because the key itself is good and only the way it came is refused.
    const SHttpAnswer refused =
        HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator), nullptr, *other);
    EXPECT_EQ(refused.nStatus, 403) << refused.body.data();
    EXPECT_TRUE(refused.Json()["error"].toObject()["message"].toString().contains("HTTPS"));
    // A read needs no key here, yet sending one in clear is refused all the same; the next
    // request, without a key, gets its 200.
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", Bearer(m_strViewer), nullptr, *other).nStatus, 403);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", {}, nullptr, *other).nStatus, 200);
    EXPECT_TRUE(m_pokedBy.empty());
    // The operator learns which key went over the wire in clear.
    EXPECT_NE(LogText().find("the key mis came unencrypted from " + other->toString().toStdString()),
              std::string::npos)
        << LogText();

    // The same request as the refused one now gets through, so this setting alone makes the
    // difference.
    settings.bAllowKeysOverHttp = true;
    settings.nPort = 0;
    ASSERT_TRUE(StartServer(settings));
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator), nullptr, *other).nStatus,
              200);
    ExpectNoKeyInLog();
}

namespace {} // namespace

TEST_F(WebAuthTest, HttpsRoundTripAndNothingInClearOnItsPort) {
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS library for Qt";
    const std::optional<QHostAddress> other = OwnOtherAddress();
    // The other address is passed along because the last part of this test connects to it with the
    // same trusted certificates.
    const QList<QSslCertificate> trust = webtest::MakeCertificate(m_home, other);
    if (trust.isEmpty())
        GTEST_SKIP() << "openssl could not make a certificate";
    SWebSettings settings;
    // One path is relative to the home and the other absolute, so both forms are tried.
    settings.strCertificate = "cert.pem"; // in the home
    settings.strPrivateKey = QString::fromStdString((m_home / "key.pem").string());
    StartLoopback(settings);

    const SHttpAnswer status = HttpGet(m_nPort, "/api/v1/status", "GET", {}, &trust);
    ASSERT_EQ(status.nStatus, 200);
    EXPECT_EQ(status.Json()["console"].toObject()["name"].toString(), "press-1");
    const SHttpAnswer head = HttpGet(m_nPort, "/", "HEAD", {}, &trust);
    EXPECT_EQ(head.nStatus, 200);
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator), &trust).nStatus, 200);
    // Plain HTTP on the HTTPS port gets no answer at all, and the page goes on.
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status").nStatus, 0);
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/status", "GET", {}, &trust).nStatus, 200);

    if (other) {
        // From another computer a key counts over HTTPS.
        settings.bindAddress = *other;
        settings.nPort = 0;
        // An address that cannot be listened on only leaves this part out. Keys over plain HTTP
        // are not allowed in these settings, so the 200 below is owed to HTTPS.
        if (StartServer(settings)) {
            EXPECT_EQ(HttpGet(m_nPort, "/api/v1/jobs/1/poke", "POST", Bearer(m_strOperator), &trust, *other)
                          .nStatus,
                      200);
            // One write over loopback earlier and one from the other address, through two servers
            // but into the same list.
            EXPECT_EQ(m_pokedBy.size(), 2u);
        }
    }
    ExpectNoKeyInLog();
}

TEST_F(WebAuthTest, ACertificateThatCannotBeUsedLeavesThePortClosed) {
    // The file has the frame of a certificate but no certificate inside, so it can be opened and
    // fails only when it is parsed. The unnamed stream closes at the end of the statement, so the
    // text is on disk before a server reads it.
    std::ofstream(m_home / "junk.pem") << "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n";
    const struct {
        const char* pszCase;
        QString strCertificate, strKey;
    } cases[] = {
        {"missing files", "none.pem", "none-key.pem"},
        {"not a certificate", "junk.pem", "junk.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        SWebSettings settings;
        settings.bindAddress = QHostAddress::LocalHost;
        // Chosen here and not left to StartServer, which works on a copy of the settings: the test
        // has to know the number to ask afterwards whether the port is free.
        settings.nPort = testsupport::UnusedListenPort();
        settings.strCertificate = c.strCertificate;
        settings.strPrivateKey = c.strKey;
        const Result<int> port = StartServer(settings);
        EXPECT_FALSE(port);
        EXPECT_FALSE(m_pServer->WaitsForPort()) << "not a port to try again";
        EXPECT_TRUE(testsupport::PortIsFree(settings.nPort)) << "never plain HTTP instead";
    }
}

int main(int argc, char** argv) {
    // Qt's sockets and event handling need the application object, so it is made before any test
    // runs and lives until the last has ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
