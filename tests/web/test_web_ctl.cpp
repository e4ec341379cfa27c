// vantrel-ctl against a running console on the simulated machine: with an operator's key hold,
// release, stop, delete, stop-after-current and submit act as the window's commands do; with a
// viewer's key or none every one of them is refused (exit 1) and nothing changes. The run log says
// who stopped a run, the machine's own stop key included.
#include <QJsonArray>
#include <QProcess>

#include "ConsoleRun.h"
#include "ZentrixState.h"

using namespace webtest;

namespace {

struct SCtlRun {
    int nExitCode = -1;
    QByteArray out, err;
};

// A program run to its end while the test's event loop keeps reading the console's log.
SCtlRun RunProgram(const char* pszName, const QStringList& args) {
    QProcess process;
    process.start(Bin(pszName), args);
    SCtlRun run;
    if (!WaitFor([&] { return process.state() == QProcess::NotRunning; }, 120))
        return run;
    run.nExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

class CCtl {
public:
    CCtl(int nPage, QByteArray key)
        : m_strConsole(QString("http://127.0.0.1:%1").arg(nPage)), m_key(std::move(key)) {}
    SCtlRun operator()(const QStringList& args) const {
        QStringList all{"--console", m_strConsole};
        if (!m_key.isEmpty())
            all << "--key" << QString::fromLatin1(m_key);
        return RunProgram("vantrel-ctl", all + args);
    }

private:
    QString m_strConsole;
    QByteArray m_key;
};

QJsonObject Job(int nPage, qint64 nId) {
    return HttpGet(nPage, "/api/v1/jobs/" + QByteArray::number(nId)).Json();
}

// What a refused command could have changed.
QByteArray Queue(int nPage) {
    QJsonArray jobs;
    for (const QJsonValue& job : HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray())
        jobs.append(
            QJsonObject{{"id", job["id"]}, {"state", job["state"]}, {"hold_until", job["hold_until"]}});
    const QJsonObject queue = HttpGet(nPage, "/api/v1/status").Json()["queue"].toObject();
    return QJsonDocument(QJsonObject{{"jobs", jobs}, {"stop_after_current", queue["stop_after_current"]}})
        .toJson(QJsonDocument::Compact);
}

} // namespace

TEST(WebCtl, AnOperatorsKeyActsAndOthersAreRefused) {
    const int nPage = testsupport::UnusedListenPort();
    // Jobs that arrive are held, so that each command finds its job where the test left it.
    CConsoleRun run("ctl", "[Queue]\nHoldArrivals=1\n", QString("127.0.0.1:%1").arg(nPage), 2000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    const QString strHome = QString::fromStdString(run.Home().string());
    const SCtlRun op = RunProgram("vantrel", {"--home", strHome, "--add-key", "mis", "--role", "operator"});
    const SCtlRun viewer =
        RunProgram("vantrel", {"--home", strHome, "--add-key", "office", "--role", "viewer"});
    ASSERT_EQ(op.nExitCode, 0);
    ASSERT_EQ(viewer.nExitCode, 0);
    const CCtl mis(nPage, op.out.trimmed()), office(nPage, viewer.out.trimmed()), nobody(nPage, {});
    const std::uint64_t nHash = run.MakeJob("a.prn", 16000); // 8 s at 2000 lines a second
    const QString strJob = QString::fromStdString((run.Home() / "a.prn").string());
    run.MakeJob("big.prn", 160000); // 64 MB: refused before it is sent, and the refusal heard
    const QString strBig = QString::fromStdString((run.Home() / "big.prn").string());

    const SCtlRun first = mis({"submit", strJob, "--name", "Poster A1"});
    ASSERT_EQ(first.nExitCode, 0) << first.err.data();
    ASSERT_TRUE(first.out.startsWith("job ")) << first.out.data();
    const qint64 nFirst = first.out.mid(4).trimmed().toLongLong();
    EXPECT_EQ(Job(nPage, nFirst)["name"].toString(), "Poster A1");
    EXPECT_EQ(Job(nPage, nFirst)["state"].toString(), "held");
    const SCtlRun second = mis({"submit", strJob});
    ASSERT_EQ(second.nExitCode, 0) << second.err.data();
    const qint64 nSecond = second.out.mid(4).trimmed().toLongLong();
    EXPECT_EQ(Job(nPage, nSecond)["name"].toString(), "a.prn") << "named after its file";

    const QString first_ = QString::number(nFirst), second_ = QString::number(nSecond);
    const QList<QStringList> writes = {
        {"hold", first_, "--until", "23:59"}, {"release", first_},          {"stop", first_},
        {"delete", second_, "--files"},       {"stop-after-current", "on"}, {"submit", strJob}};
    const QByteArray before = Queue(nPage);
    for (const CCtl* pCtl : {&office, &nobody})
        for (const QStringList& args : writes) {
            const SCtlRun refused = (*pCtl)(args);
            EXPECT_EQ(refused.nExitCode, 1) << args.join(' ').toStdString() << ": " << refused.err.data();
            EXPECT_FALSE(refused.err.isEmpty()) << "the console's reason";
        }
    EXPECT_EQ(Queue(nPage), before) << "nothing changed";

    EXPECT_EQ(mis({"hold", first_, "--until", "23:59"}).nExitCode, 0);
    EXPECT_FALSE(Job(nPage, nFirst)["hold_until"].isNull());
    EXPECT_EQ(mis({"stop-after-current", "on"}).nExitCode, 0);
    EXPECT_EQ(mis({"release", first_}).nExitCode, 0);
    EXPECT_EQ(Job(nPage, nFirst)["state"].toString(), "waiting")
        << "nothing starts by itself after the switch";
    EXPECT_EQ(mis({"stop-after-current", "off"}).nExitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return Job(nPage, nFirst)["state"].toString() == "printing"; }));
    EXPECT_EQ(mis({"stop", first_}).nExitCode, 0);
    EXPECT_EQ(mis({"delete", second_, "--files"}).nExitCode, 0);
    ASSERT_TRUE(WaitFor([&] { return HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray().isEmpty(); }));
    EXPECT_EQ(mis({"delete", second_}).nExitCode, 1) << "gone already";

    // The machine's own stop key, and a job printed to its end byte for byte.
    const SCtlRun third = mis({"submit", strJob});
    const qint64 nThird = third.out.mid(4).trimmed().toLongLong();
    EXPECT_EQ(mis({"release", QString::number(nThird)}).nExitCode, 0);
    // The machine's key counts once the machine itself prints.
    ASSERT_TRUE(WaitFor([&] { return Job(nPage, nThird)["progress"].toDouble() > 0; }));
    run.PressKey(zentrix::kKeyStop);
    ASSERT_TRUE(WaitFor([&] { return HttpGet(nPage, "/api/v1/runs").Json()["runs"].toArray().size() == 2; }));
    const SCtlRun fourth = mis({"submit", strJob});
    EXPECT_EQ(mis({"release", QString::number(fourth.out.mid(4).trimmed().toLongLong())}).nExitCode, 0);
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(nHash));
    ASSERT_TRUE(WaitFor(
        [&] {
            return run.PrintLog().find(std::string("fnv1a64=") + szHash + "\tresult=complete") !=
                   std::string::npos;
        },
        120))
        << run.PrintLog();
    ASSERT_TRUE(WaitFor([&] { return HttpGet(nPage, "/api/v1/runs").Json()["runs"].toArray().size() == 3; }));
    const QJsonArray runs = HttpGet(nPage, "/api/v1/runs").Json()["runs"].toArray();
    EXPECT_EQ(runs[0]["job"].toString(), "Poster A1");
    EXPECT_EQ(runs[0]["stopped_by"].toString(), "mis");
    EXPECT_EQ(runs[1]["stopped_by"].toString(), "panel");
    EXPECT_TRUE(runs[2]["stopped_by"].isNull());
    EXPECT_EQ(runs[2]["result"].toString(), "printed");
    const QByteArray key = op.out.trimmed();
    EXPECT_FALSE(run.Log().contains(key.mid(3, 16))) << "no key in the log";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
