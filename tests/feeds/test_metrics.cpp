// The metrics of a print service on the simulated machine: what a print, refused senders and
// page requests count, the run log's sums at start, and a new name.
#include <QCoreApplication>
#include <QTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include <gtest/gtest.h>

#include "JobFixtures.h"
#include "JobSender.h"
#include "Metrics.h"
#include "PrintService.h"
#include "RunLog.h"
#include "SettingsStore.h"
#include "TanksService.h"
#include "TestPort.h"
#include "zentrix_sim.h"

namespace fs = std::filesystem;
using Labels = std::map<std::string, std::string>;

namespace {

// The value of the one series of that name whose labels include these; none when there is none.
std::optional<double> Value(const QByteArray& text, const std::string& strName, const Labels& labels = {}) {
    std::optional<double> found;
    for (const QByteArray& line : text.split('\n')) {
        // Lines starting with # are the format's HELP and TYPE lines and carry no value.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const std::string strLine = line.toStdString();
        const auto nBrace = strLine.find('{');
        // The whole name must match: asking for vantrel_print_duration_seconds does not find
        // vantrel_print_duration_seconds_count. A line without labels has no brace and is passed
        // over too, which keeps npos out of the substr below.
        if (strLine.compare(0, nBrace, strName) != 0 || nBrace != strName.size())
            continue;
        // The closing brace is sought from the end because a label value can hold braces itself,
        // as route="/api/v1/jobs/{id}" does; the first } would cut that label short.
        const std::string strLabels = strLine.substr(nBrace, strLine.rfind('}') - nBrace + 1);
        bool bAll = true;
        // Labels are looked for as text, key="value" with its quotes, so their order in the line
        // does not matter and "press-3" does not match "press-3 (hall B)". With no labels asked
        // for, each series of the name matches.
        for (const auto& [strKey, strValue] : labels)
            bAll = bAll && strLabels.find(strKey + "=\"" + strValue + "\"") != std::string::npos;
        if (!bAll)
            continue;
        // Callers must give enough labels to single out one series. A second match fails the test
        // but does not end the search, so the last match is what comes back.
        EXPECT_FALSE(found) << "more than one series " << strName << " matches";
        // The value follows the last space; an earlier one may be inside a label, as in "press-3
        // (hall B)".
        found = std::stod(strLine.substr(strLine.rfind(' ') + 1));
    }
    // An empty result equals no number, so a test that expects 0 also demands that the series is
    // served. A test for absence uses EXPECT_FALSE on the result, which a served 0 would fail.
    return found;
}

class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name give each test a folder of its own, so runs side by side do
        // not share a profile, spool or run log.
        m_home =
            fs::temp_directory_path() / ("vantrel-metrics-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        // Set before the port and the name are written below, so that they go into this test's
        // profile and not into another.
        settings::SetProfileFolder(m_home.string());
        qputenv("ZENTRIX_SIM_HOME", m_home.string().c_str());
        ZxSimReload();
        // At this speed the 1000 lines of the job below take about 5 ms.
        ZxSimSetLinesPerSecond(200000);
        m_nPort = testsupport::UnusedListenPort();
        ASSERT_TRUE(settings::AppProfile().WriteInt("Setup NetFile", "TcpPort", m_nPort));
        ASSERT_TRUE(settings::AppProfile().WriteString("Setup", "Name", "press-3"));
    }
    void TearDown() override {
        // The metrics were built on a reference to the service, so they go first; both go before
        // the folder they work in is removed.
        m_pMetrics.reset();
        m_pService.reset();
        ZxSimReset();
        fs::remove_all(m_home);
    }
    // The console as the application builds it; the metrics once they answer.
    void Start() {
        // Starting is left to each test instead of SetUp, so that a test can first write settings
        // or a run log for the console to find.
        m_pService = std::make_unique<CPrintService>(m_home.string(), settings::AppProfile());
        m_pService->Start();
        m_pMetrics = std::make_unique<CConsoleMetrics>(*m_pService);
        // The text stays empty until the metrics are ready. qWaitFor keeps Qt's events running
        // meanwhile, which a plain sleep would not.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pMetrics->MetricsText().isEmpty(); }, 20000));
    }
    QByteArray Text() { return m_pMetrics->MetricsText(); }
    bool WaitFor(const std::string& strName, const Labels& labels, double dValue) {
        // A series not served yet counts as not there yet and the wait goes on. The match is
        // exact, so a counter that has already passed dValue is never met.
        return QTest::qWaitFor([&] { return Value(Text(), strName, labels) == dValue; }, 30000);
    }

    fs::path m_home;
    int m_nPort = 0;
    // Declared before the metrics, so that it is also destroyed after them.
    std::unique_ptr<CPrintService> m_pService;
    std::unique_ptr<CConsoleMetrics> m_pMetrics;
};

} // namespace

TEST_F(MetricsTest, APrintRefusedSendersAndPageRequestsAreCounted) {
    Start();
    const QByteArray idle = Text();
    // The counters have to be served at 0 before anything is counted, not appear with the first
    // print.
    EXPECT_EQ(Value(idle, "vantrel_jobs_printed_total", {{"console", "press-3"}}), 0);
    EXPECT_EQ(Value(idle, "vantrel_machine_state", {{"state", "ready"}}), 1);
    EXPECT_EQ(Value(idle, "vantrel_machine_state", {{"state", "printing"}}), 0);
    EXPECT_EQ(Value(idle, "vantrel_machine_connected"), 1);
    EXPECT_EQ(Value(idle, "vantrel_receiver_problem", {{"problem", "not-listening"}}), 0);
    EXPECT_GT(*Value(idle, "vantrel_spool_free_bytes"), 0);

    const PRNHEADER h = MakeHeader(720, 720, 100, 1000, 4);
    const std::string bytes = JobBytes(h);
    ASSERT_TRUE(testsupport::SendJob(m_nPort, bytes));
    // The print is waited for by its counter; the figures after it are then read from one single
    // scrape.
    ASSERT_TRUE(WaitFor("vantrel_jobs_printed_total", {}, 1)) << Text().data();
    QByteArray text = Text();
    EXPECT_EQ(Value(text, "vantrel_copies_printed_total"), 1);
    EXPECT_EQ(Value(text, "vantrel_lines_printed_total"), 1000);
    // Received bytes include the header, not just the raster.
    EXPECT_EQ(Value(text, "vantrel_received_bytes_total"), double(bytes.size()));
    // The printed job stays in the queue, ready to print again, since this profile does not set
    // DeleteFile.
    EXPECT_EQ(Value(text, "vantrel_queue_jobs", {{"state", "ready"}}), 1);
    EXPECT_EQ(Value(text, "vantrel_print_duration_seconds_count"), 1);
    EXPECT_GT(*Value(text, "vantrel_printed_area_square_meters_total"), 0);
    EXPECT_TRUE(Value(text, "vantrel_ink_used_liters_total", {{"ink", "K"}})) << text.data();

    // A sender with a file that is not a job, one that closes before its header, one too long.
    std::string bad = bytes;
    // One changed byte in the file mark is enough for the header to be refused, though the length
    // is right.
    bad[0] ^= 0x5a;
    ASSERT_TRUE(testsupport::SendJob(m_nPort, bad));
    // Ten bytes end the stream inside the header, so there is nothing complete to judge: the
    // reason is no-header, not bad-header.
    ASSERT_TRUE(testsupport::SendJob(m_nPort, bytes.substr(0, 10)));
    ASSERT_TRUE(WaitFor("vantrel_jobs_refused_total", {{"reason", "bad-header"}}, 1)) << Text().data();
    ASSERT_TRUE(WaitFor("vantrel_jobs_refused_total", {{"reason", "no-header"}}, 1)) << Text().data();
    // The series for this reason is served at 0 while the other two reasons have counted.
    EXPECT_EQ(Value(Text(), "vantrel_jobs_refused_total", {{"reason", "too-long"}}), 0);

    // Called directly, as no web server runs here. The route is the pattern and not the address
    // asked for, so requests for different jobs share one series: two calls with 404 give 2.
    m_pMetrics->OnRequestAnswered("/api/v1/jobs/{id}", 404);
    m_pMetrics->OnRequestAnswered("/api/v1/jobs/{id}", 404);
    m_pMetrics->OnRequestAnswered("/metrics", 200);
    text = Text();
    EXPECT_EQ(Value(text, "vantrel_http_requests_total", {{"route", "/api/v1/jobs/{id}"}, {"status", "404"}}),
              2);
    EXPECT_EQ(Value(text, "vantrel_http_requests_total", {{"route", "/metrics"}, {"status", "200"}}), 1);

    // The machine gone: one state series, and not connected.
    ZxSimSetConnected(0);
    // Refreshed by hand, so the scrape right after it shows the lost machine without a wait.
    m_pService->RefreshMachineState(true);
    text = Text();
    // Each state has its own series, 1 for the current one and 0 for the others, so both sides of
    // the change are checked.
    EXPECT_EQ(Value(text, "vantrel_machine_state", {{"state", "not-connected"}}), 1);
    EXPECT_EQ(Value(text, "vantrel_machine_state", {{"state", "ready"}}), 0);
    EXPECT_EQ(Value(text, "vantrel_machine_connected"), 0);
}

// What the run log held before the start is counted from the first scrape, by whichever console
// reads it; a new name starts new series with the same sums.
TEST_F(MetricsTest, TheRunLogSeedsTheCountersAndANewNameKeepsThem) {
    // Two printed runs and one each of three other endings; the entries are appended before Start
    // because the sums are taken from the log at start.
    for (const ERunResult eResult : {ERunResult::Printed, ERunResult::Printed, ERunResult::Stopped,
                                     ERunResult::ArrivalBrokenOff, ERunResult::Interrupted}) {
        SRunLogEntry entry;
        entry.strPath = "/gone/job.prn";
        entry.nCopiesAsked = 2;
        // Two copies for each printed run and one for each of the others: 2 + 2 + 1 + 1 + 1 = 7.
        entry.nCopiesDone = eResult == ERunResult::Printed ? 2 : 1;
        entry.eResult = eResult;
        // Over the seven copies this adds up to 7 x 0.25 = 1.75 square metres.
        entry.dAreaM2 = 0.25 * entry.nCopiesDone;
        SInkEstimate ink;
        ink.inks.resize(1);
        ink.inks[0].strInk = "C";
        // Given in millilitres but served in litres: 7 x 500 ml = 3500 ml, which is 3.5.
        ink.inks[0].dMl = 500.0 * entry.nCopiesDone;
        entry.ink = ink;
        // The printed amounts equal the job's own, so the sums expected below hold for either.
        entry.dAreaPrintedM2 = entry.dAreaM2;
        entry.inkPrinted = ink;
        ASSERT_TRUE(AppendRunLog(RunLogPath(m_home.string()), entry));
    }
    Start();
    QByteArray text = Text();
    EXPECT_EQ(Value(text, "vantrel_jobs_printed_total"), 2);
    EXPECT_EQ(Value(text, "vantrel_jobs_stopped_total"), 1);
    EXPECT_EQ(Value(text, "vantrel_jobs_broken_off_total", {{"cause", "arrival"}}), 1);
    EXPECT_EQ(Value(text, "vantrel_jobs_broken_off_total", {{"cause", "interrupted"}}), 1);
    EXPECT_EQ(Value(text, "vantrel_jobs_broken_off_total", {{"cause", "machine"}}), 0);
    EXPECT_EQ(Value(text, "vantrel_copies_printed_total"), 7);
    EXPECT_DOUBLE_EQ(*Value(text, "vantrel_printed_area_square_meters_total"), 1.75);
    EXPECT_DOUBLE_EQ(*Value(text, "vantrel_ink_used_liters_total", {{"ink", "C"}}), 3.5);
    // Counted under the old name, so that there is a request series for the new name to drop.
    m_pMetrics->OnRequestAnswered("/", 200);

    ASSERT_TRUE(settings::AppProfile().WriteString("Setup", "Name", "press-3 (hall B)"));
    ASSERT_TRUE(settings::AppProfile().WriteString("Setup", "Location", "Hall B"));
    // The profile has to be written first; this call makes the running service take the new name
    // and location.
    m_pService->ReloadIdentity();
    text = Text();
    // The old name's series must be gone altogether, not left standing beside the new one, or a
    // sum over consoles would count each job twice.
    EXPECT_FALSE(Value(text, "vantrel_jobs_printed_total", {{"console", "press-3"}}));
    EXPECT_EQ(Value(text, "vantrel_jobs_printed_total", {{"console", "press-3 (hall B)"}}), 2);
    EXPECT_EQ(Value(text, "vantrel_copies_printed_total", {{"console", "press-3 (hall B)"}}), 7);
    // The value is a constant 1; what it tells is in its labels.
    EXPECT_EQ(Value(text, "vantrel_console_info", {{"console", "press-3 (hall B)"}, {"location", "Hall B"}}),
              1);
    // Counted by this process only: they start again with the new series.
    EXPECT_FALSE(Value(text, "vantrel_http_requests_total"));
}

// The example board and the README ask only for series the console serves.
TEST_F(MetricsTest, TheExampleBoardAndTheReadmeNameOnlyServedMetrics) {
    // A tank's series are there once its level is recorded, its warning once one is set.
    ASSERT_TRUE(settings::AppProfile().WriteString("Ink Tanks", "WarnMl", "50"));
    Start();
    ASSERT_TRUE(m_pService->Tanks().Refill({{"K", std::nullopt, 100.0}}, "test"));
    // Request series appear only once a request was answered, so one is reported before the
    // scrape.
    m_pMetrics->OnRequestAnswered("/", 200);
    ASSERT_TRUE(testsupport::SendJob(m_nPort, JobBytes(MakeHeader(720, 720, 100, 100, 4))));
    ASSERT_TRUE(WaitFor("vantrel_jobs_printed_total", {}, 1));
    const QByteArray text = Text();
    for (const char* pszFile : {"packaging/grafana-vantrel.json", "README.md"}) {
        std::ifstream in(fs::path(VANTREL_SOURCE_DIR) / pszFile);
        std::string strText((std::istreambuf_iterator<char>(in)), {});
        // A file that could not be opened reads as empty and would otherwise pass, naming nothing.
        ASSERT_FALSE(strText.empty()) << pszFile;
        // The README's metrics section only.
        if (const auto nSection = strText.find("### Prometheus metrics"); nSection != std::string::npos)
            strText = strText.substr(nSection, strText.find("\n## ", nSection) - nSection);
        for (std::size_t nAt = 0; (nAt = strText.find("vantrel_", nAt)) != std::string::npos;) {
            // The search starts behind the 8 characters of the prefix and stops at the first
            // character no name here uses, such as { or a quote. For a name at the very end of the
            // text nEnd is npos: substr takes the rest and the next find ends the loop.
            const std::size_t nEnd = strText.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", nAt + 8);
            std::string strName = strText.substr(nAt, nEnd - nAt);
            nAt = nEnd;
            // A histogram has one TYPE line, under its base name, so
            // vantrel_print_duration_seconds_bucket is looked up as
            // vantrel_print_duration_seconds. Other names keep their endings.
            for (const char* pszSuffix : {"_bucket", "_count", "_sum"})
                if (strName.ends_with(pszSuffix) && strName.starts_with("vantrel_print_duration"))
                    strName.resize(strName.size() - std::strlen(pszSuffix));
            if (strName == "vantrel_")
                continue; // the prefix itself
            // The space after the name stops a shortened name from passing as the start of a
            // longer one.
            EXPECT_TRUE(text.contains(("# TYPE " + strName + " ").c_str()))
                << pszFile << " names " << strName;
        }
    }
}

int main(int argc, char** argv) {
    // qWaitFor runs the event loop, which needs the application object to exist for as long as the
    // tests run.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
