// A real Prometheus server, started in a folder of the test's own on 127.0.0.1, scrapes the
// console program (simulated machine) twice a second: after a print its query API returns the
// printed counter one up, and after the console restarted no counter the run log holds is lower.
// Skipped where the prometheus package is not installed.
#include <QJsonArray>
#include <QStandardPaths>
#include <QUrl>
#include <optional>

#include "ConsoleRun.h"

using namespace webtest;

namespace {

class PrometheusTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_strPrometheus = QStandardPaths::findExecutable("prometheus", {"/usr/bin", "/usr/local/bin"});
        if (m_strPrometheus.isEmpty())
            GTEST_SKIP() << "prometheus is not installed (scripts/packages.txt lists it)";
        m_dir = fs::temp_directory_path() / ("vprom-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        if (m_prometheus.state() != QProcess::NotRunning) {
            m_prometheus.terminate();
            if (!m_prometheus.waitForFinished(20000))
                m_prometheus.kill();
            m_prometheus.waitForFinished(5000);
        }
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    void StartPrometheus(int nTargetPort) {
        std::ofstream(m_dir / "prometheus.yml")
            << "global:\n  scrape_interval: 500ms\n  scrape_timeout: 400ms\n"
               "scrape_configs:\n  - job_name: vantrel\n"
               "    static_configs:\n      - targets: ['127.0.0.1:"
            << nTargetPort << "']\n";
        m_nPort = testsupport::UnusedListenPort();
        m_prometheus.setProcessChannelMode(QProcess::MergedChannels);
        m_prometheus.start(m_strPrometheus,
                           {"--config.file=" + QString::fromStdString((m_dir / "prometheus.yml").string()),
                            "--storage.tsdb.path=" + QString::fromStdString((m_dir / "data").string()),
                            "--web.listen-address=127.0.0.1:" + QString::number(m_nPort),
                            "--log.level=warn"});
        ASSERT_TRUE(WaitFor([&] { return HttpGet(m_nPort, "/-/ready").nStatus == 200; }, 60))
            << m_prometheus.readAll().data();
    }
    // The query's one value as Prometheus has it now; none while it has no sample.
    std::optional<double> Query(const QByteArray& query) {
        const SHttpAnswer answer = HttpGet(m_nPort, "/api/v1/query?query=" + QUrl::toPercentEncoding(query));
        const QJsonArray result = answer.Json()["data"].toObject()["result"].toArray();
        if (answer.nStatus != 200 || result.size() != 1)
            return std::nullopt;
        return result[0].toObject()["value"].toArray()[1].toString().toDouble();
    }
    bool WaitValue(const QByteArray& query, const std::function<bool(double)>& fnGood) {
        return WaitFor([&] {
            const std::optional<double> d = Query(query);
            return d && fnGood(*d);
        });
    }

    QString m_strPrometheus;
    fs::path m_dir;
    QProcess m_prometheus;
    int m_nPort = 0;
};

} // namespace

TEST_F(PrometheusTest, SeesAPrintCountedAndNoCounterLowerAfterARestart) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("prom", "[Setup]\nName=press-9\n", "127.0.0.1:" + QString::number(nPage));
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    StartPrometheus(nPage);

    const QByteArray printed = "vantrel_jobs_printed_total{console=\"press-9\",job=\"vantrel\"}";
    ASSERT_TRUE(WaitValue(printed, [](double d) { return d == 0; })) << run.Log().data();
    run.MakeJob("a.prn", 400);
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitValue(printed, [](double d) { return d == 1; })) << run.Log().data();
    EXPECT_TRUE(WaitValue("vantrel_lines_printed_total", [](double d) { return d == 400; }));

    // The run log's counters as Prometheus last saw them, and the process they came from.
    const QByteArray seeded[] = {printed, "vantrel_copies_printed_total", "vantrel_lines_printed_total",
                                 "vantrel_printed_area_square_meters_total",
                                 "sum(vantrel_ink_used_liters_total)"};
    std::map<QByteArray, double> before;
    for (const QByteArray& query : seeded) {
        ASSERT_TRUE(WaitValue(query, [](double) { return true; })) << query.data();
        before[query] = *Query(query);
    }
    const std::optional<double> started = Query("vantrel_start_time_seconds");
    ASSERT_TRUE(started);

    ASSERT_TRUE(run.Restart()) << run.Log().data();
    ASSERT_TRUE(WaitValue("vantrel_start_time_seconds", [&](double d) { return d != *started; }));
    for (const QByteArray& query : seeded) {
        const std::optional<double> after = Query(query);
        ASSERT_TRUE(after) << query.data();
        EXPECT_GE(*after, before[query]) << query.data();
    }
    EXPECT_EQ(Query(printed), 1);
    // Prometheus saw no counter reset of the run log's counters across the restart.
    EXPECT_EQ(Query("resets(vantrel_jobs_printed_total[5m])"), 0);
    EXPECT_EQ(Query("resets(vantrel_lines_printed_total[5m])"), 0);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
