// The status page's server in this process on a queue over a fake machine, asked by a plain
// HTTP client on 127.0.0.1: what the answers say while jobs print, pause and stop, and what
// is refused.
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <filesystem>
#include <fstream>
#include <limits>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ApiTime.h"
#include "ConsoleStatus.h"
#include "HttpClient.h"
#include "JobFixtures.h"
#include "JsonText.h"
#include "PreviewPath.h"
#include "PrintQueue.h"
#include "RunLog.h"
#include "TestPort.h"
#include "WebMetrics.h"
#include "WebServer.h"
#include "core/QueueFakes.h"

namespace fs = std::filesystem;
using ECopy = CFakeMachine::ECopy;

namespace {

// Expected numbers in the tests below trace back to this header: one copy is 0.0254 x 0.0508 m²
// for the area totals, and 720 lines sent out of 1440 is half a copy for the progress.
const PRNHEADER kJob = MakeHeader(720, 720, 90, 1440, 4); // 720 px x 1440 lines: 25.4 x 50.8 mm

// Answers from public fields that a test changes between requests. The server is given a reference
// to this object, so a new value shows in the next answer without a restart, and several tests
// rely on that.
class CFakeConsole : public IConsoleStatus {
public:
    QString MachineStateText() override { return strState; }
    bool IsMachineConnected() override { return bConnected; }
    int SentLines() override { return nSentLines; }
    std::int64_t SpoolFreeBytes() override { return 5 * 1024 * 1024; }
    QString ConsoleName() override { return strName; }
    QString ConsoleLocation() override { return strLocation; }
    QString Language() override { return strLanguage; }
    QStringList ReceiverProblems() override { return problems; }
    // Points into the optional itself, so the pointer holds only while counters keeps its value.
    // Empty gives null, which the API answers with 404.
    const SLifetimeCounters* LifetimeCounters() override { return counters ? &*counters : nullptr; }
    std::vector<SMaintenanceStatus> MaintenanceTasks() override { return tasks; }
    std::vector<SMaintenanceRecord> MaintenanceLog() override { return log; }
    std::optional<SLifetimeCounters> counters;
    std::vector<SMaintenanceStatus> tasks;
    std::vector<SMaintenanceRecord> log;
    QString strState = QString::fromUtf8("打印机准备好");
    QString strName = "press-1", strLocation;
    QString strLanguage = "zh-CN";
    QStringList problems;
    bool bConnected = true;
    int nSentLines = 0;
};

// Stands in for the metrics source and also records what the server reports. An empty text means
// "not ready yet", which /metrics answers with 503.
class CFakeMetrics : public IWebMetrics {
public:
    QByteArray MetricsText() override { return text; }
    // The route is the pattern, such as /api/v1/jobs/{id}, and not the path that was asked. It is
    // copied into a std::string, so the record does not depend on the caller's bytes.
    void OnRequestAnswered(const QByteArray& route, int nStatus) override {
        answered.push_back({route.toStdString(), nStatus});
    }
    QByteArray text;
    std::vector<std::pair<std::string, int>> answered;
};

// Runs a real queue over fakes in a folder of its own and puts the web server in front of it. The
// server is not started by SetUp: a test calls StartServer itself, so it can write the run log,
// the profile or jobs first. Jobs are added straight to the queue and read back over HTTP, so an
// assertion covers the path from queue state to JSON.
class WebApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running at the same time out of
        // each other's folders.
        m_home =
            fs::temp_directory_path() / ("vantrel-web-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run that did not reach TearDown may have left under the same
        // name. Preview is created here because the tests write straight into it, and
        // std::ofstream makes files but no folders.
        fs::remove_all(m_home);
        fs::create_directories(m_home / "Preview");
        // The profile comes first because the queue is built on a reference to it. A test that
        // writes to m_pProfile later changes what the queue and the API see.
        m_pProfile = std::make_unique<CIniFile>((m_home / "vantrel.ini").string());
        m_pQueue = std::make_unique<CPrintQueue>(m_home.string(), *m_pProfile, m_machine, m_prompts, m_host,
                                                 m_owner);
    }
    // The order matters: the server refers to the queue, and the queue to the profile and the
    // fakes. Files go last, when nothing that works on them is left.
    void TearDown() override {
        m_pServer.reset();
        m_pQueue.reset();
        fs::remove_all(m_home);
    }
    // Without an argument the allow list is empty, which lets in any peer. The ASSERT leaves this
    // helper and not the test: after a failed start m_nPort keeps its former value, 0 at first.
    void StartServer(const QString& strAllowFrom = {}) {
        m_pServer = std::make_unique<CWebServer>(*m_pQueue, m_console);
        SWebSettings settings;
        settings.bindAddress = QHostAddress::LocalHost;
        settings.nPort = testsupport::UnusedListenPort();
        settings.strAllowFrom = strAllowFrom;
        Result<int> port = m_pServer->Start(settings);
        // The port is taken from the result of Start and not from the settings, so requests go
        // where the server says it listens.
        ASSERT_TRUE(port) << port.Error();
        m_nPort = *port;
    }
    // Writes a whole job file before it is queued. Parent folders are made on the way, so a name
    // such as dir/b.prn works and can show that the API lists the last part of the path.
    JobId Add(const std::string& strName, int nCopies = 1) {
        const fs::path path = m_home / strName;
        fs::create_directories(path.parent_path());
        WriteBytes(path.string(), JobBytes(kJob));
        return m_pQueue->AddJob(path.string(), false, nCopies, 0);
    }
    // Like Add, for one copy that carries a sender or another origin. It makes no folders, so the
    // name must be a plain file name.
    JobId AddFrom(const std::string& strName, const SJobOrigin& origin) {
        const fs::path path = m_home / strName;
        WriteBytes(path.string(), JobBytes(kJob));
        return m_pQueue->AddJob(path.string(), false, 1, 0, origin);
    }
    SHttpAnswer Get(const QByteArray& target) { return HttpGet(m_nPort, target); }
    // Sends a new request each time, so two calls in a row show the job at two moments. Keep the
    // returned object when several fields must belong together.
    QJsonObject JobOf(JobId nJob) {
        return Get("/api/v1/jobs/" + QByteArray::number(qulonglong(nJob))).Json();
    }
    // Called after Stop and before a test looks at the ended run. It handles one piece of work
    // waiting at the queue's owner and fails the test if there was none.
    void RunEnds() { ASSERT_TRUE(m_owner.PumpOne()); }

    fs::path m_home;
    std::unique_ptr<CIniFile> m_pProfile;
    CFakeMachine m_machine;
    CFakePrompts m_prompts;
    CFakeHost m_host;
    CTestOwner m_owner;
    CFakeConsole m_console;
    std::unique_ptr<CPrintQueue> m_pQueue;
    std::unique_ptr<CWebServer> m_pServer;
    int m_nPort = 0;
};

// Follows one run from ready to stopped. The steps build on each other: the machine holds the
// second copy, so the state stands still while it is read, and hold, pause and stop are then
// applied to that same run.
TEST_F(WebApiTest, StatesProgressAndCopiesFollowTheRun) {
    StartServer();
    // Two copies let one finish while the other is held half way. The second job is there to wait,
    // and its folder shows that the name leaves the path out.
    const JobId a = Add("a.prn", 2), b = Add("dir/b.prn");
    SHttpAnswer jobs = Get("/api/v1/jobs");
    ASSERT_EQ(jobs.nStatus, 200);
    EXPECT_EQ(jobs.Header("content-type"), "application/json; charset=utf-8");
    QJsonArray list = jobs.Json()["jobs"].toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject()["id"].toInteger(), qint64(a));
    EXPECT_EQ(list[0].toObject()["name"].toString(), "a.prn");
    EXPECT_EQ(list[1].toObject()["name"].toString(), "b.prn");
    EXPECT_EQ(list[0].toObject()["state"].toString(), "ready");
    EXPECT_EQ(list[0].toObject()["received_bytes"].toInteger(), qint64(JobBytes(kJob).size()));
    EXPECT_TRUE(Get("/api/v1/status").Json()["printing"].isNull());

    // The first copy ends by itself and the second stays on the machine until the test stops it.
    // Without the hold the run could be over before the first request.
    m_machine.Plan({ECopy::Complete, ECopy::Hold});
    m_pQueue->Start({a, b});
    ASSERT_TRUE(m_machine.WaitHolding()); // the second copy is on the machine
    m_console.nSentLines = 720;           // half of it
    QJsonObject job = JobOf(a);
    EXPECT_EQ(job["state"].toString(), "printing");
    EXPECT_EQ(job["state_text"].toString(), QString::fromUtf8("打印中"));
    EXPECT_EQ(job["copies_done"].toInt(), 1);
    EXPECT_EQ(job["copies"].toInt(), 2);
    EXPECT_EQ(job["page"].toInt(), 2);
    // One copy is done and 720 of 1440 lines of the next are sent: (1 + 0.5) / 2 copies = 0.75.
    // The page is the copy under way, so it is 2 while copies_done is 1.
    EXPECT_DOUBLE_EQ(job["progress"].toDouble(), 0.75);
    EXPECT_NEAR(job["width_mm"].toDouble(), 25.4, 0.01);
    // Both jobs were given to Start together. The one that is not on the machine reads as waiting,
    // and no longer as ready.
    EXPECT_EQ(JobOf(b)["state"].toString(), "waiting");
    QJsonObject status = Get("/api/v1/status").Json();
    EXPECT_EQ(status["run_state"].toString(), "printing");
    EXPECT_EQ(status["printing"].toObject()["id"].toInteger(), qint64(a));
    EXPECT_EQ(status["queue"].toObject()["waiting"].toInt(), 1);
    EXPECT_EQ(status["machine"].toObject()["state_text"].toString(), m_console.strState);
    EXPECT_FALSE(status["queue"].toObject()["stop_after_current"].toBool());

    // Held until a time, and the queue's switch, as the window set them.
    m_pQueue->Hold({b}, 1'900'000'000'000);
    m_pQueue->SetStopAfterCurrent(true);
    EXPECT_EQ(JobOf(b)["state"].toString(), "held");
    // Compared as instants and not as text, so the check holds whatever offset the answer is
    // written with.
    EXPECT_EQ(QDateTime::fromString(JobOf(b)["hold_until"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
              1'900'000'000'000);
    status = Get("/api/v1/status").Json();
    EXPECT_EQ(status["queue"].toObject()["held"].toInt(), 1);
    EXPECT_TRUE(status["queue"].toObject()["stop_after_current"].toBool());
    // Switch and hold are both taken back here, so the pause and stop steps work on a queue
    // without either.
    m_pQueue->SetStopAfterCurrent(false);
    m_pQueue->Release({b});
    EXPECT_TRUE(JobOf(b)["hold_until"].isNull());

    m_pQueue->Pause({a});
    EXPECT_EQ(JobOf(a)["state"].toString(), "paused");
    EXPECT_EQ(Get("/api/v1/status").Json()["run_state"].toString(), "paused");
    m_pQueue->Resume();
    EXPECT_EQ(JobOf(a)["state"].toString(), "printing");

    // A stopped job goes back to ready and not to an error state. Its run is logged as stopped,
    // with the one copy that was completed.
    m_pQueue->Stop({a});
    RunEnds();
    EXPECT_EQ(JobOf(a)["state"].toString(), "ready");
    EXPECT_EQ(Get("/api/v1/status").Json()["run_state"].toString(), "idle");
    const QJsonArray runs = Get("/api/v1/runs").Json()["runs"].toArray();
    // One row, although two jobs were started: the waiting one never reached the machine and
    // leaves no run behind.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["job"].toString(), "a.prn");
    EXPECT_EQ(runs[0].toObject()["result"].toString(), "stopped");
    EXPECT_EQ(runs[0].toObject()["copies_done"].toInt(), 1);
    EXPECT_EQ(JobOf(a)["copies_done"].toInt(), 1); // from its last run
    const QJsonObject today = Get("/api/v1/status").Json()["today"].toObject();
    EXPECT_EQ(today["jobs"].toInt(), 1);
    EXPECT_EQ(today["copies"].toInt(), 1);
    // The completed copy counts and the cut-off one does not. One copy is 0.00129 m², two would be
    // 0.00258, and even half a copy more would miss the tolerance of 0.0001. A value rounded to
    // four decimals, 0.0013, still passes.
    EXPECT_NEAR(today["area_m2"].toDouble(), 0.0254 * 0.0508, 1e-4);
}

// The list is changed while the server runs, so this also shows that problems are asked for with
// each status request and not kept from the start. The text arrives as the console wrote it.
TEST_F(WebApiTest, AReceiverThatCannotTakeJobsSaysWhy) {
    StartServer();
    EXPECT_EQ(Get("/api/v1/status").Json()["receiver"].toObject()["problems"].toArray().size(), 0);
    m_console.problems = {QString::fromUtf8("无法在端口 9100 上接收作业")};
    const QJsonArray problems = Get("/api/v1/status").Json()["receiver"].toObject()["problems"].toArray();
    ASSERT_EQ(problems.size(), 1);
    EXPECT_EQ(problems[0].toString(), m_console.problems[0]);
}

// Has two parts on one server: the counters, then the maintenance tasks with their log. The values
// are chosen so that each unit conversion gives a number that can be told from the others.
TEST_F(WebApiTest, TheLifetimeCountersAndTheMaintenanceDue) {
    StartServer();
    EXPECT_EQ(Get("/api/v1/counters").nStatus, 404) << "a console that keeps none";
    SLifetimeCounters c;
    c.dAreaM2 = 12.345;
    c.nLines = 36000;
    c.nCopies = 20;
    c.nRuns = 11;
    // Comes out in three forms: 9000 s is the text 2:30:00, the whole number 9000 and 2.5 hours.
    c.dPrintSeconds = 9000;
    // Left lamp first, then right. 4500 s is 1.25 hours, and two different values show a mix-up of
    // the sides.
    c.lampSeconds = {4500, 9000};
    // By position: button, panel, before-job. The three numbers differ, so a swapped order fails
    // the by_kind check, and their sum gives the total of 6.
    c.cleanings = {3, 2, 1};
    c.nConnects = 4;
    c.nDisconnects = 1;
    c.nSinceS = 1'800'000'000;
    m_console.counters = c;
    const QJsonObject counters = Get("/api/v1/counters").Json();
    const QJsonObject printed = counters["printed"].toObject();
    EXPECT_DOUBLE_EQ(printed["area_m2"].toDouble(), 12.345);
    EXPECT_EQ(printed["lines"].toInt(), 36000);
    EXPECT_EQ(printed["copies"].toInt(), 20);
    EXPECT_EQ(printed["runs"].toInt(), 11);
    EXPECT_EQ(printed["printing"].toString(), "2:30:00");
    EXPECT_EQ(printed["printing_s"].toInt(), 9000);
    EXPECT_DOUBLE_EQ(printed["printing_hours"].toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(counters["uv_lamps"].toObject()["left"].toObject()["on_hours"].toDouble(), 1.25);
    EXPECT_EQ(counters["uv_lamps"].toObject()["right"].toObject()["on_s"].toInt(), 9000);
    const QJsonObject cleanings = counters["head_cleanings"].toObject();
    EXPECT_EQ(cleanings["total"].toInt(), 6);
    EXPECT_EQ(cleanings["by_kind"].toObject(), (QJsonObject{{"button", 3}, {"panel", 2}, {"before-job", 1}}));
    EXPECT_EQ(counters["machine"].toObject(), (QJsonObject{{"connects", 4}, {"disconnects", 1}}));
    // The counters keep seconds here, while the maintenance records below keep milliseconds.
    // Reading the text back as an instant makes the check independent of the time zone.
    EXPECT_EQ(QDateTime::fromString(counters["since"].toString(), Qt::ISODate).toSecsSinceEpoch(),
              1'800'000'000);

    SMaintenanceStatus due;
    due.task = {1,
                "Clean the capping station",
                {50, EMaintenanceUnit::SquareMetres},
                EMaintenanceBefore::CheckPattern};
    // 51.5 used of 50 gives a left of -1.5: an overdue task goes below zero and does not stop at
    // 0.
    due.bDue = true;
    due.dUsed = 51.5;
    due.nSinceMs = 1'800'000'000'000;
    // Filled by position, so the order of the fields in SMaintenanceRecord matters: time, task,
    // action, who, note, and then the area in m² as the first of the two numbers.
    due.lastDone = SMaintenanceRecord{
        1'800'000'000'000, due.task.strName, EMaintenanceAction::Done, "Li Wei", "new blade", 10, 2};
    SMaintenanceStatus notDue;
    // The contrast to the first task: it is not due, asks nothing before a job and was never done,
    // so before_job and last_done must both be null.
    notDue.task = {2, "Grease the rails", {14, EMaintenanceUnit::Days}, EMaintenanceBefore::None};
    notDue.dUsed = 3.25;
    notDue.nSinceMs = 1'800'000'000'000;
    m_console.tasks = {due, notDue};
    // Areas 0, 1 and 2, a second apart, tell the three entries from each other. With log=2 the
    // answer must end with the area 2, so the newest entries are kept and they stay oldest first.
    for (int i = 0; i < 3; ++i)
        m_console.log.push_back({1'800'000'000'000 + i * 1000, "Grease the rails",
                                 EMaintenanceAction::CountingFrom, "", "", double(i), 0});
    EXPECT_EQ(Get("/api/v1/status").Json()["maintenance"].toObject()["due"].toArray(),
              QJsonArray{"Clean the capping station"});
    const QJsonObject maintenance = Get("/api/v1/maintenance?log=2").Json();
    EXPECT_EQ(maintenance["due"].toArray(), QJsonArray{"Clean the capping station"});
    const QJsonArray tasks = maintenance["tasks"].toArray();
    ASSERT_EQ(tasks.size(), 2);
    const QJsonObject first = tasks[0].toObject();
    // The limit goes out twice: as text for a reader, with the sign for square metres, and as a
    // plain code in unit for programs.
    EXPECT_EQ(first["every"].toString(), QString::fromUtf8("50 m²"));
    EXPECT_EQ(first["unit"].toString(), "m2");
    EXPECT_EQ(first["before_job"].toString(), "check-pattern");
    EXPECT_TRUE(first["due"].toBool());
    EXPECT_DOUBLE_EQ(first["left"].toDouble(), -1.5);
    EXPECT_EQ(first["last_done"].toObject()["who"].toString(), "Li Wei");
    EXPECT_EQ(first["last_done"].toObject()["note"].toString(), "new blade");
    EXPECT_TRUE(tasks[1].toObject()["before_job"].isNull());
    EXPECT_TRUE(tasks[1].toObject()["last_done"].isNull());
    EXPECT_EQ(tasks[1].toObject()["unit"].toString(), "d");
    const QJsonArray log = maintenance["log"].toArray();
    ASSERT_EQ(log.size(), 2) << "the last two";
    EXPECT_DOUBLE_EQ(log[1].toObject()["area_m2"].toDouble(), 2);
    EXPECT_EQ(log[1].toObject()["action"].toString(), "counting-from");
    EXPECT_EQ(Get("/api/v1/maintenance?log=x").nStatus, 400);
    // One above the highest number allowed is refused and not quietly cut down, just like a value
    // that is no number.
    EXPECT_EQ(Get("/api/v1/maintenance?log=1001").nStatus, 400);
}

// The answers fall into three groups: 404 for a path or id that is not there, 400 for a query that
// cannot be understood and 405 for a method the route does not take.
TEST_F(WebApiTest, UnknownPathsIdsAndBadQueriesAreJsonErrors) {
    StartServer();
    const JobId a = Add("a.prn");
    const std::string strId = std::to_string(a);
    // An id must be a whole number that fits: a trailing letter, a minus sign or 23 digits give
    // 404 and never a shortened number. Dates need two-digit months and days, must exist in the
    // calendar and must be in order. The preview rows also show an order: without a bitmap the
    // answer is 404, but with max=0 it is 400, so the query is checked before the picture is
    // looked for.
    const struct {
        QByteArray target, method;
        int nStatus;
    } cases[] = {
        {"/nothing", "GET", 404},
        {"/api/v2/status", "GET", 404},
        {"/api/v1/jobs/999", "GET", 404},
        {"/api/v1/jobs/-1", "GET", 404},
        {"/api/v1/jobs/1x", "GET", 404},
        {"/api/v1/jobs/99999999999999999999999", "GET", 404},
        {"/api/v1/preview/" + QByteArray::fromStdString(strId) + ".png", "GET", 404}, // no bitmap yet
        {"/api/v1/preview/999.png", "GET", 404},
        {"/api/v1/runs?from=2026-1-5", "GET", 400},
        {"/api/v1/runs?from=2026-02-30", "GET", 400},
        {"/api/v1/runs?from=2026-03-02&to=2026-03-01", "GET", 400},
        {"/api/v1/runs?limit=0", "GET", 400},
        {"/api/v1/preview/" + QByteArray::fromStdString(strId) + ".png?max=0", "GET", 400},
        {"/api/v1/status", "POST", 405},
        {"/api/v1/jobs/" + QByteArray::fromStdString(strId), "DELETE", 405},
    };
    for (const auto& c : cases) {
        const SHttpAnswer answer = HttpGet(m_nPort, c.target, c.method);
        EXPECT_EQ(answer.nStatus, c.nStatus) << c.method.data() << ' ' << c.target.data();
        // The status is repeated in the JSON body, and both must agree, so a client that sees only
        // the body still learns it.
        EXPECT_EQ(answer.Json()["error"].toObject()["status"].toInt(), c.nStatus) << c.target.data();
    }
    EXPECT_EQ(m_pQueue->Jobs().Count(), 1); // nothing was changed by any of them
}

// Ids are looked up, never joined into paths: none of these reach a file, though each names
// one that exists.
TEST_F(WebApiTest, PathTraversalNeverReachesAFile) {
    StartServer();
    const JobId a = Add("a.prn");
    // Gives the job a real preview, so that the request by id at the end can succeed. Without that
    // one good answer, a preview route that never worked would pass the whole test.
    QImage(8, 8, QImage::Format_RGB32)
        .save(QString::fromStdString(
                  PreviewBitmapPath(m_home.string() + "/", m_pQueue->Jobs().Find(a)->strPath)),
              "BMP");
    // Lies right beside the real previews: had the route joined the asked name to the folder, this
    // file would be found. Its content is searched for in each answer.
    std::ofstream(m_home / "Preview" / "secret.png") << "secret";
    // Covers plain dots, dots and slashes in percent form, a name without an id, a doubled slash
    // at the start, and climbing out from a route that does exist.
    for (const QByteArray& target : {
             QByteArray("/api/v1/preview/../../vantrel.ini"),
             QByteArray("/api/v1/preview/..%2f..%2fvantrel.ini.png"),
             QByteArray("/api/v1/preview/%2e%2e/secret.png"),
             QByteArray("/api/v1/preview/secret.png"),
             QByteArray("/api/v1/jobs/1/../../../etc/passwd"),
             QByteArray("/../../../../etc/passwd"),
             QByteArray("//etc/passwd"),
             QByteArray("/index.html/../../vantrel.ini"),
         }) {
        const SHttpAnswer answer = Get(target);
        EXPECT_EQ(answer.nStatus, 404) << target.data();
        EXPECT_FALSE(answer.body.contains("secret")) << target.data();
    }
    EXPECT_EQ(Get("/api/v1/preview/" + QByteArray::number(qulonglong(a)) + ".png").nStatus, 200);
}

// Closed at accept, so nothing of theirs is read and nothing answered.
TEST_F(WebApiTest, PeersOutsideTheAllowListAreRefused) {
    // The test asks from the loopback address, which neither entry covers. Status 0 with an empty
    // body is how the client shows that the connection ended without an answer.
    StartServer("10.0.0.0/8, 192.168.7.1");
    for (const QByteArray& target :
         {QByteArray("/"), QByteArray("/api/v1/status"), QByteArray("/api/v1/nothing")}) {
        const SHttpAnswer answer = Get(target);
        EXPECT_EQ(answer.nStatus, 0) << target.data();
        EXPECT_TRUE(answer.body.isEmpty()) << target.data();
    }
    // The allow list is handed over at Start, so the second half needs a new server. It shows that
    // the refusals above came from the list and not from a dead server.
    m_pServer.reset();
    StartServer("10.0.0.0/8, 127.0.0.0/8");
    EXPECT_EQ(Get("/api/v1/status").nStatus, 200);
}

// The console of this fixture speaks Chinese and the request names no language, so both the page
// and its labels must come out in Chinese.
TEST_F(WebApiTest, PageAndLabelsComeFromTheConsole) {
    StartServer();
    const SHttpAnswer page = Get("/");
    ASSERT_EQ(page.nStatus, 200);
    EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_TRUE(page.body.contains("/api/v1/"));
    // No external resource: every reference stays on this server.
    for (const char* psz : {"http://", "https://", "//cdn", "@import"})
        EXPECT_FALSE(page.body.contains(psz)) << psz;
    // The two attributes differ on purpose: lang carries the full tag and data-lang the short
    // form.
    EXPECT_TRUE(page.body.contains(R"(<html lang="zh-CN" data-lang="zh">)"));
    const QJsonObject labels = Get("/api/v1/labels").Json()["labels"].toObject();
    EXPECT_EQ(labels["printing"].toString(), QString::fromUtf8("打印中"));
    EXPECT_EQ(labels["today"].toString(), QString::fromUtf8("今日"));
    // Every label in the console's language, without the status bar's padding.
    EXPECT_EQ(labels["missing"].toString(), QString::fromUtf8("文件不存在"));
    // The placeholders %d and %s reach the page unfilled. They must survive translation, and the
    // two labels take different ones.
    EXPECT_EQ(labels["spool_free_format"].toString(), QString::fromUtf8("剩余缓冲区空间为 %d M"));
    EXPECT_EQ(labels["spool_free"].toString(), QString::fromUtf8("剩余缓冲区空间为 %s GB"));
    EXPECT_EQ(labels["result_stopped"].toString(), QString::fromUtf8("已停止"));
    // Goes over whatever labels the answer has, so a label added later is checked here without a
    // change to the test.
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        const QString strText = it.value().toString();
        EXPECT_FALSE(strText.isEmpty()) << it.key().toStdString();
        EXPECT_EQ(strText, strText.trimmed()) << it.key().toStdString();
    }
}

// The page speaks the language asked for by ?lang= or the browser when the console has it,
// else the console's; its labels follow, and so does the page's lang attribute.
TEST_F(WebApiTest, PageLanguageFromTheQueryTheBrowserOrTheConsole) {
    // Called directly and without a socket, so query and header can be set freely for each case.
    // The last part of the test repeats one case through the server.
    CWebApi api(*m_pQueue, m_console);
    // The query comes before the browser's header, and the console's language is what remains. For
    // "de;q=1, en;q=0.5, zh;q=0.7" German is not there, and then 0.7 beats 0.5, so Chinese wins
    // although English stands first. The answered tag is the console's own spelling: asking for zh
    // gives zh-CN.
    const struct {
        const char* pszQuery;
        const char* pszAccept;
        const char* pszTag;
        const char* pszStopped;
    } cases[] = {
        {"", "", "zh-CN", "已停止"},
        {"lang=en", "", "en", "Stopped"},
        {"lang=EN", "zh-CN,zh", "en", "Stopped"}, // the query first
        {"lang=zh", "en", "zh-CN", "已停止"},
        {"lang=xx", "en-GB,en;q=0.8", "en", "Stopped"}, // a language it does not have is passed over
        {"", "en-US,en;q=0.9", "en", "Stopped"},
        {"", "de-DE,de;q=0.9", "zh-CN", "已停止"},             // none it has: the console's
        {"", "de;q=1, en;q=0.5, zh;q=0.7", "zh-CN", "已停止"}, // by quality, not by order
        {"", "en;q=0, *", "zh-CN", "已停止"},                  // q=0 is "not this one"
        {"", "fr, en", "en", "Stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszQuery) + " / " + c.pszAccept);
        SWebRequest request{"GET", "/api/v1/labels", QUrlQuery(QString(c.pszQuery)), c.pszAccept};
        const SWebReply labels = api.Handle(request);
        ASSERT_EQ(labels.nStatus, 200);
        const QJsonObject o = QJsonDocument::fromJson(labels.body).object();
        EXPECT_EQ(o["language"].toString(), c.pszTag);
        EXPECT_EQ(o["labels"].toObject()["result_stopped"].toString(), QString::fromUtf8(c.pszStopped));
        // The same query and header are used again for the page, so page and labels must agree on
        // the language.
        request.path = "/";
        const QByteArray page = api.Handle(request).body;
        // The tag is left open in the pattern because the data-lang attribute may follow it.
        EXPECT_TRUE(page.contains(QString(R"(<html lang="%1")").arg(c.pszTag).toUtf8()))
            << page.left(80).toStdString();
    }
    // Through the server: the browser's header reaches the answer.
    StartServer();
    // The last argument is raw header text, so it has to bring its own line end.
    const QJsonObject served =
        HttpGet(m_nPort, "/api/v1/labels", "GET", "Accept-Language: en-US,en;q=0.9\r\n").Json();
    EXPECT_EQ(served["language"].toString(), "en");
    // Another language than the console's has every label too, trimmed.
    const SWebReply english = api.Handle({"GET", "/api/v1/labels", QUrlQuery("lang=en"), {}});
    const QJsonObject labels = QJsonDocument::fromJson(english.body).object()["labels"].toObject();
    EXPECT_EQ(labels["missing"].toString(), "File Not Exist");
    EXPECT_EQ(labels["spool_free"].toString(), "Free spool space: %s GB");
    EXPECT_EQ(labels["spool_free_format"].toString(), "Free spool space: %d M");
    // CJK punctuation, kana and ideographs, and the full-width forms. A label that was never
    // translated falls back into this range, and so does a Chinese colon or bracket left in an
    // English text.
    const QRegularExpression chinese(R"([\x{3000}-\x{9FFF}\x{FF00}-\x{FFEF}])");
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        const QString strText = it.value().toString();
        EXPECT_FALSE(strText.isEmpty()) << it.key().toStdString();
        EXPECT_EQ(strText, strText.trimmed()) << it.key().toStdString();
        EXPECT_FALSE(chinese.match(strText).hasMatch())
            << it.key().toStdString() << ": " << strText.toStdString();
    }
}

// The limit applies to the longer side and the ratio is kept: 300 x 600 with max=100 gives 50 x
// 100. A limit above the picture's size does not enlarge it. Without a query the limit is 480,
// which gives 240 x 480.
TEST_F(WebApiTest, PreviewIsAPngNoLargerThanAsked) {
    StartServer();
    const JobId a = Add("a.prn");
    QImage bitmap(300, 600, QImage::Format_RGB32);
    bitmap.fill(Qt::cyan);
    // The file must lie where the queue's path for the job leads, so the name is worked out from
    // the job found by id. Qt stores an RGB32 image as a 24-bit BMP, the kind the preview reads.
    ASSERT_TRUE(bitmap.save(
        QString::fromStdString(PreviewBitmapPath(m_home.string() + "/", m_pQueue->Jobs().Find(a)->strPath)),
        "BMP"));
    const QByteArray target = "/api/v1/preview/" + QByteArray::number(qulonglong(a)) + ".png";
    for (const auto& [query, size] :
         {std::pair{QByteArray("?max=100"), QSize(50, 100)},
          std::pair{QByteArray("?max=2000"), QSize(300, 600)}, std::pair{QByteArray(""), QSize(240, 480)}}) {
        const SHttpAnswer answer = Get(target + query);
        ASSERT_EQ(answer.nStatus, 200) << query.data();
        EXPECT_EQ(answer.Header("content-type"), "image/png");
        const QImage png = QImage::fromData(answer.body, "PNG");
        EXPECT_EQ(png.size(), size) << query.data();
        // One flat colour stays exactly the same when it is scaled by averaging, so this compares
        // without a tolerance.
        EXPECT_EQ(png.pixelColor(png.width() / 2, png.height() / 2), QColor(Qt::cyan));
    }
}

// A job that came with a name (a hot folder's file) is listed by it; its path stays its identity.
TEST_F(WebApiTest, AJobNamedWhereItCameFromIsListedByThatName) {
    StartServer();
    // The first value is where the job came from and the second the time it was accepted. The name
    // is set apart from them, and a job without one is listed by its file name.
    SJobOrigin origin{"hot folder /srv/hot/", 1797633900000};
    origin.strName = "海报 A1.prn";
    const JobId a = AddFrom("20261218224500.prn", origin);
    const JobId b = Add("b.prn");
    EXPECT_EQ(JobOf(a)["name"].toString(), QString::fromUtf8("海报 A1.prn"));
    EXPECT_EQ(JobOf(b)["name"].toString(), "b.prn");
}

// A workflow follows the jobs it sent: by the sender's address (either family, mapped forms
// alike) and by the time the connection was accepted, in any ISO 8601 form.
TEST_F(WebApiTest, JobsBySenderAndSince) {
    StartServer();
    // Milliseconds since the epoch. The jobs are one second apart, so a limit can fall exactly on
    // one of them or one millisecond after it.
    const qint64 t0 = 1797633900000; // 2026-12-18 22:45:00 UTC
    const JobId a = AddFrom("a.prn", {"192.0.2.7", t0});
    const JobId b = AddFrom("b.prn", {"2001:db8::5", t0 + 1000});
    const JobId c = AddFrom("c.prn", {"192.0.2.7", t0 + 2000});
    // Without an origin there is no sender and no accepted time. Such a job is in the full list
    // but matches neither a sender nor a since filter.
    const JobId d = Add("d.prn"); // from disk: no origin
    // UTC is written with a Z at the end, so these values have no plus sign and can go into a
    // query as they are.
    const auto utc = [](qint64 nMs) {
        return QDateTime::fromMSecsSinceEpoch(nMs, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
    };
    // Has no offset and is therefore read in the local zone, the one main sets for the whole
    // program.
    const QByteArray local =
        QDateTime::fromMSecsSinceEpoch(t0 + 2000).toString("yyyy-MM-ddTHH:mm:ss.zzz").toUtf8();
    // The same instant as t0 + 1000, written an hour ahead with its offset. In a query a plus sign
    // is commonly read as a space, so it is sent once encoded and once raw, and both must work.
    const QByteArray plusOne = QDateTime::fromMSecsSinceEpoch(t0 + 1000, Qt::OffsetFromUTC, 3600)
                                   .toString(Qt::ISODateWithMs)
                                   .toUtf8();
    // Senders are compared as addresses and not as text: capital letters, a written-out zero group
    // and an IPv4 address in mapped form all match. Both filters together must both hold: the
    // first sender has the jobs a and c, and from t0 + 1000 on only c is left.
    const struct {
        QByteArray query;
        std::vector<JobId> jobs;
    } cases[] = {
        {"", {a, b, c, d}},
        {"?sender=192.0.2.7", {a, c}},
        {"?sender=::ffff:192.0.2.7", {a, c}},
        {"?sender=2001:DB8:0::5", {b}},
        {"?sender=192.0.2.8", {}},
        {"?since=" + utc(t0 + 1000), {b, c}}, // at or after
        {"?since=" + utc(t0 + 2001), {}},
        {"?since=" + local, {c}},                                      // no offset: local time
        {"?since=" + QByteArray(plusOne).replace("+", "%2B"), {b, c}}, // an offset, encoded
        {"?sender=192.0.2.7&since=" + plusOne, {c}},                   // and as sent raw
    };
    for (const auto& k : cases) {
        const SHttpAnswer answer = Get("/api/v1/jobs" + k.query);
        ASSERT_EQ(answer.nStatus, 200) << k.query.data() << answer.body.data();
        std::vector<JobId> ids;
        for (const auto& v : answer.Json()["jobs"].toArray())
            ids.push_back(JobId(v.toObject()["id"].toInteger()));
        // Compares the order too: the filters must leave the jobs in the order of the queue.
        EXPECT_EQ(ids, k.jobs) << k.query.data();
    }
    // A filter that cannot be read is an error and not a filter left out, else a client would get
    // jobs it did not ask for. That holds for host names, which are not looked up, for empty
    // values and for an address with a zone.
    for (const QByteArray& query :
         {QByteArray("?sender=printer.local"), QByteArray("?sender="), QByteArray("?sender=fe80::1%25eth0"),
          QByteArray("?since=yesterday"), QByteArray("?since=2026-13-01T00:00:00"), QByteArray("?since=")}) {
        const SHttpAnswer answer = Get("/api/v1/jobs" + query);
        EXPECT_EQ(answer.nStatus, 400) << query.data();
        EXPECT_EQ(answer.Json()["error"].toObject()["status"].toInt(), 400) << query.data();
    }
    // Each job says where and when it came from; the time reads back as the same instant.
    const QJsonObject jobA = JobOf(a);
    EXPECT_EQ(jobA["sender"].toString(), "192.0.2.7");
    EXPECT_EQ(QDateTime::fromString(jobA["accepted"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(), t0);
    EXPECT_TRUE(JobOf(d)["sender"].isNull());
    EXPECT_TRUE(JobOf(d)["accepted"].isNull());
}

// Sizes come from what the receiver counted, never from the spool: the chunks of an arriving
// job may be renamed or gone under it. A job from disk is read once.
TEST_F(WebApiTest, JobSizesAreTheReceiversCountsNotTheSpools) {
    // The order tells the story: announced, counted, files moved away under the job, counted
    // again, arrived. The size must follow the counts at each step.
    StartServer();
    m_pQueue->SetHold(true); // nothing prints meanwhile
    const fs::path folder = m_home / "spool" / "20260101120000";
    fs::create_directories(folder);
    const std::string strFirst = (folder / "20260101120000.prn").string();
    WriteBytes(strFirst, JobBytes(kJob));
    WriteBytes((folder / "1.dat").string(), std::string(4096, 'x'));
    // The first file and a further chunk are already on disk at this moment. A size of 0 in the
    // next answer therefore shows that the folder is not measured.
    const JobId net = m_pQueue->OnNetJobReady(strFirst, 4, {"192.0.2.7", 1700000000123});
    const auto sizeOf = [&](JobId nJob) { return JobOf(nJob)["received_bytes"].toInteger(); };
    EXPECT_EQ(sizeOf(net), 0) << "announced, not counted yet";

    // The first value is the number of bytes received, and it is what received_bytes must show.
    m_pQueue->NetJobs().SetProgress(net, {123456, 300, 1});
    EXPECT_EQ(sizeOf(net), 123456);
    // From here on neither file is where the job was announced. An answer that looked at the disk
    // would now change or fail.
    fs::remove(folder / "1.dat");
    fs::rename(strFirst, folder / "renamed.prn");
    EXPECT_EQ(sizeOf(net), 123456);
    EXPECT_FALSE(JobOf(net)["arrived"].toBool());

    m_pQueue->NetJobs().SetProgress(net, {200000, 500, 2});
    m_pQueue->NetJobs().MarkArrived(net);
    EXPECT_TRUE(JobOf(net)["arrived"].toBool());
    // Arriving changes the arrived flag and leaves the last count as the final size.
    EXPECT_EQ(sizeOf(net), 200000);

    const JobId disk = Add("disk.prn");
    const qint64 nSize = qint64(JobBytes(kJob).size());
    EXPECT_EQ(sizeOf(disk), nSize);
    // The size was read for the answer before this line. Appending afterwards must not change it,
    // so a file that grows later still shows its first size.
    std::ofstream(m_home / "disk.prn", std::ios::app) << "more";
    EXPECT_EQ(sizeOf(disk), nSize);
}

// The job list is written as text; it must read exactly as QJsonDocument writes the same values,
// whatever the strings hold (escapes, text beyond ASCII, bytes that are no UTF-8) and whatever
// the numbers are.
TEST(JsonText, WritesWhatQJsonDocumentWrites) {
    // The length given with the nul string is needed, as the text would otherwise end at the zero
    // byte. The expected side goes through QString::fromStdString, which puts replacement
    // characters for bytes that are no UTF-8, so the writer has to treat bad and cut-off sequences
    // in the same way.
    const std::string strings[] = {"plain",
                                   "quote \" and \\",
                                   "tab\tline\ncr\r\b\f",
                                   std::string("nul\0x", 5),
                                   "\x01\x1f\x7f",
                                   "准备打印 12 m²/h",
                                   "\xff\xfe bad",
                                   "cut \xe4\xb8",
                                   ""};
    // Holds numbers where writers tend to differ: negative zero, the change to exponent form, a
    // value that needs 17 digits, and the two that JSON cannot express, for which QJsonDocument
    // writes null.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              0.1,
                              25.4,
                              1e-7,
                              1e21,
                              123456789.125,
                              0.038400000000000004,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. It comes out
    // right only if integers are never turned into doubles on the way.
    const std::int64_t ints[] = {0, -1, 9007199254740993, std::numeric_limits<std::int64_t>::min()};
    CJsonText text;
    text.BeginObject();
    QJsonObject object;
    // QJsonObject sorts its keys while CJsonText writes them as they come, so the keys must be
    // handed out in rising order. 9 strings, 11 doubles and 4 integers take a to x, and y follows
    // for the array. One more value in the lists would take y as well, so the last key would have
    // to move on.
    char cKey = 'a';
    for (const std::string& str : strings) {
        const std::string strKey(1, cKey++);
        text.Key(strKey);
        text.String(str);
        object[QString::fromStdString(strKey)] = QString::fromStdString(str);
    }
    for (double d : doubles) {
        const std::string strKey(1, cKey++);
        text.Key(strKey);
        text.Double(d);
        object[QString::fromStdString(strKey)] = d;
    }
    for (std::int64_t n : ints) {
        const std::string strKey(1, cKey++);
        text.Key(strKey);
        text.Int(n);
        object[QString::fromStdString(strKey)] = qint64(n);
    }
    // Puts a value after a closed object and an empty array between the others, so that a comma
    // missing or too many shows. The key with a quote checks that keys are escaped like values.
    text.Key("y");
    text.BeginArray();
    text.Bool(true);
    text.Null();
    text.BeginObject();
    text.Key("k\"ey");
    text.Bool(false);
    text.EndObject();
    text.BeginArray();
    text.EndArray();
    text.EndArray();
    object["y"] = QJsonArray{true, QJsonValue(), QJsonObject{{"k\"ey", false}}, QJsonArray()};
    text.EndObject();
    EXPECT_EQ(text.Text(), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The whole answer, header and body, goes to the connection in one write, however large.
TEST(WebReply, GoesOutInOneWrite) {
    // Keeps the bytes of each writeData call as an entry of its own, so the number of entries is
    // the number of writes. It reports all bytes as taken, which leaves the caller no reason to
    // write again.
    class CWrites : public QIODevice {
    public:
        CWrites() { open(QIODevice::WriteOnly); }
        std::vector<QByteArray> writes;

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char* pData, qint64 nSize) override {
            writes.emplace_back(pData, nSize);
            return nSize;
        }
    };
    // A few bytes and 256 KiB: an answer that was put together only while small would show two
    // writes in the second round.
    for (const qsizetype nBody : {qsizetype(11), qsizetype(256 * 1024)}) {
        const QByteArray body(nBody, 'j');
        CWrites connection;
        CWebServer::WriteReply(connection, {404, "application/json; charset=utf-8", body});
        ASSERT_EQ(connection.writes.size(), 1u) << nBody;
        const QByteArray& answer = connection.writes[0];
        EXPECT_TRUE(
            answer.startsWith("HTTP/1.1 404 Not Found\r\nContent-Type: application/json; charset=utf-8\r\n"));
        EXPECT_TRUE(answer.contains("\r\nCache-Control: no-store\r\n"));
        // Fixes the end of the answer: Content-Length is the last header, then one blank line,
        // then the body to its last byte.
        EXPECT_TRUE(answer.endsWith("\r\nContent-Length: " + QByteArray::number(nBody) + "\r\n\r\n" + body));
    }
}

// The run log is read as it grows, a line only once it is whole, and from its start again
// when the file was replaced.
TEST(RunLogRows, ReadsWhatWasAddedAndAllOfAReplacedFile) {
    // Works on a single log file that first grows and is then replaced. Each call of jobs() is one
    // refresh, and the steps depend on what the reader remembers from the ones before.
    const fs::path dir = fs::temp_directory_path() / ("vantrel-runrows-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strLog = (dir / "PrintRuns.tsv").string();
    std::ofstream(strLog) << "start\tend\tjob\tcopies_done\tpath\n"
                             "2026-03-01 08:00:00\t2026-03-01 08:30:00\ta.prn\t2\t/j/a.prn\n";
    CRunLogRows log(strLog);
    // Refresh comes first because Rows shows what the last refresh found. Names are enough to see
    // which lines were taken and in what order.
    const auto jobs = [&] {
        log.Refresh();
        std::vector<QString> names;
        for (const SRunRow& row : log.Rows())
            names.push_back(row.strJob);
        return names;
    };
    EXPECT_EQ(jobs(), std::vector<QString>{"a.prn"});
    // Ends in the middle of the end time and without a line break. Taken now, the row would have a
    // broken time and no copies.
    std::ofstream(strLog, std::ios::app) << "2026-03-01 09:00:00\t2026-03-01 09:10";
    EXPECT_EQ(jobs(), std::vector<QString>{"a.prn"}); // half a line waits
    std::ofstream(strLog, std::ios::app) << ":00\tb.prn\t1\t/j/a.prn\n";
    EXPECT_EQ(jobs(), (std::vector<QString>{"a.prn", "b.prn"}));
    // The two halves must be joined again: 09:00:00 to 09:10:00 is 600 seconds.
    EXPECT_EQ(log.Rows()[1].nPrintingSeconds, 600);
    // Runs are found by path and not by job name: b.prn was logged with the path of a.prn, so its
    // 1 copy replaces the earlier 2.
    EXPECT_EQ(log.LastCopiesDone("/j/a.prn"), 1); // the later run of the file
    // Replaced by a longer file whose columns stand elsewhere.
    std::ofstream(strLog + ".new") << "job\tstart\tend\tcopies_done\tpath\n"
                                      "c.prn\t2026-03-02 08:00:00\t2026-03-02 08:01:00\t3\t/j/c.prn\n"
                                      "d.prn\t2026-03-02 09:00:00\t2026-03-02 09:01:00\t4\t/j/d.prn\n";
    // Renaming puts a different file under the same name in one step. As the new one is longer,
    // its size alone would look like growth, and the reader has to notice the replacement by
    // something else.
    fs::rename(strLog + ".new", strLog);
    EXPECT_EQ(jobs(), (std::vector<QString>{"c.prn", "d.prn"}));
    // A path without a run gives 0. The rows of the old file must be gone and not merely followed
    // by the new ones.
    EXPECT_EQ(log.LastCopiesDone("/j/a.prn"), 0);
    // Start is the second column now and was the first before, so this also shows that the header
    // was read anew.
    EXPECT_EQ(log.Rows()[0].strStart, "2026-03-02 08:00:00");
    fs::remove_all(dir);
}

// Job names come from outside: no cell of the accounting export may run as a formula.
TEST(RunsCsv, CellsThatASpreadsheetWouldRunStayText) {
    // A cell that begins with =, +, -, @, a tab or a carriage return gets an apostrophe in front.
    // This comes before the CSV quoting: the carriage return also needs quotes, and they go around
    // the apostrophe. A sign further inside, as in a=b-c.prn, changes nothing.
    const struct {
        const char* pszJob;
        const char* pszCell;
    } cases[] = {
        {"=1+2.prn", "'=1+2.prn"},
        {"+41 poster.prn", "'+41 poster.prn"},
        {"-cut.prn", "'-cut.prn"},
        {"@SUM(A1).prn", "'@SUM(A1).prn"},
        {"\tlead.prn", "'\tlead.prn"},
        {"\rlead.prn", "\"'\rlead.prn\""},
        {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"a=b-c.prn", "a=b-c.prn"},
        {"poster.prn", "poster.prn"},
    };
    for (const auto& c : cases) {
        SRunRow row;
        row.strJob = QString::fromUtf8(c.pszJob);
        row.strResult = "printed";
        const QByteArray csv = RunsCsv({row});
        // Skips the header line, which ends at the first CRLF, and leaves the one row.
        const QByteArray line = csv.mid(csv.indexOf("\r\n") + 2);
        EXPECT_EQ(line.toStdString(),
                  std::string(",,") + c.pszCell + ",0,0,printed,0.0,0.0,0.0000,,,,,,,,,,,\r\n")
            << c.pszJob;
    }
}

// The run log read by its column names, filtered by local date, and written as RFC 4180 CSV.
TEST_F(WebApiTest, RunsByDateAsJsonAndCsv) {
    // A header in another order with a column this version does not know.
    std::ofstream(RunLogPath(m_home.string()))
        << "job\tstart\tend\tnew_column\tcopies_asked\tcopies_done\tresult"
           "\twidth_mm\theight_mm\tarea_m2\tpasses\tpath\n"
           "a.prn\t2026-03-01 23:50:00\t2026-03-02 00:10:00\tx\t2\t2\tprinted"
           "\t1000.0\t500.0\t1.0000\t4\t/j/a.prn\n"
           "b, \"big\".prn\t2026-03-02 08:00:00\t2026-03-02 08:30:00\tx\t3\t1"
           "\tstopped\t2000.0\t1000.0\t2.0000\t8\t/j/b.prn\n"
           "c.prn\t2026-03-03 09:00:00\t2026-03-03 09:01:00\tx\t1\t1\tprinted"
           "\t100.0\t100.0\t0.0100\t2\t/j/c.prn\n";
    StartServer();
    // A run belongs to the day it started: a.prn runs over midnight and is still found with the
    // first day as the last one asked. Both ends of the range are included, and limit keeps the
    // latest runs.
    const struct {
        QByteArray query;
        std::vector<QString> jobs;
    } cases[] = {
        {"", {"a.prn", "b, \"big\".prn", "c.prn"}},
        {"?from=2026-03-02", {"b, \"big\".prn", "c.prn"}}, // by the day a run started
        {"?to=2026-03-01", {"a.prn"}},
        {"?from=2026-03-02&to=2026-03-02", {"b, \"big\".prn"}},
        {"?from=2026-03-04", {}},
        {"?limit=1", {"c.prn"}},
    };
    for (const auto& c : cases) {
        const QJsonArray runs = Get("/api/v1/runs" + c.query).Json()["runs"].toArray();
        std::vector<QString> jobs;
        for (const auto& run : runs)
            jobs.push_back(run.toObject()["job"].toString());
        EXPECT_EQ(jobs, c.jobs) << c.query.data();
    }
    const QJsonObject b = Get("/api/v1/runs?from=2026-03-02&to=2026-03-02").Json();
    EXPECT_EQ(b["runs"][0].toObject()["copies_done"].toInt(), 1);
    EXPECT_EQ(b["runs"][0].toObject()["result"].toString(), "stopped");
    EXPECT_DOUBLE_EQ(b["runs"][0].toObject()["area_m2"].toDouble(), 2.0);
    // The totals cover the runs that were asked for and not the whole log: 08:00 to 08:30 is 1800
    // seconds, from one run.
    EXPECT_EQ(b["totals"].toObject()["printing_seconds"].toInt(), 1800);

    const SHttpAnswer csv = Get("/api/v1/runs.csv?from=2026-03-01&to=2026-03-02");
    ASSERT_EQ(csv.nStatus, 200);
    EXPECT_EQ(csv.Header("content-type"), "text/csv; charset=utf-8; header=present");
    // The columns come in the export's own order and not in that of the log. The log's passes,
    // path and unknown column are left out, and columns the log lacks become empty cells, so a row
    // has as many cells as the header.
    EXPECT_EQ(csv.body.toStdString(),
              "start,end,job,copies_asked,copies_done,result,width_mm,height_mm,area_m2,"
              "ink_ml,ink_ml_by_ink,ink_cost,currency,estimated_hours,"
              "lines_printed,area_printed_m2,ink_printed_ml,ink_printed_ml_by_ink,hash,stopped_by\r\n"
              "2026-03-01 23:50:00,2026-03-02 00:10:00,a.prn,2,2,printed,1000.0,500.0,1.0000,,,,,,,,,,,\r\n"
              "2026-03-02 08:00:00,2026-03-02 08:30:00,\"b, "
              "\"\"big\"\".prn\",3,1,stopped,2000.0,1000.0,2.0000,,,,,,,,,,,\r\n");

    // A run appended later is in the next answer to the same question.
    std::ofstream(RunLogPath(m_home.string()), std::ios::app)
        << "d.prn\t2026-03-02 09:00:00\t2026-03-02 "
           "09:10:00\tx\t1\t1\tprinted\t100.0\t100.0\t0.0100\t2\t/j/d.prn\n";
    // The same question as before, with the server still running: an answer kept from the first
    // time would miss the new row.
    const QJsonArray later = Get("/api/v1/runs?from=2026-03-02&to=2026-03-02").Json()["runs"].toArray();
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[1].toObject()["job"].toString(), "d.prn");
    EXPECT_TRUE(Get("/api/v1/runs.csv?from=2026-03-01&to=2026-03-02").body.contains("d.prn"));
}

TEST(WebSettings, HttpOptionForms) {
    // A number alone changes the port and leaves the address to the profile. An IPv6 address needs
    // brackets, as ::1:9200 could be read as one long address. Ports go from 1 to 65535, and host
    // names are refused and not looked up.
    const struct {
        const char* psz;
        bool bOk, bOff;
        const char* pszAddress; // "" = keep the profile's
        int nPort;
    } cases[] = {
        {"off", true, true, "", 0},
        {"9200", true, false, "", 9200},
        {"127.0.0.1:9200", true, false, "127.0.0.1", 9200},
        {"*:9200", true, false, "*", 9200},
        {"[::1]:9200", true, false, "::1", 9200},
        {"0", false, false, "", 0},
        {"65536", false, false, "", 0},
        {"::1:9200", false, false, "", 0},
        {"printer.local:9200", false, false, "", 0},
        {":9200", false, false, "", 0},
        {"[::1]9200", false, false, "", 0},
        {"", false, false, "", 0},
    };
    for (const auto& c : cases) {
        const Result<SHttpOption> option = ParseHttpOption(c.psz);
        ASSERT_EQ(option.IsOk(), c.bOk) << c.psz;
        // A refused form has no value, so the checks below must not be reached for it.
        if (!c.bOk)
            continue;
        EXPECT_EQ(option->bOff, c.bOff) << c.psz;
        EXPECT_EQ(option->nPort, c.nPort) << c.psz;
        // Brings three cases to one text for the table: no address is empty, any address is the
        // star, and all others are written out.
        const QString strAddress = !option->address                        ? ""
                                   : *option->address == QHostAddress::Any ? "*"
                                                                           : option->address->toString();
        EXPECT_EQ(strAddress, c.pszAddress) << c.psz;
    }
}

TEST(WebSettings, ProfileKeysDefaultsAndErrors) {
    const fs::path file =
        fs::temp_directory_path() / ("vantrel-web-settings-" + std::to_string(::getpid()) + ".ini");
    // Opening the file for writing empties it first, so each text is the whole profile and no key
    // is carried over from the call before.
    auto load = [&](const std::string& strText) {
        std::ofstream(file) << strText;
        return LoadWebSettings(CIniFile(file.string()));
    };
    // An empty profile is valid and gives the defaults: the page is on, listens on any address,
    // uses no TLS and asks for no key to read.
    Result<SWebSettings> s = load("");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->bEnabled);
    EXPECT_EQ(s->nPort, 9180);
    EXPECT_EQ(s->bindAddress, QHostAddress(QHostAddress::Any));
    EXPECT_FALSE(s->Tls());
    EXPECT_FALSE(s->bReadNeedsKey);
    EXPECT_FALSE(s->bAllowKeysOverHttp);
    s = load(
        "[Setup "
        "Web]\nCertificate=/etc/ssl/press.pem\nPrivateKey=press.key\nReadNeedsKey=1\nAllowKeysOverHttp=1\n");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Tls());
    // The path is kept as it stands in the profile, here a relative one.
    EXPECT_EQ(s->strPrivateKey, "press.key");
    EXPECT_TRUE(s->bReadNeedsKey);
    EXPECT_TRUE(s->bAllowKeysOverHttp);
    // The job receiver's bind address unless the page has its own.
    s = load("[Setup NetFile]\nBindAddress=127.0.0.1\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bindAddress, QHostAddress("127.0.0.1"));
    // The page's own section wins over the job receiver's address when both are given.
    s = load("[Setup NetFile]\nBindAddress=127.0.0.1\n[Setup Web]\nBindAddress=::1\nPort=8080\nEnabled=0\n");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->bindAddress, QHostAddress("::1"));
    EXPECT_EQ(s->nPort, 8080);
    EXPECT_FALSE(s->bEnabled);
    // A bad value is an error and not a reason to fall back to the default. That includes the
    // receiver's address, as the page would use it.
    for (const char* pszBad : {"[Setup Web]\nPort=http\n", "[Setup Web]\nBindAddress=office-pc\n",
                               "[Setup NetFile]\nBindAddress=10.0.0.300\n",
                               "[Setup Web]\nCertificate=press.pem\n"}) // a certificate without its key
        EXPECT_FALSE(load(pszBad)) << pszBad;
    fs::remove(file);
}

TEST(WebAllowList, AddressesNetworksAndMappedPeers) {
    // Single addresses and networks can be mixed, in both families, and spaces around an entry do
    // not count.
    const Result<CWebAllowList> list = CWebAllowList::Parse(" 192.168.1.7 , 10.0.0.0/8,fd00::/8 ");
    ASSERT_TRUE(list) << list.Error();
    // A peer in mapped form is judged as the IPv4 address inside it, so it passes or fails by the
    // IPv4 entries. The loopback address gets no exception: it must be listed like any other.
    const struct {
        const char* pszPeer;
        bool bAllowed;
    } cases[] = {
        {"192.168.1.7", true}, {"192.168.1.8", false},    {"10.200.3.4", true},
        {"11.0.0.1", false},   {"::ffff:10.1.2.3", true}, {"::ffff:192.168.1.8", false},
        {"fd12::5", true},     {"fe80::1", false},        {"127.0.0.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list->Allows(QHostAddress(c.pszPeer)), c.bAllowed) << c.pszPeer;
    // An empty list means no restriction, so anybody may ask.
    EXPECT_TRUE(CWebAllowList::Parse("")->Allows(QHostAddress("203.0.113.9")));
    // One bad entry refuses the whole list, even next to a good one. The star stands for "any" in
    // the bind option but is no entry here.
    for (const char* pszBad : {"10.0.0.0/33", "10.0.0.1, nobody", "*"})
        EXPECT_FALSE(CWebAllowList::Parse(pszBad)) << pszBad;
}

} // namespace

// The test program has its own main because the zone must be fixed before any time is formatted,
// and because Qt needs an application object for its sockets and events. The tests further down
// are registered before main is entered, so their place in the file does not matter.
int main(int argc, char** argv) {
    // A zone with an offset, so that times show theirs; no summer time to move it.
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Checks ink from two sources: finished runs take it from the cells of the log, and queued jobs
// work it out from dot counts and the price in the profile. What is not known must come out as
// null or an empty cell, not as zero.
TEST_F(WebApiTest, InkOfQueuedJobsAndRunsAndForTheDay) {
    // The rows carry the present day, as the totals under "today" in the status would otherwise
    // leave them out.
    const std::string strDay = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    // Builds a line up to the path column. The second argument is the rest of the line from ink_ml
    // on, and it may end early: the last two rows have fewer cells than the header.
    const auto Run = [&](const char* pszJob, const char* pszInk) {
        return std::string(pszJob) + "\t" + strDay + " 08:00:00\t" + strDay + " 08:30:00\t1\t1\tprinted\t" +
               "100.0\t100.0\t0.0100\t4\t/j/" + pszJob + "\t" + pszInk + "\n";
    };
    std::ofstream(RunLogPath(m_home.string()))
        << "job\tstart\tend\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_m2\tpasses\tpath"
           "\tink_ml\tink_ml_by_ink\tink_cost\tcurrency\testimated_hours\testimate_basis"
           "\tlines_printed\tarea_printed_m2\tink_printed_ml\tink_printed_ml_by_ink\thash\tstopped_by\n"
        << Run("a.prn", "1.500\tK=1.000 C=0.500\t0.15\tEUR\t0.001\t12 pl, 4 pass 12 m²/h"
                        "\t4500\t0.0225\t2.250\tK=1.500 C=0.750\t9f86d0\tmis")
        << Run("b.prn", "0.500\tK=0.500\t\t\t0.001\t12 pl, 4 pass 12 m²/h") // from before the new columns
        << Run("c.prn", "\t\t\t\t\t\t1500\t0.0075\t\t\t0a1b2c");            // printed without drop counts
    // Prices the queued jobs. The logged runs keep the cost in their own cells, so the 0.15 below
    // does not come from this price.
    ASSERT_TRUE(m_pProfile->WriteStrings("Ink Estimate", {{"PricePerLitre", "80"}, {"Currency", "EUR"}}));
    const JobId nCounted = Add("counted.prn", 2);
    const JobId nUncounted = Add("uncounted.prn");
    SDotCounts dots = SDotCounts::ForHeader(kJob);
    // 1,000,000,000 dots of 12 pl are 0.012 litres, which is the 12 ml.
    dots.At(0, 0) = 1000000000; // 12 ml of K a copy
    ASSERT_TRUE(WriteDotCountsFile(DotCountsPath(m_home.string(), (m_home / "counted.prn").string()), dots));
    StartServer();

    const QJsonObject today = Get("/api/v1/status").Json()["today"].toObject();
    // 1.5 + 0.5 = 2.0: the third run has no estimate and adds nothing. The cost has a single
    // source, as the second run was logged without one.
    EXPECT_DOUBLE_EQ(today["ink_ml"].toDouble(), 2.0) << "the runs that have an estimate";
    EXPECT_DOUBLE_EQ(today["ink_cost"].toDouble(), 0.15);
    EXPECT_EQ(today["currency"].toString(), "EUR");
    const QJsonArray runs = Get("/api/v1/runs").Json()["runs"].toArray();
    ASSERT_EQ(runs.size(), 3);
    // The same object for runs as for queued jobs.
    EXPECT_EQ(runs[0].toObject()["ink"].toObject()["ml_by_ink"].toObject(),
              (QJsonObject{{"K", 1.0}, {"C", 0.5}}));
    // 0.001 hours is 3.6 seconds, rounded to 4.
    EXPECT_EQ(runs[0].toObject()["ink"].toObject()["estimated_s"].toInteger(), 4); // 0.001 h
    EXPECT_TRUE(runs[1].toObject()["ink"].toObject()["cost"].isNull());
    // A run without an estimate has null in place of the whole object, while the run above it has
    // an ink object with just the cost null.
    EXPECT_TRUE(runs[2].toObject()["ink"].isNull());
    // What the machine printed, a copy cut off included; null where the line has no such cell.
    const QJsonObject a = runs[0].toObject(), b = runs[1].toObject(), c = runs[2].toObject();
    EXPECT_EQ(a["lines_printed"].toInteger(), 4500);
    EXPECT_DOUBLE_EQ(a["area_printed_m2"].toDouble(), 0.0225);
    EXPECT_DOUBLE_EQ(a["ink_printed"].toObject()["ml"].toDouble(), 2.25);
    EXPECT_DOUBLE_EQ(a["ink_printed"].toObject()["ml_by_ink"].toObject()["C"].toDouble(), 0.75);
    EXPECT_EQ(a["hash"].toString(), "9f86d0");
    EXPECT_EQ(a["stopped_by"].toString(), "mis");
    EXPECT_TRUE(c["stopped_by"].isNull());
    // These objects are const, so a key that was left out would read as undefined and fail here.
    // The fields must be present and null.
    for (const char* pszField : {"lines_printed", "area_printed_m2", "ink_printed", "hash", "stopped_by"})
        EXPECT_TRUE(b[pszField].isNull()) << pszField;
    EXPECT_EQ(c["lines_printed"].toInteger(), 1500);
    // Lines and area were counted for this run but no ink, so the three are judged one by one.
    EXPECT_TRUE(c["ink_printed"].isNull());
    const QByteArray csv = Get("/api/v1/runs.csv").body;
    // The column estimate_basis is in the log but not in the export: after the hours 0.001 comes
    // the number of lines at once.
    EXPECT_TRUE(csv.contains(
        ",1.500,K=1.000 C=0.500,0.15,EUR,0.001,4500,0.0225,2.250,K=1.500 C=0.750,9f86d0,mis\r\n"))
        << csv.data();
    EXPECT_TRUE(csv.contains(",0.500,K=0.500,,,0.001,,,,,,\r\n")) << csv.data();
    EXPECT_TRUE(csv.contains(",,,,,,1500,0.0075,,,0a1b2c,\r\n")) << csv.data();

    const QJsonObject ink = JobOf(nCounted)["ink"].toObject();
    EXPECT_DOUBLE_EQ(ink["ml"].toDouble(), 24.0) << "two copies";
    EXPECT_DOUBLE_EQ(ink["ml_by_ink"].toObject()["K"].toDouble(), 24.0);
    // 24 ml is 0.024 litres, and at 80 a litre that costs 1.92.
    EXPECT_NEAR(ink["cost"].toDouble(), 24.0 / 1000 * 80, 1e-9);
    EXPECT_EQ(ink["currency"].toString(), "EUR");
    // There is no dot count file for this job, and nothing is guessed in its place.
    EXPECT_TRUE(JobOf(nUncounted)["ink"].isNull());
    // Written as text, the list reads as QJsonDocument writes the same values.
    const QByteArray list = Get("/api/v1/jobs").body;
    // Reading and writing again sorts the keys and gives numbers their standard form. The text
    // stays the same only if the list was written that way from the start.
    EXPECT_EQ(QJsonDocument::fromJson(list).toJson(QJsonDocument::Compact), list);
    // A change of the profile is taken at the next answer.
    ASSERT_TRUE(m_pProfile->WriteStrings("Ink Estimate", {{"DropPl", "6"}}));
    // Half the drop size gives half the ink, 24 to 12 ml, with the dot counts on disk unchanged.
    EXPECT_DOUBLE_EQ(JobOf(nCounted)["ink"].toObject()["ml"].toDouble(), 12.0);
}

// One form for every time (ISO 8601 with the console's offset) and every duration (its text and
// its seconds), in the status, the jobs and the runs alike.
TEST_F(WebApiTest, TimesAndDurationsReadAlikeInStatusJobsAndRuns) {
    const QDate today = QDate::currentDate();
    const std::string strDay = today.toString("yyyy-MM-dd").toStdString();
    std::ofstream(RunLogPath(m_home.string()))
        << "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\n"
        << strDay << " 08:00:00\t" << strDay << " 08:30:05\ta.prn\t/j/a.prn\t1\t1\tprinted\n";
    // The quarter of a second is there to be lost: the accepted time must keep its milliseconds.
    const qint64 nAcceptedMs = QDateTime(today, QTime(9, 15, 0, 250)).toMSecsSinceEpoch();
    const JobId nJob = AddFrom("sent.prn", {"192.0.2.5", nAcceptedMs});
    StartServer();
    // The offset +08:00 is that of the zone set in main. In another zone the pattern would fail
    // although the times were right.
    const QRegularExpression iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+08:00$)");
    const auto instant = [](const QJsonValue& v) {
        return QDateTime::fromString(v.toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    };

    const QJsonObject status = Get("/api/v1/status").Json();
    EXPECT_TRUE(iso.match(status["time"].toString()).hasMatch()) << status["time"].toString().toStdString();
    // The clock moves on between the answer and this line, so up to a minute of difference is
    // allowed.
    EXPECT_LT(std::abs(instant(status["time"]) - QDateTime::currentMSecsSinceEpoch()), 60'000);
    const QJsonObject totals = status["today"].toObject();
    EXPECT_EQ(totals["printing"].toString(), "0:30:05");
    // From 08:00:00 to 08:30:05 is 30 x 60 + 5 = 1805 seconds.
    EXPECT_EQ(totals["printing_s"].toInteger(), 1805);

    const QJsonObject job = JobOf(nJob);
    EXPECT_TRUE(iso.match(job["accepted"].toString()).hasMatch()) << job["accepted"].toString().toStdString();
    EXPECT_EQ(instant(job["accepted"]), nAcceptedMs);
    // For a job that is not printing the rest is zero and not null. This text has two digits for
    // the hours, unlike the elapsed times, and the seconds beside it are the same in both cases.
    EXPECT_EQ(job["remaining"].toString(), "00:00:00");
    EXPECT_EQ(job["remaining_s"].toInteger(), 0);

    const QJsonObject run = Get("/api/v1/runs").Json()["runs"].toArray().first().toObject();
    // The log has neither milliseconds nor an offset. Both are added for the API, while the export
    // checked at the end keeps the plain form.
    EXPECT_EQ(run["start"].toString(), QString::fromStdString(strDay) + "T08:00:00.000+08:00");
    EXPECT_EQ(instant(run["start"]), QDateTime(today, QTime(8, 0)).toMSecsSinceEpoch());
    EXPECT_TRUE(iso.match(run["end"].toString()).hasMatch()) << run["end"].toString().toStdString();
    EXPECT_EQ(run["elapsed"].toString(), "0:30:05");
    EXPECT_EQ(run["elapsed_s"].toInteger(), 1805);
    // The spreadsheet's file keeps the times a spreadsheet reads.
    EXPECT_TRUE(Get("/api/v1/runs.csv").body.contains(QByteArray::fromStdString(strDay) + " 08:00:00,"));
}

TEST(ApiTime, DurationsAsTextAndSeconds) {
    // Takes exactly three whole numbers, with or without leading zeros, and hours may go past a
    // day: 125 x 3600 = 450000. A sign, a space, or a part missing or too many gives no value,
    // which differs from a duration of 0.
    const struct {
        const char* pszText;
        std::optional<qint64> seconds;
    } cases[] = {
        {"0:0:50", 50},
        {"00:00:00", 0},
        {"1:02:03", 3723},
        {"125:0:0", 450000},
        {"", std::nullopt},
        {"1:2", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"a:0:0", std::nullopt},
        {"1:2:3x", std::nullopt},
        {"-1:0:0", std::nullopt},
        {" 1:0:0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDurationSeconds(c.pszText), c.seconds) << c.pszText;
    EXPECT_EQ(ApiDurationText(0), "0:00:00");
    EXPECT_EQ(ApiDurationText(3723), "1:02:03");
    // Hours are neither padded nor turned into days, while minutes and seconds have two digits.
    EXPECT_EQ(ApiDurationText(100 * 3600 + 59), "100:00:59");
    // A time that is not valid gives an empty text, not a made-up date.
    EXPECT_EQ(ApiTimeText(QDateTime()), "");
}

// Uptime probes and scripts learn from the API itself: HEAD beside every GET route the index
// names, with the same status and length and no body; any other method 405 with Allow.
TEST_F(WebApiTest, EveryGetRouteAnswersHeadAndOtherMethodsLearnWhatIsAllowed) {
    // The loop takes its routes from the index itself, so a route added there is tested without a
    // change here. The job is needed to fill in {id}.
    const JobId nJob = Add("a.prn");
    StartServer();
    const QJsonObject index = Get("/api/v1").Json();
    EXPECT_EQ(index["api"].toString(), "v1");
    EXPECT_EQ(index["console"].toObject()["version"].toString(), VANTREL_VERSION);
    const QJsonArray routes = index["routes"].toArray();
    // Keeps the test from passing on an empty list, with which the loop below would check nothing.
    ASSERT_GE(routes.size(), 10);
    std::map<QString, QString> access;
    for (const QJsonValue& value : routes) {
        const QJsonObject route = value.toObject();
        // Noted before the skip below, so a route without GET is in the map too, with an empty
        // text.
        access[route["path"].toString()] = route["access"].toObject()["GET"].toString();
        if (!route["methods"].toArray().contains("GET"))
            continue;
        const QByteArray target =
            route["path"].toString().replace("{id}", QString::number(qulonglong(nJob))).toUtf8();
        SCOPED_TRACE(target.toStdString());
        EXPECT_TRUE(route["methods"].toArray().contains("HEAD"));
        const SHttpAnswer get = HttpGet(m_nPort, target);
        const SHttpAnswer head = HttpGet(m_nPort, target, "HEAD");
        // Some of these routes answer 404 here, such as the preview of a job without a bitmap.
        // HEAD must then give 404 as well: it follows GET and not a fixed 200.
        EXPECT_EQ(head.nStatus, get.nStatus);
        // HEAD names the length of the body it leaves out. The two answers are made one after the
        // other, and the time in the status has a fixed width, so its length stays the same.
        EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size()));
        EXPECT_EQ(head.Header("content-type"), get.Header("content-type"));
        EXPECT_TRUE(head.body.isEmpty());
        for (const QByteArray method : {"POST", "PUT", "DELETE", "PATCH"}) {
            const SHttpAnswer other = HttpGet(m_nPort, target, method);
            EXPECT_EQ(other.nStatus, 405) << method.data();
            EXPECT_EQ(other.Header("allow"), "GET, HEAD") << method.data();
            EXPECT_EQ(other.Json()["error"].toObject()["status"].toInt(), 405);
        }
        const SHttpAnswer options = HttpGet(m_nPort, target, "OPTIONS");
        // OPTIONS succeeds without a body and names the methods in the same header as the 405.
        EXPECT_EQ(options.nStatus, 204);
        EXPECT_EQ(options.Header("allow"), "GET, HEAD");
    }
    // The page itself is open to anybody, while the data behind it counts as reading, which can be
    // made to need a key.
    EXPECT_EQ(access["/"], "public");
    EXPECT_EQ(access["/api/v1/status"], "read");
    EXPECT_EQ(access["/api/v1/preview/{id}.png"], "read");
    // A path that is not there stays 404 for HEAD too, and does not turn into a wrong method.
    EXPECT_EQ(HttpGet(m_nPort, "/api/v1/nothing", "HEAD").nStatus, 404);
}

TEST_F(WebApiTest, APathFallsUnderItsRoutesPatternOrOther) {
    StartServer();
    // The shape of the path decides and not whether the thing exists: job 42 was never added, and
    // abc is no id at all, yet both fall under the jobs pattern. A further part or another ending
    // leaves the pattern. This keeps the number of different names small however many paths are
    // asked.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "/"},
        {"/index.html", "/index.html"},
        {"/metrics", "/metrics"},
        {"/api/v1/status", "/api/v1/status"},
        {"/api/v1/runs.csv", "/api/v1/runs.csv"},
        {"/api/v1/jobs/42", "/api/v1/jobs/{id}"},
        {"/api/v1/preview/7.png", "/api/v1/preview/{id}.png"},
        // Whatever else a viewer asks stays one series.
        {"/api/v1/jobs/abc", "/api/v1/jobs/{id}"}, // answered 404 by that route
        {"/api/v1/preview/7.bmp", "other"},
        {"/api/v1/jobs/42/x", "other"},
        {"/api/v2/status", "other"},
        {"/favicon.ico", "other"},
        {"/api/v1/../../etc/passwd", "other"},
    };
    for (const auto& [pszPath, pszRoute] : cases)
        EXPECT_EQ(m_pServer->Api().RouteOf(pszPath).toStdString(), pszRoute) << pszPath;
}

TEST_F(WebApiTest, MetricsAreServedOnceReadyAndEveryAnswerIsCountedByRoute) {
    CFakeMetrics metrics;
    StartServer();
    EXPECT_EQ(Get("/metrics").nStatus, 404); // no metrics in this console
    // The server gets a plain pointer and does not own the object. Before this call there is
    // nobody to count, so the 404 above is missing from the list below.
    m_pServer->SetMetrics(&metrics);
    EXPECT_EQ(Get("/metrics").nStatus, 503); // not read yet: never counters lower than before
    metrics.text = "vantrel_jobs_printed_total{console=\"press-1\"} 3\n";
    const SHttpAnswer answer = Get("/metrics");
    EXPECT_EQ(answer.nStatus, 200);
    EXPECT_EQ(answer.Header("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    EXPECT_EQ(answer.body, metrics.text);
    Get("/api/v1/jobs/99");
    Get("/api/v1/status");
    Get("/nothing/here");
    // In the order asked, refused answers included. The unknown job is counted under the pattern
    // with its 404, and an unknown path under "other".
    const std::vector<std::pair<std::string, int>> answered = {{"/metrics", 503},
                                                               {"/metrics", 200},
                                                               {"/api/v1/jobs/{id}", 404},
                                                               {"/api/v1/status", 200},
                                                               {"other", 404}};
    EXPECT_EQ(metrics.answered, answered);
    // The metrics object is local to this test and is gone before TearDown stops the server, so
    // the pointer is taken back first.
    m_pServer->SetMetrics(nullptr);
}

TEST_F(WebApiTest, TheConsolesNameAndLocationAreInTheStatusAndThePagesTitle) {
    // Has the characters that HTML gives a meaning. In the JSON they must arrive unchanged, while
    // in the page's title they must be escaped, or the name would be read as a tag.
    m_console.strName = "Press <7> & co";
    m_console.strLocation = QString::fromUtf8("车间 B");
    StartServer();
    const QJsonObject console = Get("/api/v1/status").Json()["console"].toObject();
    EXPECT_EQ(console["name"].toString(), m_console.strName);
    EXPECT_EQ(console["location"].toString(), m_console.strLocation);
    EXPECT_TRUE(Get("/").body.contains("<title>Press &lt;7&gt; &amp; co · Vantrel</title>"));
}
