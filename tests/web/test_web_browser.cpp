// The status page in a real browser (headless chromium) while a job prints on a running
// console: the page's script fills in the printing job, and screenshots at phone and 1080p
// sizes are kept in the build folder to be looked at.
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ConsoleRun.h"

using namespace webtest;

namespace {

// chromium as the office would run it, with no profile, sandbox or traffic of its own.
QStringList BrowserArgs(const QTemporaryDir& profile, const QString& strSize) {
    return {"--headless=new",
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
    run.MakeJob("a.prn", 60000); // a minute at 1000 lines per second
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
