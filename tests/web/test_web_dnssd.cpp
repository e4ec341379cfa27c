// DNS-SD on a network of the test's own: a network namespace with only the loopback interface
// (multicast on) and its own /run, so no announcement leaves it and neither the system's bus
// nor its Avahi daemon is seen or touched. A D-Bus and an Avahi daemon run in it; avahi-browse
// in it says what is announced. Needs root for the namespace; skipped with the reason without.
#include <QDateTime>
#include <QSysInfo>
#include <csignal>
#include <set>

#include "ConsoleRun.h"
#include "DnsSd.h"
#include "DnsSdNetwork.h"
#include "Log.h"

using namespace webtest;
using dnssdtest::SBrowsed;

namespace {

class DnsSdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!CDnsSdAnnouncer::Available())
            GTEST_SKIP() << "this build has no DNS-SD (libavahi-client was not found)";
        if (const std::string strWhyNot = m_network.Make(); !strWhyNot.empty())
            GTEST_SKIP() << strWhyNot;
        m_dir = m_network.Dir();
        m_strBus = m_network.Bus();
        m_enter = m_network.Enter();
    }

    void StartAvahi() { m_network.StartAvahi(); }
    std::set<SBrowsed> Browse() { return m_network.Browse(); }
    // Waits until exactly these services go by this name.
    bool WaitAnnounced(const std::string& strName, const std::set<std::pair<std::string, int>>& services) {
        std::set<std::pair<std::string, int>> seen;
        const bool bOk = WaitFor(
            [&] {
                seen.clear();
                for (const SBrowsed& b : Browse())
                    if (b.strName == strName)
                        seen.insert({b.strType, b.nPort});
                return seen == services;
            },
            40);
        if (!bOk)
            for (const auto& [strType, nPort] : seen)
                ADD_FAILURE() << "still announced as \"" << strName << "\": " << strType << " port " << nPort;
        return bOk;
    }

    dnssdtest::CDnsSdNetwork m_network;
    fs::path m_dir;
    QString m_strBus;
    QStringList m_enter;
};

} // namespace

TEST_F(DnsSdTest, TheConsoleAnnouncesItsJobPortAndPageUnderItsNameUntilItEnds) {
    StartAvahi();
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("dns", "", QString::number(nPage), 2000, m_enter,
                    {{"DBUS_SYSTEM_BUS_ADDRESS", m_strBus}});
    ASSERT_TRUE(run.WaitJobPort());
    const std::string strName = QSysInfo::machineHostName().toStdString();
    EXPECT_TRUE(WaitAnnounced(strName, {{"_pdl-datastream._tcp", run.JobPort()}, {"_http._tcp", nPage}}));

    run.Process().terminate();
    ASSERT_TRUE(run.Process().waitForFinished(30000));
    EXPECT_TRUE(WaitAnnounced(strName, {}));
    EXPECT_TRUE(run.Log().contains("dns-sd: withdrew")) << run.Log().data();
}

// Two consoles on one network, each named in its profile, go by their own names, with their
// locations and pages in the records a browser or a RIP shows.
TEST_F(DnsSdTest, TwoConsolesOnOneNetworkAreAnnouncedUnderTheirOwnNames) {
    StartAvahi();
    const std::vector<std::pair<QString, QString>> env{{"DBUS_SYSTEM_BUS_ADDRESS", m_strBus}};
    const int nPageA = testsupport::UnusedListenPort(), nPageB = testsupport::UnusedListenPort();
    CConsoleRun a("dnsa", "[Setup]\nName=Press A\nLocation=Hall 1, bay 3\n", QString::number(nPageA), 2000,
                  m_enter, env);
    CConsoleRun b("dnsb", "[Setup]\nName=Press B\n", QString::number(nPageB), 2000, m_enter, env);
    ASSERT_TRUE(a.WaitJobPort());
    ASSERT_TRUE(b.WaitJobPort());
    EXPECT_TRUE(WaitAnnounced("Press A", {{"_pdl-datastream._tcp", a.JobPort()}, {"_http._tcp", nPageA}}));
    EXPECT_TRUE(WaitAnnounced("Press B", {{"_pdl-datastream._tcp", b.JobPort()}, {"_http._tcp", nPageB}}));
    const auto txt = [&](const std::string& strName, const std::string& strType) {
        for (const SBrowsed& browsed : Browse())
            if (browsed.strName == strName && browsed.strType == strType)
                return browsed.strTxt;
        return std::string();
    };
    const std::string strHost = QSysInfo::machineHostName().toStdString();
    const std::string strJobsA = txt("Press A", "_pdl-datastream._tcp");
    EXPECT_NE(strJobsA.find("\"note=Hall 1, bay 3\""), std::string::npos) << strJobsA;
    EXPECT_NE(strJobsA.find("\"product=(Vantrel print console)\""), std::string::npos) << strJobsA;
    EXPECT_NE(strJobsA.find("\"adminurl=http://" + strHost + ".local:" + std::to_string(nPageA) + "/\""),
              std::string::npos)
        << strJobsA;
    EXPECT_NE(txt("Press A", "_http._tcp").find("\"note=Hall 1, bay 3\""), std::string::npos);
    // Without a location there is no note.
    const std::string strJobsB = txt("Press B", "_pdl-datastream._tcp");
    EXPECT_EQ(strJobsB.find("note="), std::string::npos) << strJobsB;
    EXPECT_NE(strJobsB.find("adminurl=http://" + strHost + ".local:" + std::to_string(nPageB) + "/"),
              std::string::npos)
        << strJobsB;
}

// The announcer itself in this process, through the namespace's daemon: it waits for a daemon
// that is not there yet, takes another name where its own is taken, follows a moved port and
// comes back after the daemon restarted.
TEST_F(DnsSdTest, WaitsForTheDaemonTakesAFreeNameFollowsAMovedPortAndOutlivesARestart) {
    const fs::path log = m_dir / "log.txt";
    ASSERT_TRUE(SetLogFile(log.string()));
    const SDnsSdService page{"_http._tcp", 9181, -1, 0, {"path=/"}};
    {
        CDnsSdAnnouncer announcer("press-x");
        announcer.Announce({{"_pdl-datastream._tcp", 9101, -1, 0, {"txtvers=1"}}, page});
        StartAvahi();
        EXPECT_TRUE(WaitAnnounced("press-x", {{"_pdl-datastream._tcp", 9101}, {"_http._tcp", 9181}}));

        CDnsSdAnnouncer other("press-x"); // a second console on the same network
        other.Announce({{"_pdl-datastream._tcp", 9999, -1, 0, {}}});
        EXPECT_TRUE(WaitAnnounced("press-x #2", {{"_pdl-datastream._tcp", 9999}}));

        announcer.Announce({{"_pdl-datastream._tcp", 9102, -1, 0, {"txtvers=1"}}, page});
        EXPECT_TRUE(WaitAnnounced("press-x", {{"_pdl-datastream._tcp", 9102}, {"_http._tcp", 9181}}));

        // The daemon restarted (an upgrade, say): the services come back by themselves.
        m_network.StopAvahi();
        StartAvahi();
        EXPECT_TRUE(WaitAnnounced("press-x", {{"_pdl-datastream._tcp", 9102}, {"_http._tcp", 9181}}));
    }
    EXPECT_TRUE(WaitAnnounced("press-x", {}));
    EXPECT_TRUE(WaitAnnounced("press-x #2", {}));
    (void)SetLogFile("");
    std::ifstream in(log);
    const std::string strLog(std::istreambuf_iterator<char>(in), {});
    const auto said = [&](const char* psz) {
        std::size_t nSaid = 0;
        for (std::size_t n = 0; (n = strLog.find(psz, n)) != std::string::npos; ++n)
            ++nSaid;
        return nSaid;
    };
    EXPECT_EQ(said("no Avahi daemon is running"), 1u) << strLog; // before the first daemon
    EXPECT_EQ(said("the Avahi daemon went away"), 2u) << strLog; // once by each announcer
    EXPECT_EQ(said("ERROR"), 0u) << strLog;
}

// Without any bus the console says so once and takes jobs as ever. Needs no rights: the bus it
// is pointed at does not exist.
TEST(DnsSd, WithoutADaemonTheConsoleSaysSoOnceAndGoesOn) {
    CConsoleRun run("nodns", "", "off", 2000, {},
                    {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-bus"}});
    ASSERT_TRUE(run.WaitJobPort());
    run.MakeJob("a.prn", 100);
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("queue: queued job"); }));
    if (CDnsSdAnnouncer::Available()) {
        EXPECT_EQ(run.Log().count("dns-sd: no Avahi daemon"), 1) << run.Log().data();
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
