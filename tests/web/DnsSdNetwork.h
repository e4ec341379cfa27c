#pragma once
// A network of the test's own for DNS-SD: a network namespace with only the loopback interface
// (multicast on) and its own /run, so no announcement leaves it and neither the system's bus nor
// its Avahi daemon is seen or touched. A D-Bus and an Avahi daemon run in it; avahi-browse in it
// says what is announced; programs are started in it through Enter(), and the test's own thread
// may join it to reach their ports. Needs root for the namespace: Make() says why not otherwise.
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConsoleRun.h"

namespace dnssdtest {

namespace fs = std::filesystem;

inline QString Tool(const char* pszName) {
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
inline std::string Unescape(const QByteArray& field) {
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

class CDnsSdNetwork {
public:
    ~CDnsSdNetwork() {
        LeaveNetwork();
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

    // The namespace with its bus; empty when made, else why it cannot be made here. Point this
    // process's libdbus at the bus before anything in it speaks D-Bus.
    std::string Make() {
        if (::geteuid() != 0)
            return "needs root for a network namespace of its own (unshare -n)";
        for (const char* psz : {"unshare", "nsenter", "ip", "dbus-daemon", "avahi-daemon", "avahi-browse"})
            if (Tool(psz).isEmpty())
                return std::string(psz) + " is not installed (scripts/packages.txt lists it)";
        // One folder per process: libdbus reads the bus address once per process.
        m_dir = fs::temp_directory_path() / ("vdns-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_strBus = "unix:path=" + QString::fromStdString((m_dir / "bus").string());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_strBus.toUtf8());

        // The namespace lives as long as this process sleeps in it; the others enter it.
        m_holder.process.start(
            Tool("unshare"),
            {"--net", "--mount", "--propagation", "private", "--", "sh", "-c",
             "set -e; mount -t tmpfs tmpfs /run;"
             " if [ -d /etc/avahi/services ]; then mount -t tmpfs tmpfs /etc/avahi/services; fi;"
             " ip link set lo up multicast on; echo ready; exec sleep 3600"});
        m_holder.process.waitForStarted(10000);
        webtest::WaitFor([&] { return !m_holder.Running() || m_holder.output.contains("ready"); }, 20);
        if (!m_holder.Running() || !m_holder.output.contains("ready"))
            return "cannot make a network namespace here: " + m_holder.output.toStdString();
        m_enter = {Tool("nsenter"), "-t", QString::number(m_holder.process.processId()), "-n", "-m", "--"};

        // Nothing but loopback, or the test stops before a daemon starts.
        QProcess links;
        links.start(m_enter[0], m_enter.mid(1) + QStringList{"cat", "/proc/net/dev"});
        links.waitForFinished(10000);
        std::set<std::string> interfaces;
        for (const QByteArray& line : links.readAllStandardOutput().split('\n'))
            if (line.contains(':'))
                interfaces.insert(line.left(line.indexOf(':')).trimmed().toStdString());
        if (interfaces != std::set<std::string>{"lo"}) {
            ADD_FAILURE() << "the namespace has more than loopback";
            return "the namespace has more than loopback";
        }

        std::ofstream(m_dir / "bus.conf")
            << "<busconfig><type>system</type><listen>" << m_strBus.toStdString()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n";
        StartInside(m_bus,
                    {"dbus-daemon", "--config-file=" + QString::fromStdString((m_dir / "bus.conf").string()),
                     "--nofork", "--nopidfile", "--print-address"});
        if (!webtest::WaitFor([&] { return m_bus.output.contains("unix:"); }, 20)) {
            ADD_FAILURE() << m_bus.output.data();
            return "no D-Bus daemon in the namespace";
        }
        std::ofstream(m_dir / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                               "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                               "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        return {};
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
        ASSERT_TRUE(webtest::WaitFor([&] { return m_avahi.output.contains("Server startup complete"); }, 30))
            << m_avahi.output.data();
    }
    void StopAvahi() {
        m_avahi.process.terminate();
        ASSERT_TRUE(m_avahi.process.waitForFinished(10000));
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

    // Sockets this thread opens from now on are in the namespace's network (its loopback is the
    // programs'); child processes it starts are too.
    bool JoinNetwork() {
        if (m_nOwnNetwork >= 0)
            return true;
        m_nOwnNetwork = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const std::string strTheirs = "/proc/" + std::to_string(m_holder.process.processId()) + "/ns/net";
        const int nTheirs = ::open(strTheirs.c_str(), O_RDONLY | O_CLOEXEC);
        const bool bJoined = m_nOwnNetwork >= 0 && nTheirs >= 0 && ::setns(nTheirs, CLONE_NEWNET) == 0;
        if (nTheirs >= 0)
            ::close(nTheirs);
        if (!bJoined)
            LeaveNetwork();
        return bJoined;
    }
    void LeaveNetwork() {
        if (m_nOwnNetwork < 0)
            return;
        [[maybe_unused]] const int n = ::setns(m_nOwnNetwork, CLONE_NEWNET);
        ::close(m_nOwnNetwork);
        m_nOwnNetwork = -1;
    }

    const QStringList& Enter() const { return m_enter; }
    const QString& Bus() const { return m_strBus; }
    const fs::path& Dir() const { return m_dir; }
    SChild& Avahi() { return m_avahi; }

private:
    fs::path m_dir;
    QString m_strBus;
    QStringList m_enter;
    SChild m_holder, m_bus, m_avahi;
    int m_nOwnNetwork = -1;
};

} // namespace dnssdtest
