// The fleet program as a shop uses it: three consoles on the simulated machine and vantrel-fleet
// beside them, the consoles found by DNS-SD (in a network namespace with its own Avahi daemon),
// from a list, or read from an MQTT broker. All three appear under their own names; a job
// printed on each is in the combined runs CSV; one stopped shows unreachable once it has been
// silent for UnreachableSeconds= (2 here) while the others never do, and comes back by itself
// when started again. The list run also takes the page's screenshots in headless chromium.
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>

#include "ConsoleRun.h"
#include "DnsSdBrowser.h"
#include "DnsSdNetwork.h"
#include "ZentrixState.h"

using namespace webtest;

namespace {

enum class EFind { List, DnsSd, Mqtt };

const char* FindName(EFind e) {
    return e == EFind::List ? "List" : e == EFind::DnsSd ? "DnsSd" : "Mqtt";
}

struct SPress {
    const char* pszName;
    const char* pszLocation;
};
constexpr SPress kPresses[] = {
    {"Press A", "Hall 1, bay 1"}, {"Press B", "Hall 1, bay 2"}, {"Press C", "Hall 2"}};

class FleetShopTest : public ::testing::TestWithParam<EFind> {
protected:
    void SetUp() override {
        m_fleet.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_fleet, &QProcess::readyRead, [this] {
            const QByteArray text = m_fleet.readAll();
            m_fleetLog += text;
            std::fwrite(text.data(), 1, std::size_t(text.size()), stderr);
        });
        if (GetParam() == EFind::DnsSd) {
            if (!CDnsSdBrowser::Available())
                GTEST_SKIP() << "this build has no DNS-SD (libavahi-client was not found)";
            if (const std::string strWhyNot = m_network.Make(); !strWhyNot.empty())
                GTEST_SKIP() << strWhyNot;
            m_network.StartAvahi();
            // The consoles, the fleet and this thread's requests all in the namespace's network.
            ASSERT_TRUE(m_network.JoinNetwork());
        }
        if (GetParam() == EFind::Mqtt)
            StartBroker();
    }
    void TearDown() override {
        if (m_fleet.state() != QProcess::NotRunning) {
            // It ends as a service stop asks, cleanly, its threads joined.
            m_fleet.terminate();
            EXPECT_TRUE(m_fleet.waitForFinished(20000));
            EXPECT_EQ(m_fleet.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(m_fleet.exitCode(), 0) << m_fleetLog.right(2000).data();
            if (m_fleet.state() != QProcess::NotRunning) {
                m_fleet.kill();
                m_fleet.waitForFinished(5000);
            }
        }
        m_consoles.clear();
        if (m_broker.state() != QProcess::NotRunning) {
            m_broker.terminate();
            m_broker.waitForFinished(10000);
        }
    }

    void StartBroker() {
        const QString strMosquitto = dnssdtest::Tool("mosquitto");
        if (strMosquitto.isEmpty())
            GTEST_SKIP() << "mosquitto is not installed (the broker, for tests only)";
        m_nBroker = testsupport::UnusedListenPort();
        const QString strConf = m_dir.filePath("mosquitto.conf");
        std::ofstream(strConf.toStdString())
            << "listener " << m_nBroker << " 127.0.0.1\nallow_anonymous true\n"
            << "persistence false\n";
        m_broker.setProcessChannelMode(QProcess::MergedChannels);
        m_broker.start(strMosquitto, {"-c", strConf});
        ASSERT_TRUE(m_broker.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return !testsupport::PortIsFree(m_nBroker); }, 20));
    }

    void StartConsoles() {
        std::vector<std::pair<QString, QString>> env;
        if (GetParam() == EFind::DnsSd)
            env.push_back({"DBUS_SYSTEM_BUS_ADDRESS", m_network.Bus()});
        for (const SPress& press : kPresses) {
            const int nPage = testsupport::UnusedListenPort();
            std::string strProfile =
                std::string("[Setup]\nName=") + press.pszName + "\nLocation=" + press.pszLocation + "\n";
            if (GetParam() == EFind::Mqtt)
                strProfile += "[MQTT]\nBroker=127.0.0.1:" + std::to_string(m_nBroker) + "\n";
            // Announced, a page listens on every address (of the namespace: its loopback only).
            const QString strHttp =
                GetParam() == EFind::DnsSd ? QString::number(nPage) : QString("127.0.0.1:%1").arg(nPage);
            m_consoles.push_back(
                std::make_unique<CConsoleRun>("fl", strProfile, strHttp, 50, QStringList{}, env));
            m_pages.push_back(nPage);
        }
        for (std::size_t i = 0; i < m_consoles.size(); ++i) {
            ASSERT_TRUE(m_consoles[i]->WaitJobPort());
            ASSERT_TRUE(m_consoles[i]->WaitPage(m_pages[i]));
        }
    }

    void StartFleet() {
        m_nFleet = testsupport::UnusedListenPort();
        // Its own ini, never the user's.
        std::ofstream(m_dir.filePath("fleet.ini").toStdString()) << "[Fleet]\n";
        QStringList args{"--config", m_dir.filePath("fleet.ini"), "--unreachable-seconds", "2"};
        args << "--http" << QString("127.0.0.1:%1").arg(m_nFleet);
        if (GetParam() != EFind::DnsSd) {
            args << "--no-browse";
            // The broker gives the status; the pages are still where previews and runs are read.
            for (int nPage : m_pages)
                args << "--console" << QString("http://127.0.0.1:%1").arg(nPage);
        }
        if (GetParam() == EFind::Mqtt)
            args << "--mqtt" << QString("127.0.0.1:%1").arg(m_nBroker);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (GetParam() == EFind::DnsSd)
            env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_network.Bus());
        m_fleet.setProcessEnvironment(env);
        m_fleet.start(Bin("vantrel-fleet"), args);
        ASSERT_TRUE(m_fleet.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return HttpGet(m_nFleet, "/api/v1/fleet").nStatus == 200; }, 30))
            << m_fleetLog.data();
    }

    QJsonObject Fleet() { return HttpGet(m_nFleet, "/api/v1/fleet").Json(); }
    std::map<QString, QJsonObject> Cards() {
        std::map<QString, QJsonObject> cards;
        for (const QJsonValue& card : Fleet()["consoles"].toArray())
            cards[card["name"].toString()] = card.toObject();
        return cards;
    }
    bool AllThree(const std::function<bool(const QJsonObject&)>& fnHolds) {
        const auto cards = Cards();
        if (cards.size() != 3)
            return false;
        for (const SPress& press : kPresses) {
            const auto it = cards.find(press.pszName);
            if (it == cards.end() || !fnHolds(it->second))
                return false;
        }
        return true;
    }
    // A job of nLines in a console's home, sent to it as a RIP does.
    void SendJob(std::size_t nConsole, const std::string& strName, int nLines) {
        m_consoles[nConsole]->MakeJob(strName, nLines);
        m_consoles[nConsole]->Send((m_consoles[nConsole]->Home() / strName).string());
    }
    // The combined runs of today, as records of fields.
    std::vector<QStringList> TodaysRuns() {
        const QString strToday = QDate::currentDate().toString("yyyy-MM-dd");
        const SHttpAnswer csv = HttpGet(m_nFleet, "/api/v1/fleet/runs.csv?from=" + strToday.toUtf8() +
                                                      "&to=" + strToday.toUtf8());
        std::vector<QStringList> records;
        for (const QByteArray& line : csv.body.split('\n'))
            if (!line.trimmed().isEmpty())
                records.push_back(QString::fromUtf8(line.trimmed()).split(','));
        return records;
    }
    void Screenshots();

    dnssdtest::CDnsSdNetwork m_network;
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<CConsoleRun>> m_consoles;
    std::vector<int> m_pages;
    QProcess m_fleet, m_broker;
    QByteArray m_fleetLog;
    int m_nFleet = 0, m_nBroker = 0;
};

QByteArray RunBrowser(const QString& strChromium, const QStringList& args) {
    QProcess browser;
    browser.start(strChromium, args);
    if (!browser.waitForFinished(120000)) {
        browser.kill();
        browser.waitForFinished();
    }
    return browser.readAllStandardOutput();
}

// The page at a phone's and a 1080p screen's size in both languages, kept in the build folder
// (and in VANTREL_SCREENSHOT_DIR when set) to be looked at.
void FleetShopTest::Screenshots() {
    const QString strChromium = QStandardPaths::findExecutable("chromium");
    if (strChromium.isEmpty()) {
        std::fprintf(stderr, "no screenshots: chromium is not installed\n");
        return;
    }
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    const auto args = [&](const QString& strSize, const QString& strLanguage) {
        return QStringList{"--headless=new",
                           "--accept-lang=" + strLanguage,
                           "--lang=" + strLanguage,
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
    };
    const QString strUrl = QString("http://127.0.0.1:%1/").arg(m_nFleet);
    // The document after the script ran: the cards and their states are in it.
    const QString strDom =
        QString::fromUtf8(RunBrowser(strChromium, args("1920,1080", "zh-CN") << "--dump-dom" << strUrl));
    for (const SPress& press : kPresses)
        EXPECT_TRUE(strDom.contains(press.pszName)) << press.pszName;
    for (const char* pszText : {"无法连接", "打印中", "在机器面板上暂停", "车间合计"})
        EXPECT_TRUE(strDom.contains(QString::fromUtf8(pszText))) << pszText;

    QStringList dirs{QString(VANTREL_BIN_DIR) + "/../fleet-shots"};
    if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty())
        dirs << QString::fromLocal8Bit(dir);
    for (const QString& strDir : dirs) {
        QDir().mkpath(strDir);
        for (const char* pszLanguage : {"zh", "en"})
            for (const QString& strSize : {QString("390,844"), QString("1920,1080")}) {
                const QString strFile =
                    strDir + "/fleet-" + pszLanguage + "-" + QString(strSize).replace(',', 'x') + ".png";
                QFile::remove(strFile);
                RunBrowser(strChromium, args(strSize, pszLanguage == std::string("zh") ? "zh-CN" : "en-US")
                                            << "--screenshot=" + strFile << strUrl);
                const QImage shot(strFile);
                ASSERT_FALSE(shot.isNull()) << strFile.toStdString();
                EXPECT_EQ(QString("%1,%2").arg(shot.width()).arg(shot.height()), strSize);
                std::fprintf(stderr, "screenshot: %s\n", qPrintable(QDir::cleanPath(strFile)));
            }
    }
}

} // namespace

TEST_P(FleetShopTest, ThreeConsolesByNameOneStoppedIsUnreachableThenBackAndTheirRunsInOneCsv) {
    ASSERT_NO_FATAL_FAILURE(StartConsoles());
    ASSERT_NO_FATAL_FAILURE(StartFleet());
    const char* pszReadBy = GetParam() == EFind::Mqtt ? "mqtt" : "http";
    ASSERT_TRUE(WaitFor(
        [&] {
            return AllThree([&](const QJsonObject& c) {
                return c["state"] == "ready" && c["reachable"] == true && c["read_by"] == pszReadBy;
            });
        },
        60))
        << QJsonDocument(Fleet()).toJson().data() << m_fleetLog.data();
    for (const SPress& press : kPresses) {
        const QJsonObject card = Cards()[press.pszName];
        EXPECT_EQ(card["location"].toString(), press.pszLocation);
        EXPECT_EQ(card["source"].toString(), GetParam() == EFind::DnsSd ? "dns-sd" : "list");
    }

    // A job printed on each: every one in the combined CSV under its console's name.
    for (std::size_t i = 0; i < 3; ++i)
        SendJob(i, "short-" + std::to_string(i) + ".prn", 200);
    std::vector<QStringList> runs;
    ASSERT_TRUE(WaitFor(
        [&] {
            runs = TodaysRuns();
            return runs.size() == 4;
        },
        60));
    EXPECT_EQ(runs[0].mid(0, 4), (QStringList{"console", "start", "end", "job"}));
    // A network job goes by its spool folder's name.
    std::map<QString, int> runsOf;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        ++runsOf[runs[r][0]];
        EXPECT_EQ(runs[r][6], "printed") << runs[r].join(',').toStdString();
    }
    EXPECT_EQ(runsOf, (std::map<QString, int>{{"Press A", 1}, {"Press B", 1}, {"Press C", 1}}));
    ASSERT_TRUE(
        WaitFor([&] { return Fleet()["totals"].toObject()["today"].toObject()["jobs"].toInt() == 3; }));

    // A prints a long job, seen with its progress and preview through the fleet; C's is paused
    // at the machine's panel.
    SendJob(0, "long-a.prn", 3000);
    SendJob(2, "long-c.prn", 3000);
    ASSERT_TRUE(WaitFor([&] {
        auto cards = Cards();
        return cards["Press A"]["state"] == "printing" && cards["Press C"]["state"] == "printing" &&
               cards["Press A"]["job"].toObject()["progress"].toDouble() > 0;
    }));
    const QJsonObject job = Cards()["Press A"]["job"].toObject();
    EXPECT_FALSE(job["name"].toString().isEmpty());
    SHttpAnswer png;
    EXPECT_TRUE(WaitFor([&] {
        png = HttpGet(m_nFleet, job["preview"].toString().toUtf8() + "?max=120");
        return png.nStatus == 200 && png.Header("content-type") == "image/png" &&
               png.body.startsWith("\x89PNG");
    })) << png.nStatus
        << " " << png.body.left(200).data();
    m_consoles[2]->PressKey(zentrix::kKeyPauseResume);
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject c = Cards()["Press C"];
        return c["state"] == "paused" && c["paused_by"] == "panel";
    }));

    // B stops: unreachable once silent for 2 s, and only then; A and C answer all the while.
    const QString strIdB = Cards()["Press B"]["id"].toString();
    QElapsedTimer sinceStop;
    sinceStop.start();
    ASSERT_TRUE(m_consoles[1]->Stop());
    bool bSeenUnreachable = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto cards = Cards();
            EXPECT_TRUE(cards.at("Press A")["reachable"].toBool());
            EXPECT_TRUE(cards.at("Press C")["reachable"].toBool());
            const QJsonObject b = cards.at("Press B");
            if (b["state"] != "unreachable")
                return false;
            bSeenUnreachable = true;
            EXPECT_GE(b["silent_s"].toInt(), 2);
            EXPECT_FALSE(b["reachable"].toBool());
            EXPECT_TRUE(b["stale"].toBool()); // with what it said last
            EXPECT_EQ(b["location"].toString(), "Hall 1, bay 2");
            return true;
        },
        60))
        << QJsonDocument(Fleet()).toJson().data();
    // Silent from its last answer at the earliest, which came at most a moment before the stop.
    EXPECT_GE(sinceStop.elapsed(), 1500);
    EXPECT_TRUE(bSeenUnreachable);
    EXPECT_EQ(Fleet()["totals"].toObject()["reachable"].toInt(), 2);
    EXPECT_TRUE(WaitFor([&] { return m_fleetLog.contains("\"Press B\" at "); }, 10)) << m_fleetLog.data();
    if (GetParam() == EFind::List) {
        ASSERT_NO_FATAL_FAILURE(Screenshots());
    }

    // Started again, it comes back on the same card by itself.
    ASSERT_TRUE(m_consoles[1]->Start());
    ASSERT_TRUE(m_consoles[1]->WaitPage(m_pages[1]));
    ASSERT_TRUE(WaitFor(
        [&] {
            const QJsonObject b = Cards()["Press B"];
            return b["reachable"] == true && b["state"] == "ready" && b["read_by"] == pszReadBy;
        },
        60))
        << QJsonDocument(Fleet()).toJson().data();
    EXPECT_EQ(Cards()["Press B"]["id"].toString(), strIdB);
    EXPECT_EQ(Cards().size(), 3u);
    EXPECT_TRUE(WaitFor(
        [&] {
            return m_fleetLog.contains(
                QString("\"Press B\" at http://127.0.0.1:%1 answers again").arg(m_pages[1]).toUtf8());
        },
        10))
        << m_fleetLog.data();
}

INSTANTIATE_TEST_SUITE_P(Found, FleetShopTest, ::testing::Values(EFind::List, EFind::DnsSd, EFind::Mqtt),
                         [](const ::testing::TestParamInfo<EFind>& info) {
                             return std::string(FindName(info.param));
                         });

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
