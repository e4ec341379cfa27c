// The API's write routes on a print service over the simulated machine, in this process over
// 127.0.0.1: hostile and mistaken requests against every write route change nothing and get the
// right status without a key in the log; an upload is streamed into the spool, prints byte for
// byte and is answered only once it is on disk; one job arrives at a time; an upload waits in
// its sender while the printer is behind; the commands act as the window's do.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApiKeys.h"
#include "ConsoleStatus.h"
#include "HttpClient.h"
#include "JobFixtures.h"
#include "JobSender.h"
#include "JobUploads.h"
#include "Log.h"
#include "PrintService.h"
#include "RawHttpClient.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "TestPort.h"
#include "WebControl.h"
#include "WebServer.h"
#include "core/QueueFakes.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using testsupport::Fnv1a;

namespace {

// Stands in for the console's window side with fixed answers, so what the web server reports does
// not depend on a machine. The 5 MiB of free spool is a reported figure and no limit: tests below
// upload 36 MB and more and expect 201.
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return "ready"; }
    bool IsMachineConnected() override { return true; }
    int SentLines() override { return 0; }
    std::int64_t SpoolFreeBytes() override { return 5 * 1024 * 1024; }
    QString ConsoleName() override { return "press-1"; }
    QString Language() override { return "en"; }
};

// Runs the event loop until pred holds, at most nMs; whether it held. (QTest's waits sleep
// between turns of the loop, which would pace the server in this process.)
bool Until(const std::function<bool()>& pred, int nMs = 60000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the first turn of the loop, so one that holds already costs no
    // wait, and an nMs of 0 tries it exactly once.
    bool bHeld = pred();
    while (!bHeld && timer.elapsed() < nMs) {
        QEventLoop loop;
        // The timer ends each turn after about 5 ms even when no event comes, so the condition is
        // tried again on a quiet loop too. Server and clients share this thread and move on only
        // inside exec(), so a condition that blocks would stall them.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        bHeld = pred();
    }
    return bHeld;
}

// The condition never holds, so the loop turns for the whole time and requests under way go on
// being served; a plain sleep would stop the server as well.
void Spin(int nMs) {
    Until([] { return false; }, nMs);
}

bool SimPrinting() {
    ZxSimStatus s{};
    ZxSimGetStatus(&s);
    return s.bPrinting != 0;
}

// What a request could have changed.
struct SSnapshot {
    // In the order of the queue, so a request that only moved a job would show as a change too.
    std::vector<std::pair<JobId, EJobState>> jobs;
    bool bStopAfterCurrent = false;
    std::vector<std::string> spool; // the job folders in it
    bool bRunLog = false;
    // Compares member by member, so a field added here counts in the comparison without further
    // work.
    bool operator==(const SSnapshot&) const = default;
};

// Gives each test its own home folder, log, keys and ports, and a simulated machine set back
// afterwards. Start() is not part of SetUp(), because some tests first write settings that the
// service is to start with. A test therefore calls Start() itself before it uses Queue(), Go() or
// Ask().
class WebControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test programs that run at the same time out of
        // each other's folders. What a former process with the same id may have left there is
        // removed before the folder is made.
        m_home =
            fs::temp_directory_path() / ("vantrel-webcontrol-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        // A small job of 1,000 lines is through in about a millisecond at this speed. Tests that
        // must catch a job while it prints set a lower speed themselves.
        ZxSimSetLinesPerSecond(1000000);
        // The assignment inside the call keeps the port for the tests that send to the job port
        // and writes the same number to the profile the service is built with.
        ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "TcpPort",
                                                    m_nJobPort = testsupport::UnusedListenPort()));
        m_strLog = (m_home / "log.txt").string();
        ASSERT_TRUE(SetLogFile(m_strLog));
        CApiKeyStore keys(CApiKeyStore::PathInHome(m_home.string()));
        m_strViewer = *keys.Add("office", EApiRole::Viewer);
        m_strOperator = *keys.Add("mis", EApiRole::Operator);
        // This key was good once and is then revoked, so its 401 later on shows that the
        // revocation counts, which a made-up key could not show.
        m_strRevoked = *keys.Add("old", EApiRole::Operator);
        ASSERT_TRUE(keys.Revoke("old"));
    }
    void TearDown() override {
        // Taken down in the reverse order of Start(): the control was built on the server, the
        // service and its uploads, and the server on the service's queue, so each goes before what
        // it refers to.
        m_pControl.reset();
        m_pServer.reset();
        m_pService.reset();
        (void)SetLogFile("");
        ZxSimReset();
        fs::remove_all(m_home);
    }

    // Builds service, uploads, server and control in the order in which each needs the one before.
    // The ASSERT needs a function that returns void, and when it fails it leaves Start() only, not
    // the test that called it.
    void Start() {
        m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
        m_pService->Start();
        auto pUploads = std::make_unique<CJobUploads>(*m_pService);
        // The reference is taken before the pointer is moved into the service, which owns the
        // uploads from then on. The control works through this reference, so the service must
        // outlive it.
        CJobUploads& uploads = *pUploads;
        m_pService->AddJobSource(std::move(pUploads));
        m_pServer = std::make_unique<CWebServer>(m_pService->Queue(), m_console);
        SHttpLimits limits;
        limits.nIdleMs = 1000; // a sender that stops in the middle of its body is let go soon
        m_pServer->SetLimits(limits);
        m_pControl = std::make_unique<CWebControl>(*m_pServer, *m_pService, uploads);
        // The key rule reads the test's clock instead of the real one. Time stands still for it
        // until a test moves m_nNowMs, so failures do not age however long a run takes.
        m_pServer->Api().Auth().SetClock([this] { return m_nNowMs; });
        SWebSettings settings;
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        const Result<int> port = m_pServer->Start(settings);
        ASSERT_TRUE(port) << port.Error();
        m_nPort = *port;
    }
    CPrintQueue& Queue() { return m_pService->Queue(); }
    std::string Spool() const { return (m_home / "spool").string(); }

    // The file lies in the home folder and not in the spool, so a job added this way leaves the
    // list of spool folders in a snapshot empty.
    JobId AddFromDisk(const std::string& strName) {
        const std::string strPath = (m_home / strName).string();
        WriteBytes(strPath, JobBytes(m_small));
        return Queue().AddJob(strPath, false, 1, 0);
    }
    static QByteArray Bearer(const std::string& strKey) {
        return "Authorization: Bearer " + QByteArray::fromStdString(strKey) + "\r\n";
    }
    // A request's head: its line, the host and the fields given, each ended by CR LF.
    static QByteArray Head(const QByteArray& method, const QByteArray& target, const QByteArray& fields) {
        // The blank line that ends a head is left out, so that callers can append Length() or an
        // Expect field. Text sent as it stands, like a plan's second request, has to bring its
        // own.
        return method + ' ' + target + " HTTP/1.1\r\nHost: press-1\r\n" + fields;
    }
    static QByteArray Length(std::size_t n) {
        return "Content-Length: " + QByteArray::number(qulonglong(n)) + "\r\n";
    }
    // Returns at once with the request under way. The caller keeps the client for as long as the
    // exchange lasts and turns the event loop, usually through Wait().
    std::unique_ptr<CRawHttpClient> Go(SRawPlan plan, std::function<void(const QByteArray&)> fn = {}) {
        return std::make_unique<CRawHttpClient>(m_nPort, std::move(plan), std::move(fn));
    }
    static bool Wait(const CRawHttpClient& client, int nMs = 60000) {
        return Until([&] { return client.Done(); }, nMs);
    }
    // A request and its body, the answer once it is in.
    std::unique_ptr<CRawHttpClient> Ask(const QByteArray& head, const std::string& body = {},
                                        bool bContinue = false) {
        // The values follow the order of SRawPlan's members, so a change there has to be followed
        // here. bContinue goes in twice: as the Expect field the server sees, and as the client's
        // order to hold the body back until it is asked for.
        auto p = Go({head + (bContinue ? "Expect: 100-continue\r\n" : "") + Length(body.size()),
                     body,
                     65536,
                     std::string::npos,
                     std::string::npos,
                     {},
                     bContinue});
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a
        // timeout the caller still gets the client, and its own check of the status fails as well.
        EXPECT_TRUE(Wait(*p));
        return p;
    }
    static QJsonObject Json(const QByteArray& answer) {
        // Parses what follows the first blank line. A body that is no JSON object gives an empty
        // one, whose fields read as 0, false or empty text. A check for false would pass on that
        // too, so the status should be checked beside it.
        return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
    }
    static std::string Field(const QByteArray& answer, const QByteArray& name) {
        // Only the head is searched, and names are compared in lower case because HTTP does not
        // tell cases apart in them. The colon keeps a name from matching a longer one that starts
        // alike; trimmed() takes off the CR that the split at LF leaves. A missing field gives
        // empty text.
        for (const QByteArray& line : answer.left(answer.indexOf("\r\n\r\n")).split('\n'))
            if (line.toLower().startsWith(name.toLower() + ":"))
                return line.mid(name.size() + 1).trimmed().toStdString();
        return {};
    }

    SSnapshot Snapshot() {
        SSnapshot s;
        for (const SQueueJob& job : Queue().Jobs().Jobs())
            s.jobs.emplace_back(job.nId, job.eState);
        s.bStopAfterCurrent = Queue().StopAfterCurrent();
        std::error_code ec;
        // With the error code passed in, a spool folder that does not exist yet reads as an empty
        // one instead of throwing.
        for (const auto& entry : fs::directory_iterator(Spool(), ec))
            s.spool.push_back(entry.path().filename().string());
        // A directory lists its entries in no fixed order; without sorting, two snapshots of the
        // same spool could differ.
        std::sort(s.spool.begin(), s.spool.end());
        s.bRunLog = fs::exists(RunLogPath(m_home.string()));
        return s;
    }
    // The spool holds no job folder (one being cleared away is waited for).
    bool SpoolEmpty() {
        return Until([&] { return Snapshot().spool.empty(); }, 10000);
    }
    std::string LogText() const {
        std::ifstream in(m_strLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void ExpectNoKeyInLog(const std::vector<std::string>& more = {}) {
        const std::string strLog = LogText();
        std::vector<std::string> keys = {m_strViewer, m_strOperator, m_strRevoked};
        keys.insert(keys.end(), more.begin(), more.end());
        // Looks for the 16 characters after the 3 of "vk_", not for the whole key, so a key that
        // was cut short in the log is found too as long as these are in it. The prefix alone would
        // give nothing away and is left out.
        for (const std::string& strKey : keys)
            EXPECT_EQ(strLog.find(strKey.substr(3, 16)), std::string::npos) << strKey;
        EXPECT_EQ(strLog.find("Bearer "), std::string::npos);
    }
    bool WaitIdle() {
        // A paused job is not idle, and neither is a print whose threads have not ended yet,
        // though the queue may no longer count it as printing. Checks of the machine's last record
        // or the run log can follow once all three are over.
        return Until(
            [&] { return !Queue().IsPrinting() && !Queue().IsPaused() && !Queue().PrintThreadsRunning(); },
            60000);
    }

    // 100 bytes for each of 4 colours make a row of 400 bytes, and 1,000 rows 400,000 bytes. With
    // the header of 48 the whole job is 400,048 bytes.
    const PRNHEADER m_small = MakeHeader(720, 720, 100, 1000, 4);
    fs::path m_home;
    std::string m_strLog;
    int m_nJobPort = 0, m_nPort = 0;
    qint64 m_nNowMs = 1'000'000; // of the key rule's failure count
    CFakeConsole m_console;
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CWebServer> m_pServer;
    std::unique_ptr<CWebControl> m_pControl;
    std::string m_strViewer, m_strOperator, m_strRevoked;
};

} // namespace

// Each request here must be refused, so one snapshot taken before the first has to equal the one
// after the last. The queue holds a ready and a held job, so that hold and release each have a job
// on which they would show.
TEST_F(WebControlTest, HostileAndMistakenRequestsToEveryWriteRouteChangeNothing) {
    Start();
    const JobId nReady = AddFromDisk("ready.prn");
    const JobId nHeld = AddFromDisk("held.prn");
    Queue().Hold({nHeld});
    const QByteArray ready = QByteArray::number(qulonglong(nReady)),
                     held = QByteArray::number(qulonglong(nHeld));
    const std::string job = JobBytes(m_small);
    const SSnapshot before = Snapshot();

    struct SRoute {
        QByteArray method, target;
        std::string body;
    };
    // Ids and bodies are well formed, so that a refusal comes from the key and not from a mistake
    // in the request.
    const SRoute routes[] = {
        {"POST", "/api/v1/jobs/" + ready + "/hold", R"({"until":"23:59"})"},
        {"POST", "/api/v1/jobs/" + held + "/release", ""},
        {"POST", "/api/v1/jobs/" + ready + "/stop", ""},
        {"POST", "/api/v1/jobs/" + ready + "/pause", ""},
        {"POST", "/api/v1/jobs/" + ready + "/start", ""},
        {"POST", "/api/v1/jobs/" + ready + "/resume", ""},
        {"DELETE", "/api/v1/jobs/" + ready + "?files=1", ""},
        {"POST", "/api/v1/queue/stop-after-current", R"({"on":true})"},
        {"POST", "/api/v1/jobs?name=poster", job},
    };
    // 401 stands for a request without a key that counts, 403 for a known key whose role is too
    // small. The last asker sends what a form on another site could make a browser send: it has no
    // Authorization field and is treated like no key at all.
    const struct {
        const char* pszWho;
        QByteArray fields;
        int nStatus;
    } askers[] = {
        {"no key", {}, 401},
        {"a viewer's key", Bearer(m_strViewer), 403},
        {"a revoked key", Bearer(m_strRevoked), 401},
        {"a wrong key", Bearer("vk_" + std::string(43, 'A')), 401},
        {"a form without the header",
         "Content-Type: application/x-www-form-urlencoded\r\nOrigin: http://evil.example\r\n", 401},
    };
    for (const SRoute& route : routes) {
        // Each route is sent a revoked and a wrong key, which makes 18 refused keys over the nine
        // routes, while the next test shows 429 after ten. The step of 61 s is longer than the 60
        // s named there in Retry-After.
        m_nNowMs += 61'000; // a route's wrong keys do not count against the next route's
        for (const auto& asker : askers) {
            SCOPED_TRACE(route.method.toStdString() + " " + route.target.toStdString() + ", " + asker.pszWho);
            // Only the upload sends its body on demand, so the check for 100 Continue below means
            // something for that route alone.
            const bool bUpload = route.target.startsWith("/api/v1/jobs?");
            const auto p = Ask(Head(route.method, route.target, asker.fields), route.body, bUpload);
            EXPECT_EQ(p->Status(), asker.nStatus) << p->Answer().data();
            EXPECT_EQ(Json(p->Answer())["error"].toObject()["status"].toInt(), asker.nStatus);
            EXPECT_FALSE(p->SawContinue()) << "the key is checked before the body is asked for";
        }
    }

    m_nNowMs += 61'000;
    const QByteArray op = Bearer(m_strOperator);
    // 6,000 bytes a row for each colour are 48,000 dots; at 360 to the inch that is 133.3 inches,
    // or about 3.39 m.
    const PRNHEADER tooLong = MakeHeader(360, 360, 6000, 10, 4); // 3.4 m wide: the machine prints 3.2 m
    const PRNHEADER tooBig = MakeHeader(720, 720, 1000, 2000000000, 4); // 8 TB
    // The first 48 bytes fill a whole header, so the job is refused for what the header says and
    // not for being too short to have one.
    const std::string badMark = std::string(48, 'x') + std::string(1000, 'y');
    // All of these carry the operator's key, so the status speaks of the request itself.
    // AllowStart is not set in this test, which is why start and resume give 403 even to an
    // operator.
    const struct {
        const char* pszWhat;
        QByteArray head;
        std::string body;
        int nStatus;
    } mistakes[] = {
        {"start without AllowStart", Head("POST", "/api/v1/jobs/" + ready + "/start", op), "", 403},
        {"resume without AllowStart", Head("POST", "/api/v1/jobs/" + ready + "/resume", op), "", 403},
        {"a stop of a job not printing", Head("POST", "/api/v1/jobs/" + ready + "/stop", op), "", 409},
        {"a hold until no time", Head("POST", "/api/v1/jobs/" + ready + "/hold", op), R"({"until":"25:00"})",
         400},
        {"a hold until a number", Head("POST", "/api/v1/jobs/" + ready + "/hold", op), R"({"until":1230})",
         400},
        {"a body that is no JSON", Head("POST", "/api/v1/jobs/" + ready + "/hold", op), "until=12:00", 400},
        {"a switch without on", Head("POST", "/api/v1/queue/stop-after-current", op), R"({"on":"yes"})", 400},
        {"a deletion's files as a word", Head("DELETE", "/api/v1/jobs/" + ready + "?files=all", op), "", 400},
        {"a job id that is no number", Head("POST", "/api/v1/jobs/abc/hold", op), "", 404},
        {"a job that is not there", Head("POST", "/api/v1/jobs/999/release", op), "", 404},
        {"a command's body over 4 KB", Head("POST", "/api/v1/jobs/" + ready + "/hold", op),
         std::string(5000, ' '), 413},
        {"an upload named with a slash", Head("POST", "/api/v1/jobs?name=a%2Fb.prn", op), job, 400},
        {"an upload named ..", Head("POST", "/api/v1/jobs?name=..", op), job, 400},
        {"an upload named with ..", Head("POST", "/api/v1/jobs?name=..%5Cwin.ini", op), job, 400},
        {"an upload named with a control character", Head("POST", "/api/v1/jobs?name=a%0Ab", op), job, 400},
        {"an upload named in its header with a backslash",
         Head("POST", "/api/v1/jobs", op + "X-Job-Name: C:\\jobs\\a.prn\r\n"), job, 400},
        {"an upload name that is not UTF-8", Head("POST", "/api/v1/jobs?name=%FF%FE", op), job, 400},
        {"an empty upload", Head("POST", "/api/v1/jobs", op), "", 400},
        {"an upload that is no job", Head("POST", "/api/v1/jobs", op), badMark, 400},
        {"an upload too long for the machine", Head("POST", "/api/v1/jobs", op), JobBytes(tooLong), 413},
        {"an upload longer than its job", Head("POST", "/api/v1/jobs", op), job + "trailing", 400},
        {"an upload that stops coming", Head("POST", "/api/v1/jobs", op + Length(job.size())), "", 408},
        {"another method on the jobs", Head("PUT", "/api/v1/jobs", op), "", 405},
    };
    for (const auto& c : mistakes) {
        SCOPED_TRACE(c.pszWhat);
        std::unique_ptr<CRawHttpClient> p;
        // The status picks the branch, so another row that expects 408 would be sent by halves too
        // and would need its Content-Length in its head, as this one has. The client keeps the
        // connection open; the idle limit of 1 s from Start() ends the wait.
        if (c.nStatus == 408) // half the body, and then nothing: its Content-Length is the whole
            p = Go({c.head, job.substr(0, job.size() / 2)});
        else
            p = Go({c.head + Length(c.body.size()), c.body});
        ASSERT_TRUE(Wait(*p));
        EXPECT_EQ(p->Status(), c.nStatus) << p->Answer().data();
        EXPECT_EQ(Json(p->Answer())["error"].toObject()["status"].toInt(), c.nStatus);
        // Waited for after each mistake, so a folder still being cleared away is not blamed on the
        // next request.
        EXPECT_TRUE(SpoolEmpty());
    }
    {
        SCOPED_TRACE("an upload without its length");
        const auto p = Go({Head("POST", "/api/v1/jobs", op), {}});
        ASSERT_TRUE(Wait(*p));
        EXPECT_EQ(p->Status(), 411) << p->Answer().data();
    }
    {
        SCOPED_TRACE("an upload bigger than the disk, of which only the header comes");
        // The length agrees with the header: 4,000 bytes a row times 2,000,000,000 rows plus 48 is
        // 8,000,000,000,048. A length that did not fit could be refused for that instead of for
        // the disk. The cast comes before the multiplication because the product does not fit in
        // 32 bits.
        const auto p =
            Go({Head("POST", "/api/v1/jobs", op + Length(std::size_t(PrnRowSize(tooBig)) * 2000000000 + 48)),
                HeaderBytes(tooBig)});
        ASSERT_TRUE(Wait(*p));
        EXPECT_EQ(p->Status(), 507) << p->Answer().data();
        EXPECT_EQ(Field(p->Answer(), "Connection"), "close") << "the rest of its body is not read";
    }
    {
        SCOPED_TRACE("an upload cut off halfway");
        // Sends pieces of 4,096 bytes and breaks off after half the job. The client itself has
        // gone, so no status is checked, only that the spool is cleared.
        const auto p = Go({Head("POST", "/api/v1/jobs", op + Length(job.size())), job, 4096, job.size() / 2});
        ASSERT_TRUE(Wait(*p));
        EXPECT_TRUE(SpoolEmpty());
    }
    EXPECT_EQ(Snapshot(), before) << "nothing changed";
    EXPECT_EQ(Queue().Jobs().Find(nHeld)->eState, EJobState::Held);
    EXPECT_TRUE(fs::exists(m_home / "ready.prn"));
    ExpectNoKeyInLog();
}

// The clock stands still here, so all ten guesses count as made at the same moment. Each gets its
// 401; the request after them carries a good key and is held off all the same, without its body
// being asked for.
TEST_F(WebControlTest, ABruteForceOnTheUploadEndsAt429BeforeAnyBody) {
    Start();
    const std::string job = JobBytes(m_small);
    std::vector<std::string> guesses;
    for (int i = 0; i < 10; ++i) {
        guesses.push_back(*MakeApiKeyText());
        EXPECT_EQ(Ask(Head("POST", "/api/v1/jobs", Bearer(guesses.back())), job, true)->Status(), 401) << i;
    }
    const auto held = Ask(Head("POST", "/api/v1/jobs", Bearer(m_strOperator)), job, true);
    EXPECT_EQ(held->Status(), 429);
    EXPECT_EQ(Field(held->Answer(), "Retry-After"), "60");
    EXPECT_FALSE(held->SawContinue());
    EXPECT_EQ(Queue().Jobs().Count(), 0);
    EXPECT_TRUE(SpoolEmpty());
    ExpectNoKeyInLog(guesses);
}

// The bytes go to the spool as they come, the job prints byte for byte under the name given,
// and the 201 comes once every chunk has its final name and the whole job is on disk; the
// connection then takes the next request.
TEST_F(WebControlTest, AnUploadPrintsByteExactAndIsAnsweredOnceItIsOnDisk) {
    Start();
    // 4,000 bytes a row times 9,000 rows is 36,000,000 bytes, and 36,000,048 with the header.
    const PRNHEADER h = MakeHeader(720, 720, 1000, 9000, 4); // 36 MB, several chunks
    const std::string job = JobBytes(h);
    struct SOnDisk {
        std::uintmax_t nBytes = 0;
        int nChunks = 0, nUnfinished = 0;
    } onDisk;
    const auto fnOnAnswer = [&](const QByteArray&) {
        // Looked at the moment the answer arrives, before this test's thread runs again.
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator(Spool(), ec))
            for (const auto& file : fs::directory_iterator(folder.path(), ec)) {
                // A chunk still being written ends in .dat and a finished one in .prn. The
                // comparison adds 1 for each unfinished chunk, and none may be left when the
                // answer comes.
                onDisk.nUnfinished += file.path().extension() == ".dat";
                if (file.path().extension() == ".prn") {
                    ++onDisk.nChunks;
                    onDisk.nBytes += file.file_size();
                }
            }
    };
    // The name goes percent-encoded and has to come back as UTF-8 text, blank and check mark
    // included. Pieces of 7,919 bytes line up with neither the header of 48 nor the rows of 4,000,
    // so the receiver meets rows split at changing places.
    SRawPlan plan{Head("POST", "/api/v1/jobs?name=Poster%20A1%20%E2%9C%93", Bearer(m_strOperator)) +
                      "Expect: 100-continue\r\n" + Length(job.size()),
                  job, 7919};
    plan.bWaitContinue = true;
    // Sent on the same connection after the upload's answer. It asks for the connection to be
    // closed, so the exchange has a clear end.
    plan.after = Head("GET", "/api/v1/status", "Connection: close\r\n") + "\r\n";
    const auto p = Go(plan, fnOnAnswer);
    ASSERT_TRUE(Wait(*p));

    ASSERT_EQ(p->Status(), 201) << p->Answer().data();
    EXPECT_TRUE(p->SawContinue());
    // The sizes of all chunks add up to exactly the job's, so nothing is missing, stored twice or
    // added in between.
    EXPECT_EQ(onDisk.nBytes, job.size());
    EXPECT_GT(onDisk.nChunks, 1);
    EXPECT_EQ(onDisk.nUnfinished, 0);
    const QJsonObject created = Json(p->Answer());
    const JobId nJob = JobId(created["id"].toInteger());
    EXPECT_EQ(Field(p->Answer(), "Location"), "/api/v1/jobs/" + std::to_string(nJob));
    EXPECT_EQ(created["name"].toString(), QString::fromUtf8("Poster A1 ✓"));
    EXPECT_TRUE(created["arrived"].toBool());
    EXPECT_TRUE(p->AfterAnswer().startsWith("HTTP/1.1 200 ")) << "the connection goes on";

    // The run log starts with a row of column names, so two rows mean one finished run.
    ASSERT_TRUE(Until([&] { return ReadRunLog(RunLogPath(m_home.string())).size() == 2; }, 60000));
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nHash, Fnv1a(job.substr(48)));
    EXPECT_EQ(record.nLines, 9000);
    const std::vector<std::vector<std::string>> rows = ReadRunLog(RunLogPath(m_home.string()));
    std::map<std::string, std::string> run;
    // Pairs each column name with the value below it, so the checks do not depend on the order of
    // the columns.
    for (std::size_t i = 0; i < rows[0].size() && i < rows[1].size(); ++i)
        run[rows[0][i]] = rows[1][i];
    EXPECT_EQ(run["job"], "Poster A1 ✓");
    EXPECT_EQ(run["path"], record.szPath) << "the spool path stays the job's identity";
    EXPECT_NE(LogText().find("mis from 127.0.0.1: uploaded job " + std::to_string(nJob)), std::string::npos);
}

// Two gigabytes, made as they are sent and hashed on the way: the console holds no more of them
// than its buffers, and the machine prints every byte. (A sanitizer's build sends 256 MiB.)
TEST_F(WebControlTest, AJobOfTwoGigabytesUploadedPrintsByteExact) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr int kLines = 32768;
#else
    constexpr int kLines = 262144;
#endif
    const PRNHEADER h = MakeHeader(720, 720, 2048, kLines, 4); // 8192 bytes a row: 2 GiB of raster
    const std::uint64_t nRaster = std::uint64_t(PrnRowSize(h)) * std::uint64_t(h.nLines);
    std::error_code ec;
    // Asked before Start(), so a skipped test starts nothing. When the free space cannot be read,
    // the standard library reports the largest possible number and the test goes on.
    if (fs::space(m_home, ec).available < nRaster + (std::uint64_t(3) << 30))
        GTEST_SKIP() << "needs " << ((nRaster >> 30) + 3) << " GiB free in " << m_home.string();
    Start();
    const std::string header = HeaderBytes(h);
    std::uint64_t nHash = 14695981039346656037ull; // FNV-1a of the raster, as the machine hashes it
    SRawPlan plan{Head("POST", "/api/v1/jobs?name=big", Bearer(m_strOperator)) + "Expect: 100-continue\r\n" +
                      Length(std::size_t(48 + nRaster)),
                  {}};
    plan.bWaitContinue = true;
    plan.nPiece = std::size_t(1) << 20;
    plan.nGenerated = 48 + nRaster;
    // Fills n bytes of the body from offset nAt. The hash is carried from call to call, so the
    // bytes must be asked for in order and each just once; a piece made twice would spoil the hash
    // though the upload were right.
    plan.fnGenerate = [&](char* p, std::size_t n, std::uint64_t nAt) {
        for (std::size_t i = 0; i < n; ++i, ++nAt) {
            // The header goes out but stays out of the hash, which covers the raster alone.
            if (nAt < 48) {
                p[i] = header[std::size_t(nAt)];
                continue;
            }
            const std::uint64_t r = nAt - 48; // MakeRaster's bytes
            // The r / 251 keeps the pattern from repeating every 256 bytes: at r = 256 the product
            // alone gives 0 again, as at r = 0, and the added 1 makes it 1. A block lost or sent
            // twice therefore changes the hash.
            const auto c = static_cast<unsigned char>((r * 131 + r / 251) & 0xFF);
            p[i] = char(c);
            nHash = (nHash ^ c) * 1099511628211ull;
        }
    };
    std::uintmax_t nOnDisk = 0;
    const auto p = Go(plan, [&](const QByteArray&) {
        for (const auto& folder : fs::directory_iterator(Spool(), ec))
            for (const auto& file : fs::directory_iterator(folder.path(), ec))
                if (file.path().extension() == ".prn")
                    nOnDisk += file.file_size();
    });
    ASSERT_TRUE(Wait(*p, 600000));
    ASSERT_EQ(p->Status(), 201) << p->Answer().data();
    EXPECT_EQ(nOnDisk, 48 + nRaster) << "stored whole before the answer";
    ASSERT_TRUE(Until([&] { return ReadRunLog(RunLogPath(m_home.string())).size() == 2; }, 600000));
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(std::uint64_t(record.nBytes), nRaster);
    EXPECT_EQ(record.nHash, nHash);
}

// Tries the one slot for arriving jobs from both sides. While the job port holds it, an upload is
// sent away with 503 before its body; while an upload holds it, a job on the port waits and comes
// afterwards.
TEST_F(WebControlTest, OneJobArrivesAtATimeAndAnUploadIsToldToComeBack) {
    Start();
    const std::string job = JobBytes(m_small);
    const QByteArray upload = Head("POST", "/api/v1/jobs?name=later", Bearer(m_strOperator));
    {
        // A job on the job port that has not all come yet holds the slot.
        std::atomic<bool> bGo{false};
        // Sends from a thread of its own, because this one has to keep turning the event loop for
        // the web server. The sender stops after 5,000 bytes until bGo is set.
        std::thread sender([&] { testsupport::SendJob(m_nJobPort, job, 5000, [&] { return bGo.load(); }); });
        // Nothing else in this block sets bGo, so it is the end of the scope that lets the sender
        // finish, also when an ASSERT leaves early. Declared after the thread, it goes first; a
        // std::thread destroyed before it is joined would end the program.
        testsupport::CJoinOnExit join{sender, bGo};
        ASSERT_TRUE(Until([&] { return !Snapshot().spool.empty(); }, 20000));
        const auto busy = Ask(upload, job, true);
        EXPECT_EQ(busy->Status(), 503) << busy->Answer().data();
        EXPECT_EQ(Field(busy->Answer(), "Retry-After"), "10");
        EXPECT_FALSE(busy->SawContinue());
    }
    ASSERT_TRUE(Until([&] { return Queue().Jobs().Count() == 1 && Snapshot().spool.size() == 1; }, 20000));
    // The port's sender is given a moment to close after its job; then the slot is free.
    std::unique_ptr<CRawHttpClient> later;
    // Each try is a whole request. A try answered 503 adds no job, so the queue holds exactly two
    // once one gets through.
    ASSERT_TRUE(Until([&] { return (later = Ask(upload, job, true))->Status() != 503; }, 20000));
    EXPECT_EQ(later->Status(), 201);
    ASSERT_EQ(Queue().Jobs().Count(), 2);

    // While an upload arrives, a job on the port waits for its turn instead of being turned away.
    std::atomic<bool> bGo{false};
    SRawPlan plan{upload + Length(job.size()), job};
    plan.nPauseAfter = 5000;
    plan.fnGo = [&] { return bGo.load(); };
    const auto slow = Go(plan);
    // Two folders belong to the jobs already queued, the third to the upload that has begun.
    ASSERT_TRUE(Until([&] { return Snapshot().spool.size() == 3; }, 20000));
    std::atomic<bool> bSent{false};
    std::thread sender([&] {
        testsupport::SendJob(m_nJobPort, job);
        bSent = true;
    });
    testsupport::CJoinOnExit join{sender, bSent};
    // Time enough for a job wrongly let in to make its folder; without it the check below could
    // pass just by being early.
    Spin(300);
    EXPECT_EQ(Snapshot().spool.size(), 3u) << "the port's job waits";
    bGo = true;
    ASSERT_TRUE(Wait(*slow));
    EXPECT_EQ(slow->Status(), 201);
    ASSERT_TRUE(Until([&] { return Queue().Jobs().Count() == 4; }, 20000)) << "then it comes";
}

// Ahead of the printer the intake holds back; the upload's bytes then wait in the sender instead
// of piling up in the console, and the connection is not taken for idle meanwhile.
TEST_F(WebControlTest, AnUploadWaitsInItsSenderWhileThePrinterIsBehind) {
    Start();
    // At 300 lines per second the 180,000 lines would take ten minutes, so the printer stays far
    // behind the upload until the speed is raised.
    ZxSimSetLinesPerSecond(300);
    const PRNHEADER h = MakeHeader(720, 720, 90, 180000, 4); // 64.8 MB of short rows
    const std::string job = JobBytes(h);
    const auto p =
        Go({Head("POST", "/api/v1/jobs?name=long", Bearer(m_strOperator)) + Length(job.size()), job});
    ASSERT_TRUE(Until(SimPrinting, 30000));
    Spin(3000); // three times the idle limit
    EXPECT_FALSE(p->Done()) << p->Answer().data();
    // 40 MiB are 41,943,040 of the job's 64,800,048 bytes. The limit leaves room for what the
    // spool and the buffers on the way take in.
    EXPECT_LT(p->BodySent(), std::uint64_t(40) << 20) << "the rest waits in the sender";
    ZxSimSetLinesPerSecond(10000000);
    ASSERT_TRUE(Wait(*p, 120000));
    EXPECT_EQ(p->Status(), 201) << p->Answer().data();
    ASSERT_TRUE(WaitIdle());
    ZxSimPrintRecord record{};
    ASSERT_TRUE(ZxSimGetLastPrint(&record));
    EXPECT_EQ(record.nHash, Fnv1a(job.substr(48)));
}

// A console that stops while a job is uploaded drops the job and tells the sender so; its
// upload's thread ends with the service instead of waiting for the rest of the bytes.
TEST_F(WebControlTest, AServiceThatStopsWhileAJobIsUploadedDropsItAndSaysSo) {
    Start();
    const std::string job = JobBytes(MakeHeader(720, 720, 1000, 9000, 4));
    std::atomic<bool> bGo{false};
    SRawPlan plan{Head("POST", "/api/v1/jobs", Bearer(m_strOperator)) + Length(job.size()), job};
    plan.nPauseAfter = std::size_t(1) << 20;
    plan.fnGo = [&] { return bGo.load(); };
    const auto p = Go(plan);
    ASSERT_TRUE(Until([&] { return !Snapshot().spool.empty(); }));
    // Called while the sender holds back all but the first MiB, so it can return only if it does
    // not wait for the rest. The web server is still up and can deliver the 503 once bGo lets the
    // client go on.
    m_pService->Shutdown();
    bGo = true;
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->Status(), 503) << p->Answer().data();
    EXPECT_TRUE(SpoolEmpty());
    EXPECT_EQ(Queue().Jobs().Count(), 0);
}

// A job the operator deletes at the window while it is uploaded is given up: the sender hears
// 409, and nothing of it stays.
TEST_F(WebControlTest, AnUploadDeletedAtTheWindowWhileItArrivesIsGivenUp) {
    // Written before Start(), because the service is built on this profile there.
    ASSERT_TRUE(settings::AppProfile().WriteInt("Queue", "HoldArrivals", 1));
    Start();
    CFakePrompts prompts;
    prompts.bAnswer = true;
    m_pService->SetPrompts(&prompts);
    const std::string job = JobBytes(MakeHeader(720, 720, 1000, 9000, 4)); // chunks of 16 MB
    std::atomic<bool> bGo{false};
    SRawPlan plan{Head("POST", "/api/v1/jobs?name=gone", Bearer(m_strOperator)) + Length(job.size()), job};
    plan.nPauseAfter = std::size_t(20) << 20; // its first chunk is in: it is listed
    plan.fnGo = [&] { return bGo.load(); };
    const auto p = Go(plan);
    ASSERT_TRUE(Until([&] { return Queue().Jobs().Count() == 1; }));
    Queue().Delete({Queue().Jobs().At(0).nId});
    // Delete() asks the operator first; the fake gives the yes set above. This happens while the
    // sender still pauses, so the job is gone before its remaining bytes come.
    prompts.Answer(Queue());
    bGo = true;
    ASSERT_TRUE(Wait(*p));
    EXPECT_EQ(p->Status(), 409) << p->Answer().data();
    EXPECT_TRUE(
        Json(p->Answer())["error"].toObject()["message"].toString().contains("deleted at the console"));
    EXPECT_TRUE(SpoolEmpty());
    EXPECT_EQ(Queue().Jobs().Count(), 0);
    // The prompts live in this function and the service until TearDown(), so the pointer is taken
    // back before they go.
    m_pService->SetPrompts(nullptr);
}

// Each command as the window gives it, answered with the job as it is now; a stop from afar is
// logged with the key's name and the run log says who stopped the run.
TEST_F(WebControlTest, TheCommandsActAsTheWindowsDo) {
    // Without this setting start and resume are refused with 403 even with the operator's key, as
    // the first test checks.
    ASSERT_TRUE(settings::AppProfile().WriteInt("Remote", "AllowStart", 1));
    Start();
    // The job's 1,000 lines take 5 s at this speed, which leaves time to pause, resume and stop it
    // while it still prints.
    ZxSimSetLinesPerSecond(200);
    const JobId nJob = AddFromDisk("a.prn");
    const QByteArray id = QByteArray::number(qulonglong(nJob));
    const QByteArray op = Bearer(m_strOperator);
    const auto Command = [&](const QByteArray& method, const QByteArray& target,
                             const std::string& body = {}) {
        const auto p = Ask(Head(method, target, op), body);
        EXPECT_EQ(p->Status(), 200) << target.data() << " " << p->Answer().data();
        return Json(p->Answer());
    };
    QJsonObject j = Command("POST", "/api/v1/jobs/" + id + "/hold", R"({"until":"23:59"})");
    EXPECT_EQ(j["state"].toString(), "held");
    EXPECT_FALSE(j["hold_until"].isNull());
    EXPECT_EQ(Command("POST", "/api/v1/jobs/" + id + "/release")["state"].toString(), "ready");
    EXPECT_EQ(Command("POST", "/api/v1/jobs/" + id + "/start")["state"].toString(), "printing");
    // The queue calls the job printing as soon as it is started; the machine may begin a little
    // later. The pause is to meet a machine that really prints.
    ASSERT_TRUE(Until(SimPrinting, 20000));
    EXPECT_EQ(Command("POST", "/api/v1/jobs/" + id + "/pause")["state"].toString(), "paused");
    EXPECT_EQ(Command("POST", "/api/v1/jobs/" + id + "/resume")["state"].toString(), "printing");
    EXPECT_EQ(Command("POST", "/api/v1/jobs/" + id + "/stop")["state"].toString(), "ready");
    // The stop is answered before the print has wound down, so the run is looked up only when the
    // queue is idle and its row is written.
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Until([&] { return ReadRunLog(RunLogPath(m_home.string())).size() == 2; }, 20000));
    const QJsonObject run = HttpGet(m_nPort, "/api/v1/runs").Json()["runs"].toArray()[0].toObject();
    EXPECT_EQ(run["result"].toString(), "stopped");
    EXPECT_EQ(run["stopped_by"].toString(), "mis");

    EXPECT_TRUE(
        Command("POST", "/api/v1/queue/stop-after-current", R"({"on":true})")["stop_after_current"].toBool());
    EXPECT_TRUE(HttpGet(m_nPort, "/api/v1/status").Json()["queue"].toObject()["stop_after_current"].toBool());
    j = Command("DELETE", "/api/v1/jobs/" + id + "?files=1");
    EXPECT_FALSE(j["queued"].toBool());
    EXPECT_EQ(Queue().Jobs().Count(), 0);
    EXPECT_FALSE(fs::exists(m_home / "a.prn")) << "its file went too, as the question's box says";

    const std::string strLog = LogText();
    for (const char* pszAction : {"hold job", "release job", "start job", "pause job", "resume job",
                                  "stop job", "stop after this job on", "delete job"})
        EXPECT_NE(strLog.find(std::string("mis from 127.0.0.1: ") + pszAction), std::string::npos)
            << pszAction;
    // The list of routes names what each write needs.
    const QJsonArray routes = HttpGet(m_nPort, "/api/v1").Json()["routes"].toArray();
    // By path, since one path can serve several methods: what each of them needs is in the path's
    // access object, under the method's name.
    std::map<QString, QJsonObject> access;
    for (const QJsonValue& route : routes)
        access[route["path"].toString()] = route["access"].toObject();
    EXPECT_EQ(access["/api/v1/jobs"]["POST"].toString(), "operate");
    EXPECT_EQ(access["/api/v1/jobs"]["GET"].toString(), "read");
    EXPECT_EQ(access["/api/v1/jobs/{id}"]["DELETE"].toString(), "operate");
    EXPECT_EQ(access["/api/v1/jobs/{id}/hold"]["POST"].toString(), "operate");
    ExpectNoKeyInLog();
}

int main(int argc, char** argv) {
    // Made before any test runs, because the event loops and sockets of the tests need an
    // application object.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
