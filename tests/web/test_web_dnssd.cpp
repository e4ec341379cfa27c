// DNS-SD on a network of the test's own: a network namespace with only the loopback interface
// (multicast on) and its own /run, so no announcement leaves it and neither the system's bus
// nor its Avahi daemon is seen or touched. A D-Bus and an Avahi daemon run in it; avahi-browse
// in it says what is announced. Needs root for the namespace; skipped with the reason without.
#include <QDateTime>
#include <QStandardPaths>
#include <QSysInfo>
#include <csignal>
#include <set>

#include "ConsoleRun.h"
#include "DnsSd.h"
#include "Log.h"

using namespace webtest;

namespace {

QString Tool(const char* pszName) {
    return QStandardPaths::findExecutable(pszName, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

struct SBrowsed {
    std::string strName, strType;
    int nPort = 0;
    std::string strTxt; // as avahi-browse writes it: "key=value" "key=value"
    bool operator<(const SBrowsed& o) const {
        return std::tie(strName, strType, nPort) < std::tie(o.strName, o.strType, o.nPort);
    }
};

// avahi-browse -p writes a name's dots, spaces and other bytes as \DDD.
std::string Unescape(const QByteArray& field) {
    std::string str;
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::isdigit(uchar(field[i + 1]))) {
            str += char(field.mid(i + 1, 3).toInt());
            i += 3;
        } else {
            str += field[i];
        }
    }
    return str;
}

// A program and everything it wrote so far.
struct SChild {
    SChild() {
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
    }
    bool Running() const { return process.state() == QProcess::Running; }
    QProcess process;
    QByteArray output;
};

class DnsSdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root for a network namespace of its own (unshare -n)";
        for (const char* psz : {"unshare", "nsenter", "ip", "dbus-daemon", "avahi-daemon", "avahi-browse"})
            if (Tool(psz).isEmpty())
                GTEST_SKIP() << psz << " is not installed (scripts/packages.txt lists it)";
        if (!CDnsSdAnnouncer::Available())
            GTEST_SKIP() << "this build has no DNS-SD (libavahi-client was not found)";
        // One folder per process: libdbus reads the bus address once per process.
        m_dir = fs::temp_directory_path() / ("vdns-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_strBus = "unix:path=" + QString::fromStdString((m_dir / "bus").string());
        // Set before anything here speaks D-Bus: the announcers of this process reach our bus only.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_strBus.toUtf8());

        // The namespace lives as long as this process sleeps in it; the others enter it.
        m_holder.process.start(
            Tool("unshare"),
            {"--net", "--mount", "--propagation", "private", "--", "sh", "-c",
             "set -e; mount -t tmpfs tmpfs /run;"
             " if [ -d /etc/avahi/services ]; then mount -t tmpfs tmpfs /etc/avahi/services; fi;"
             " ip link set lo up multicast on; echo ready; exec sleep 3600"});
        m_holder.process.waitForStarted(10000);
        WaitFor([&] { return !m_holder.Running() || m_holder.output.contains("ready"); }, 20);
        if (!m_holder.Running() || !m_holder.output.contains("ready"))
            GTEST_SKIP() << "cannot make a network namespace here: " << m_holder.output.data();
        m_enter = {Tool("nsenter"), "-t", QString::number(m_holder.process.processId()), "-n", "-m", "--"};

        // Nothing but loopback, or the test stops before a daemon starts.
        QProcess links;
        links.start(m_enter[0], m_enter.mid(1) + QStringList{"cat", "/proc/net/dev"});
        ASSERT_TRUE(links.waitForFinished(10000));
        std::set<std::string> interfaces;
        for (const QByteArray& line : links.readAllStandardOutput().split('\n'))
            if (line.contains(':'))
                interfaces.insert(line.left(line.indexOf(':')).trimmed().toStdString());
        ASSERT_EQ(interfaces, std::set<std::string>{"lo"});

        std::ofstream(m_dir / "bus.conf")
            << "<busconfig><type>system</type><listen>" << m_strBus.toStdString()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        StartInside(m_bus,
                    {"dbus-daemon", "--config-file=" + QString::fromStdString((m_dir / "bus.conf").string()),
                     "--nofork", "--nopidfile", "--print-address"});
        ASSERT_TRUE(WaitFor([&] { return m_bus.output.contains("unix:"); }, 20)) << m_bus.output.data();
        std::ofstream(m_dir / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                               "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    }
    void TearDown() override {
        for (QProcess* p : {&m_avahi.process, &m_bus.process, &m_holder.process}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(10000))
                p->kill();
            p->waitForFinished(5000);
        }
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    void StartInside(SChild& child, const QStringList& command) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_strBus);
        child.process.setProcessEnvironment(env);
        child.process.start(m_enter[0], m_enter.mid(1) + command);
    }
    void StartAvahi() {
        m_avahi.output.clear();
        StartInside(m_avahi, {"avahi-daemon", "-f", QString::fromStdString((m_dir / "avahi.conf").string()),
                              "--no-drop-root", "--no-chroot", "--no-rlimits", "--no-proc-title"});
        ASSERT_TRUE(WaitFor([&] { return m_avahi.output.contains("Server startup complete"); }, 30))
            << m_avahi.output.data();
    }
    // What the namespace's daemon knows, resolved.
    std::set<SBrowsed> Browse() {
        SChild browse;
        browse.process.setProcessChannelMode(QProcess::SeparateChannels);
        StartInside(browse,
                    {"avahi-browse", "--all", "--parsable", "--resolve", "--terminate", "--no-db-lookup"});
        browse.process.waitForFinished(20000);
        std::set<SBrowsed> found;
        for (const QByteArray& line : (browse.output + browse.process.readAllStandardOutput()).split('\n')) {
            const QList<QByteArray> f = line.split(';');
            if (f.size() >= 9 && f[0] == "=")
                found.insert(
                    {Unescape(f[3]), f[4].toStdString(), f[8].toInt(), f.size() > 9 ? Unescape(f[9]) : ""});
        }
        return found;
    }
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

    fs::path m_dir;
    QString m_strBus;
    QStringList m_enter;
    SChild m_holder, m_bus, m_avahi;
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
        m_avahi.process.terminate();
        ASSERT_TRUE(m_avahi.process.waitForFinished(10000));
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
