// The status page in a real browser (headless chromium) while a job prints on a running
// console: the page's script fills in the printing job, and screenshots at phone and 1080p
// sizes are kept in the build folder to be looked at.
#include <QDate>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>

#include "ConsoleRun.h"

using namespace webtest;

namespace {

// chromium as the office would run it, with no profile, sandbox or traffic of its own, asking
// for pages in the office's languages (the page follows them where the console has them).
QStringList BrowserArgs(const QTemporaryDir& profile, const QString& strSize,
                        const QString& strLanguages = "zh-CN,zh") {
    return {"--headless=new",
            "--accept-lang=" + strLanguages,
            "--lang=" + strLanguages.section(',', 0, 0),
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            "--disable-extensions",
            "--disable-background-networking",
            "--disable-component-update",
            "--hide-scrollbars",
            "--user-data-dir=" + profile.path(),
            "--window-size=" + strSize,
            "--virtual-time-budget=6000"};
}

QByteArray RunBrowser(const QString& strChromium, const QStringList& args) {
    QProcess browser;
    browser.start(strChromium, args);
    if (!browser.waitForFinished(120000)) {
        browser.kill();
        browser.waitForFinished();
    }
    return browser.readAllStandardOutput();
}

} // namespace

TEST(WebBrowser, PageShowsThePrintingJob) {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("b", "", QString("127.0.0.1:%1").arg(nPage), 1000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    run.MakeJob("a.prn", 6000); // a minute at 1000 lines per second
    run.Send((run.Home() / "a.prn").string());
    QString strName;
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject job = HttpGet(nPage, "/api/v1/status").Json()["printing"].toObject();
        strName = job["name"].toString();
        return job["state"].toString() == "printing";
    }));

    const QString strUrl = QString("http://127.0.0.1:%1/").arg(nPage);
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    // The document after the script ran: the job and its state are in it, not only in the API.
    const QByteArray dom =
        RunBrowser(strChromium, BrowserArgs(profile, "1920,1080") << "--dump-dom" << strUrl);
    EXPECT_TRUE(dom.contains(strName.toUtf8())) << dom.left(2000).toStdString();
    EXPECT_TRUE(dom.contains(QString::fromUtf8("打印中").toUtf8()));
    EXPECT_TRUE(dom.contains(QString::fromUtf8("今日").toUtf8()));

    const QString strShots = QString(VANTREL_BIN_DIR) + "/../web-shots";
    QDir().mkpath(strShots);
    for (const QString& strSize : {QString("390,844"), QString("1920,1080")}) {
        const QString strFile = strShots + "/page-" + QString(strSize).replace(',', 'x') + ".png";
        QFile::remove(strFile);
        RunBrowser(strChromium, BrowserArgs(profile, strSize) << "--screenshot=" + strFile << strUrl);
        const QImage shot(strFile);
        ASSERT_FALSE(shot.isNull()) << strFile.toStdString();
        EXPECT_EQ(QString("%1,%2").arg(shot.width()).arg(shot.height()), strSize);
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(QDir::cleanPath(strFile)));
    }
}

// The page in the console's language or the one asked for, from its lang attribute to the
// results of the runs, the free space in GB, the time of the last answer, and names that wrap
// only between their parts.
TEST(WebBrowser, PageSpeaksItsLanguageWithRunResultsAndFreeSpace) {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const QRegularExpression chinese(R"([\x{3000}-\x{9FFF}\x{FF00}-\x{FFEF}])");
    const struct {
        const char* pszProfile;
        const char* pszPath;
        const char* pszTag;
        std::vector<const char*> texts;
        const char* pszBrowser = "zh-CN,zh"; // the browser's languages
    } cases[] = {
        {"", "/", "zh-CN", {"已停止", "机器中断打印", "更新于 ", "剩余缓冲区空间为 ", " GB"}},
        {"",
         "/?lang=en",
         "en",
         {"Stopped", "Broken off by the machine", "Updated ", "Free spool space: ", " GB"}},
        {"",
         "/",
         "en",
         {"Stopped", "Broken off by the machine", "Updated ", "Free spool space: ", " GB"},
         "en-US,en"},
        // A browser language the console does not have: the console's own.
        {"[Setup]\nLanguage=en\n",
         "/",
         "en",
         {"Stopped", "Broken off by the machine", "Updated ", "Free spool space: "},
         "de-DE,de"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszProfile) + c.pszPath);
        const int nPage = testsupport::UnusedListenPort();
        CConsoleRun run("l", c.pszProfile, QString("127.0.0.1:%1").arg(nPage));
        ASSERT_TRUE(run.WaitJobPort());
        ASSERT_TRUE(run.WaitPage(nPage));
        const QString strToday = QDate::currentDate().toString("yyyy-MM-dd");
        std::ofstream(run.Home() / "PrintRuns.tsv")
            << "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_"
               "m2\tpasses\n"
            << strToday.toStdString() << " 08:00:00\t" << strToday.toStdString()
            << " 08:01:00\ta_very-long.name.prn\t/j/a_very-long.name.prn\t1\t0\tstopped\t100\t100\t0.01\t4\n"
            << strToday.toStdString() << " 09:00:00\t" << strToday.toStdString()
            << " 09:05:00\tb.prn\t/j/b.prn\t2\t1\tmachine-broke-off\t100\t100\t0.01\t4\n";

        QTemporaryDir profile;
        ASSERT_TRUE(profile.isValid());
        const QString strDom = QString::fromUtf8(RunBrowser(
            strChromium, BrowserArgs(profile, "1024,768", c.pszBrowser)
                             << "--dump-dom" << QString("http://127.0.0.1:%1%2").arg(nPage).arg(c.pszPath)));
        EXPECT_TRUE(strDom.contains(QString(R"(<html lang="%1")").arg(c.pszTag)))
            << strDom.left(200).toStdString();
        for (const char* pszText : c.texts)
            EXPECT_TRUE(strDom.contains(QString::fromUtf8(pszText))) << pszText;
        EXPECT_TRUE(strDom.contains("a_<wbr>very-<wbr>long.<wbr>name.<wbr>prn<wbr>"))
            << "breaks between parts";
        // The English console's page holds no Chinese at all; a page asked for in English from a
        // Chinese console still shows the machine's state as the console's status bar says it.
        if (*c.pszProfile) {
            const QRegularExpressionMatch found = chinese.match(strDom);
            EXPECT_FALSE(found.hasMatch())
                << strDom.mid(std::max<qsizetype>(0, found.capturedStart() - 80), 160).toStdString();
        }
    }
}

// The report page in a real browser over a fortnight of runs: the table and the plots are filled
// in, the plots load as pictures the console drew, and screenshots at phone and 1080p sizes are
// kept in the build folder to be looked at.
TEST(WebBrowser, ReportPageShowsTheTableAndThePlots) {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("r", "[Ink Estimate]\nPricePerLitre=80\nPricePerLitre_W=120\nCurrency=EUR\n",
                    QString("127.0.0.1:%1").arg(nPage));
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    const QDate today = QDate::currentDate();
    {
        std::ofstream log(run.Home() / "PrintRuns.tsv");
        log << "start\tend\tjob\tpath\tcopies_asked\tcopies_done\tresult\twidth_mm\theight_mm\tarea_"
               "m2\tpasses\t"
               "lines_printed\tarea_printed_m2\tink_printed_ml\tink_printed_ml_by_ink\n";
        const char* const results[] = {"printed", "printed",           "printed", "stopped",
                                       "printed", "machine-broke-off", "printed", "interrupted"};
        for (int nDay = 13, nRun = 0; nDay >= 0; --nDay) {
            const std::string strDay = today.addDays(-nDay).toString(Qt::ISODate).toStdString();
            for (int n = 0; n < (nDay * 5 + 3) % 4 + (nDay % 6 == 0 ? 0 : 1); ++n, ++nRun) {
                const double dArea = 0.8 + (nRun * 37 % 23) / 10.0;
                const double dK = dArea * 6, dC = dArea * 4, dM = dArea * 3.5, dY = dArea * 2.5,
                             dW = nRun % 3 == 0 ? dArea * 8 : 0;
                char szLine[512];
                std::snprintf(
                    szLine, sizeof szLine,
                    "%s %02d:15:00\t%s %02d:55:00\tposter-%d.prn\t/j/poster-%d.prn\t2\t%d\t%s\t"
                    "1200.0\t800.0\t%.4f\t4\t9000\t%.4f\t%.3f\tK=%.3f C=%.3f M=%.3f Y=%.3f W=%.3f\n",
                    strDay.c_str(), 8 + n, strDay.c_str(), 8 + n, nRun, nRun, 2, results[nRun % 8], dArea,
                    dArea, dK + dC + dM + dY + dW, dK, dC, dM, dY, dW);
                log << szLine;
            }
        }
    }
    const QString strFrom = today.addDays(-13).toString(Qt::ISODate), strTo = today.toString(Qt::ISODate);
    const QString strUrl =
        QString("http://127.0.0.1:%1/report?from=%2&to=%3&by=day").arg(nPage).arg(strFrom, strTo);
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const QString strDom = QString::fromUtf8(
        RunBrowser(strChromium, BrowserArgs(profile, "1920,1080") << "--dump-dom" << strUrl));
    EXPECT_TRUE(strDom.contains(QString::fromUtf8("合计"))) << strDom.left(2000).toStdString();
    EXPECT_TRUE(strDom.contains(">" + strTo + "<")) << "a row per day";
    EXPECT_TRUE(strDom.contains("EUR ")) << "the cost at the profile's prices";
    EXPECT_TRUE(strDom.contains("report.svg?plot=ink&amp;from=" + strFrom)) << "plots for the range shown";
    EXPECT_TRUE(strDom.contains("report.csv?from=" + strFrom));

    const QString strShots = QString(VANTREL_BIN_DIR) + "/../web-shots";
    QDir().mkpath(strShots);
    for (const QString& strSize : {QString("390,844"), QString("1920,1080")}) {
        const QString strFile = strShots + "/report-" + QString(strSize).replace(',', 'x') + ".png";
        QFile::remove(strFile);
        RunBrowser(strChromium, BrowserArgs(profile, strSize) << "--screenshot=" + strFile << strUrl);
        const QImage shot(strFile);
        ASSERT_FALSE(shot.isNull()) << strFile.toStdString();
        EXPECT_EQ(QString("%1,%2").arg(shot.width()).arg(shot.height()), strSize);
        std::fprintf(stderr, "screenshot: %s\n", qPrintable(QDir::cleanPath(strFile)));
    }
}

// The page acting with an operator's key, driven in chromium by puppeteer-core (installed into
// the build folder by scripts/setup-node): read-only without the key; with it, hold clicked on
// a waiting job, a release and a hold from vantrel-ctl shown without a reload, pause clicked on
// the printing job, stop after this job, and a dropped job file uploaded. Every step is also
// checked at the console.
TEST(WebBrowser, PageActsWithAnOperatorKey) {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const QString strNode = QStandardPaths::findExecutable("node");
    const QString strPuppeteer = QString(VANTREL_BIN_DIR) + "/../node/node_modules/puppeteer-core";
    if (strNode.isEmpty() || !QDir(strPuppeteer).exists())
        GTEST_SKIP() << "puppeteer-core is not installed in the build folder (scripts/setup-node, with npm)";
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("k", "", QString("127.0.0.1:%1").arg(nPage), 50);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    bool bWriteRoutes = false;
    for (const QJsonValue& route : HttpGet(nPage, "/api/v1").Json()["routes"].toArray())
        bWriteRoutes = bWriteRoutes || route.toObject()["path"].toString() == "/api/v1/jobs/{id}/hold";
    if (!bWriteRoutes)
        GTEST_SKIP() << "this console has no write routes (POST /api/v1/jobs/{id}/hold) to click";
    QProcess addKey;
    addKey.start(Bin("vantrel"), {"--home", QString::fromStdString(run.Home().string()), "--add-key",
                                  "office-pc", "--role", "operator"});
    ASSERT_TRUE(addKey.waitForFinished(30000));
    const QString strKey = QString::fromUtf8(addKey.readAllStandardOutput()).trimmed().split('\n').last();
    ASSERT_FALSE(strKey.isEmpty());
    // One job printing for minutes, one waiting behind it.
    run.MakeJob("a.prn", 6000);
    run.MakeJob("b.prn", 200);
    run.MakeJob("up.prn", 100);
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return HttpGet(nPage, "/api/v1/status").Json()["printing"].isObject(); }));
    run.Send((run.Home() / "b.prn").string());
    ASSERT_TRUE(WaitFor([&] {
        const QJsonArray jobs = HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray();
        return jobs.size() == 2 && jobs[1].toObject()["state"].toString() == "waiting";
    }));

    const QString strShots = QString(VANTREL_BIN_DIR) + "/../web-shots";
    QDir().mkpath(strShots);
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PAGE_URL", QString("http://127.0.0.1:%1/").arg(nPage));
    env.insert("PAGE_KEY", strKey);
    env.insert("PAGE_CTL", Bin("vantrel-ctl"));
    env.insert("PAGE_JOB_FILE", QString::fromStdString((run.Home() / "up.prn").string()));
    env.insert("PAGE_SHOT", strShots + "/page-operator.png");
    env.insert("CHROMIUM", strChromium);
    env.insert("PUPPETEER", strPuppeteer);
    node.setProcessEnvironment(env);
    node.start(strNode, {QString(VANTREL_SOURCE_DIR) + "/tests/web/browser/page_acts.js"});
    ASSERT_TRUE(node.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return node.state() == QProcess::NotRunning; }, 240));
    const QString strSteps = QString::fromUtf8(node.readAllStandardOutput());
    std::fprintf(stderr, "%s%s", qPrintable(strSteps), node.readAllStandardError().constData());
    EXPECT_EQ(node.exitCode(), 0);
    for (const char* pszStep :
         {"read-only without a key", "the key typed once", "hold clicked",
          "a release and a hold from vantrel-ctl, without a reload", "pause clicked on the printing job",
          "stop after this job", "a job file uploaded", "the key kept after a reload"})
        EXPECT_TRUE(strSteps.contains(QString("ok ") + pszStep)) << pszStep;

    // What the page did is what the console did.
    const QJsonObject status = HttpGet(nPage, "/api/v1/status").Json();
    EXPECT_TRUE(status["queue"].toObject()["stop_after_current"].toBool());
    const QJsonArray jobs = HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray();
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].toObject()["state"].toString(), "paused");
    EXPECT_EQ(jobs[1].toObject()["state"].toString(), "held");
    EXPECT_EQ(jobs[2].toObject()["name"].toString(), "up.prn");
    EXPECT_TRUE(run.Log().contains("office-pc")) << "the key's name is in the log of what it did";
    EXPECT_FALSE(run.Log().contains(strKey.mid(3, 16).toUtf8())) << "the key itself never is";
}

// Without the events (none taken at this console) the page polls as before: a job sent after it
// loaded shows without a reload.
TEST(WebBrowser, PageFollowsByPollingWithoutTheEvents) {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    const QString strNode = QStandardPaths::findExecutable("node");
    const QString strPuppeteer = QString(VANTREL_BIN_DIR) + "/../node/node_modules/puppeteer-core";
    if (strNode.isEmpty() || !QDir(strPuppeteer).exists())
        GTEST_SKIP() << "puppeteer-core is not installed in the build folder (scripts/setup-node, with npm)";
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("p", "[Setup Web]\nEventClients=0\n", QString("127.0.0.1:%1").arg(nPage), 50);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    run.MakeJob("a.prn", 2000);
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PAGE_MODE", "poll");
    env.insert("PAGE_URL", QString("http://127.0.0.1:%1/").arg(nPage));
    env.insert("PAGE_SEND", Bin("vantrel-send"));
    env.insert("PAGE_JOB_PORT", QString::number(run.JobPort()));
    env.insert("PAGE_JOB_FILE", QString::fromStdString((run.Home() / "a.prn").string()));
    env.insert("CHROMIUM", strChromium);
    env.insert("PUPPETEER", strPuppeteer);
    node.setProcessEnvironment(env);
    node.start(strNode, {QString(VANTREL_SOURCE_DIR) + "/tests/web/browser/page_acts.js"});
    ASSERT_TRUE(node.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return node.state() == QProcess::NotRunning; }, 120));
    const QString strSteps = QString::fromUtf8(node.readAllStandardOutput());
    std::fprintf(stderr, "%s%s", qPrintable(strSteps), node.readAllStandardError().constData());
    EXPECT_EQ(node.exitCode(), 0);
    EXPECT_TRUE(strSteps.contains("ok a job shows by polling"));
    EXPECT_TRUE(run.Log().contains("events: refused 127.0.0.1")) << "it tried the events first";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
