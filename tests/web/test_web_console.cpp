// The status page of a running console on the simulated machine, asked over HTTP while a job
// arrives, prints, pauses and is stopped; and nothing listening when the page is off.
#include <QDateTime>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>
#include <sys/resource.h>

#include "ConsoleRun.h"
#include "ZentrixState.h"

using namespace webtest;

namespace {

QJsonObject FirstJob(int nPort) {
    return HttpGet(nPort, "/api/v1/jobs").Json()["jobs"].toArray().first().toObject();
}

QString JobState(int nPort, qint64 nId) {
    return HttpGet(nPort, "/api/v1/jobs/" + QByteArray::number(nId)).Json()["state"].toString();
}

} // namespace

TEST(WebConsole, JobStatesFollowTheMachineAndParallelViewersLeaveItsBytesAlone) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("c", "", QString("127.0.0.1:%1").arg(nPage), 2000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    const std::uint64_t nHash = run.MakeJob("a.prn", 16000); // 8 s at 2000 lines per second
    const QDateTime sent = QDateTime::currentDateTime();
    run.Send((run.Home() / "a.prn").string());

    qint64 nId = 0;
    ASSERT_TRUE(WaitFor([&] {
        const QJsonObject job = FirstJob(nPage);
        nId = job["id"].toInteger();
        return job["state"].toString() == "printing" && job["progress"].toDouble() > 0;
    }));
    const double dFirst = FirstJob(nPage)["progress"].toDouble();

    // A workflow finds the job it sent by its own address and the time it sent it; the log
    // names the id the queue gave it.
    const QByteArray since = QUrl::toPercentEncoding(
        sent.addSecs(-1).toOffsetFromUtc(sent.offsetFromUtc()).toString(Qt::ISODateWithMs));
    const QJsonArray mine =
        HttpGet(nPage, "/api/v1/jobs?sender=127.0.0.1&since=" + since).Json()["jobs"].toArray();
    ASSERT_EQ(mine.size(), 1);
    EXPECT_EQ(mine[0].toObject()["id"].toInteger(), nId);
    EXPECT_EQ(mine[0].toObject()["sender"].toString(), "127.0.0.1");
    EXPECT_TRUE(HttpGet(nPage, "/api/v1/jobs?sender=192.0.2.1").Json()["jobs"].toArray().isEmpty());
    EXPECT_TRUE(run.Log().contains("queue: queued job " + QByteArray::number(nId) + " ")) << run.Log().data();

    // 200 viewers at once while it prints: every one answered.
    std::vector<std::unique_ptr<CHttpExchange>> viewers;
    for (int i = 0; i < 200; ++i)
        viewers.push_back(
            std::make_unique<CHttpExchange>(nPage, i % 4 == 0   ? QByteArray("/api/v1/status")
                                                   : i % 4 == 1 ? QByteArray("/api/v1/jobs")
                                                   : i % 4 == 2 ? "/api/v1/jobs/" + QByteArray::number(nId)
                                                                : QByteArray("/api/v1/runs?limit=50")));
    WaitAll(viewers);
    int nAnswered = 0;
    for (const auto& p : viewers)
        nAnswered += p->Answer().nStatus == 200;
    EXPECT_EQ(nAnswered, 200);
    EXPECT_TRUE(WaitFor([&] { return FirstJob(nPage)["progress"].toDouble() > dFirst; }));

    run.PressKey(zentrix::kKeyPauseResume);
    EXPECT_TRUE(WaitFor([&] { return JobState(nPage, nId) == "paused"; }));
    EXPECT_EQ(HttpGet(nPage, "/api/v1/status").Json()["run_state"].toString(), "paused");
    run.PressKey(zentrix::kKeyPauseResume);
    EXPECT_TRUE(WaitFor([&] { return JobState(nPage, nId) == "printing"; }));

    ASSERT_TRUE(WaitFor([&] { return JobState(nPage, nId) == "ready"; }, 120));
    const QJsonArray runs = HttpGet(nPage, "/api/v1/runs").Json()["runs"].toArray();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].toObject()["result"].toString(), "printed");
    EXPECT_EQ(runs[0].toObject()["copies_done"].toInt(), 1);
    // Byte-exact on the machine though viewers asked all along.
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(nHash));
    EXPECT_NE(run.PrintLog().find(std::string("fnv1a64=") + szHash + "\tresult=complete"), std::string::npos)
        << run.PrintLog();

    // A second job stopped from the panel while it prints leaves the queue: its id is gone.
    run.MakeJob("b.prn", 16000);
    run.Send((run.Home() / "b.prn").string());
    qint64 nSecond = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& v : HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray())
            if (v.toObject()["id"].toInteger() != nId && v.toObject()["state"].toString() == "printing")
                nSecond = v.toObject()["id"].toInteger();
        return nSecond != 0;
    }));
    run.PressKey(zentrix::kKeyStop);
    EXPECT_TRUE(WaitFor(
        [&] { return HttpGet(nPage, "/api/v1/jobs/" + QByteArray::number(nSecond)).nStatus == 404; }));
    EXPECT_TRUE(WaitFor([&] {
        const QJsonArray all = HttpGet(nPage, "/api/v1/runs").Json()["runs"].toArray();
        return all.size() == 2 && all[1].toObject()["result"].toString() == "stopped";
    }));
}

TEST(WebConsole, NothingListensWhenThePageIsOff) {
    const int nPage = testsupport::UnusedListenPort();
    const struct {
        std::string strProfile;
        QString strHttp;
    } cases[] = {
        {"[Setup Web]\nPort=" + std::to_string(nPage) + "\nBindAddress=127.0.0.1\nEnabled=0\n", ""},
        {"[Setup Web]\nPort=" + std::to_string(nPage) + "\nBindAddress=127.0.0.1\n", "off"},
        // A list the console cannot read opens the page to nobody rather than to everyone.
        {"[Setup Web]\nPort=" + std::to_string(nPage) + "\nBindAddress=127.0.0.1\nAllowFrom=office\n", ""},
    };
    for (const auto& c : cases) {
        CConsoleRun run("off", c.strProfile, c.strHttp);
        ASSERT_TRUE(run.WaitJobPort()) << c.strProfile;
        // The page would be up by the time the window shows; give it that long anyway.
        WaitFor([&] { return run.Log().contains("web: status page"); }, 10);
        EXPECT_TRUE(testsupport::PortIsFree(nPage)) << c.strProfile << c.strHttp.toStdString();
        EXPECT_EQ(HttpGet(nPage, "/api/v1/status").nStatus, 0);
    }
    // The same profile with the page on answers there.
    CConsoleRun run("on", "[Setup Web]\nPort=" + std::to_string(nPage) + "\nBindAddress=127.0.0.1\n", "");
    ASSERT_TRUE(run.WaitJobPort());
    EXPECT_TRUE(run.WaitPage(nPage));
}

// At the usual 1,024 open files (the console raises its soft limit to the hard one and says
// so): a header that never ends, 1,100 idle viewers and 200,000 pipelined requests never read.
// A job sent meanwhile prints byte-exact and the page still answers.
TEST(WebConsole, HostileViewersLeaveTheJobPortAndThePageAnswering) {
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_max < 1400)
        GTEST_SKIP() << "this test needs 1,400 open files of its own";
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("h", "", QString("127.0.0.1:%1").arg(nPage), 2000, {"prlimit", "--nofile=256:1024"});
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    EXPECT_TRUE(run.Log().contains("open files: soft limit 256 raised to 1024, hard limit 1024"))
        << run.Log().data();

    std::vector<std::unique_ptr<QTcpSocket>> hostile;
    auto open = [&] {
        hostile.push_back(std::make_unique<QTcpSocket>());
        hostile.back()->connectToHost("127.0.0.1", quint16(nPage));
        return hostile.back().get();
    };
    open()->write("GET /api/v1/status HTTP/1.1\r\nX-Big: " + QByteArray(8 << 20, 'a'));
    QTcpSocket* pFlood = open();
    pFlood->setReadBufferSize(4096);
    QByteArray flood;
    for (int i = 0; i < 200'000; ++i)
        flood += "GET /api/v1/status HTTP/1.1\r\nHost: a\r\n\r\n";
    pFlood->write(flood);
    for (int i = 0; i < 1100; ++i) {
        open();
        if (i % 100 == 99)
            WaitFor([] { return false; }, 0); // let them connect as they would
    }
    WaitFor([&] { return run.Log().contains("connections; the oldest idle ones make room"); }, 30);

    const std::uint64_t nHash = run.MakeJob("a.prn", 2000);
    run.Send((run.Home() / "a.prn").string());
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(nHash));
    EXPECT_TRUE(WaitFor(
        [&] {
            return run.PrintLog().find(std::string("fnv1a64=") + szHash + "\tresult=complete") !=
                   std::string::npos;
        },
        120))
        << run.PrintLog();
    EXPECT_EQ(HttpGet(nPage, "/api/v1/status").nStatus, 200);
    EXPECT_EQ(run.Process().state(), QProcess::Running);
}

namespace {

struct SProgramRun {
    int nExitCode = -1;
    QByteArray out, err;
};

SProgramRun RunProgram(const char* pszName, const QStringList& args) {
    QProcess process;
    process.start(Bin(pszName), args);
    SProgramRun run;
    if (!process.waitForFinished(60000))
        return run;
    run.nExitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

// The command line makes, lists and revokes keys on the home of a console that runs, and the
// console takes each change at its next request; no key reaches its log.
TEST(WebConsole, KeysFromTheCommandLineCountAtARunningConsole) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("k", "[Setup Web]\nReadNeedsKey=1\n", QString("127.0.0.1:%1").arg(nPage));
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(WaitFor([&] { return HttpGet(nPage, "/api/v1").nStatus == 200; }));
    EXPECT_EQ(HttpGet(nPage, "/api/v1/status").nStatus, 401);
    const QString strHome = QString::fromStdString(run.Home().string());

    const SProgramRun added =
        RunProgram("vantrel", {"--home", strHome, "--add-key", "office", "--role", "viewer"});
    ASSERT_EQ(added.nExitCode, 0) << added.err.data();
    const QByteArray key = added.out.trimmed();
    EXPECT_EQ(added.out, key + "\n") << "the key alone on standard output";
    EXPECT_TRUE(key.startsWith("vk_"));
    const QByteArray bearer = "Authorization: Bearer " + key + "\r\n";
    EXPECT_EQ(HttpGet(nPage, "/api/v1/status", "GET", bearer).nStatus, 200);

    const SProgramRun listed = RunProgram("vantrel", {"--home", strHome, "--list-keys"});
    EXPECT_EQ(listed.nExitCode, 0);
    EXPECT_TRUE(listed.out.startsWith("office\tviewer\t")) << listed.out.data();
    EXPECT_FALSE(listed.out.contains(key.mid(3)));
    for (const QStringList& args :
         {QStringList{"--add-key", "office", "--role", "viewer"}, QStringList{"--revoke-key", "nobody"}})
        EXPECT_EQ(RunProgram("vantrel", QStringList{"--home", strHome} + args).nExitCode, 1)
            << args.join(' ').toStdString();
    for (const QStringList& args :
         {QStringList{"--add-key", "office"}, QStringList{"--add-key", "x", "--role", "admin"},
          QStringList{"--add-key", "a b", "--role", "viewer"},
          QStringList{"--list-keys", "--revoke-key", "office"}, QStringList{"--role", "viewer"}})
        EXPECT_EQ(RunProgram("vantrel", QStringList{"--home", strHome} + args).nExitCode, 2)
            << args.join(' ').toStdString();

    const SProgramRun revoked = RunProgram("vantrel", {"--home", strHome, "--revoke-key", "office"});
    EXPECT_EQ(revoked.nExitCode, 0) << revoked.err.data();
    EXPECT_EQ(HttpGet(nPage, "/api/v1/status", "GET", bearer).nStatus, 401);
    EXPECT_TRUE(RunProgram("vantrel", {"--home", strHome, "--list-keys"}).out.isEmpty());
    EXPECT_TRUE(run.Log().contains("refused a key from 127.0.0.1")) << run.Log().data();
    EXPECT_FALSE(run.Log().contains(key.mid(3))) << run.Log().data();
    EXPECT_EQ(run.Process().state(), QProcess::Running);
}

// A sender pointed at the page's port by mistake: whatever the job's size, it says the peer is
// no console and fails; nothing is queued.
TEST(WebConsole, VantrelSendToThePagesPortFails) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("s", "", QString("127.0.0.1:%1").arg(nPage));
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    run.MakeJob("small.prn", 100);   // all of it in the socket's buffers at once
    run.MakeJob("large.prn", 40000); // 20 MB: the page closes while it still comes
    for (const char* pszJob : {"small.prn", "large.prn"}) {
        SCOPED_TRACE(pszJob);
        const SProgramRun sent =
            RunProgram("vantrel-send", {QString::fromStdString((run.Home() / pszJob).string()), "--port",
                                        QString::number(nPage)});
        EXPECT_EQ(sent.nExitCode, 1);
        EXPECT_TRUE(sent.err.contains("is not a Vantrel console")) << sent.err.data();
        EXPECT_FALSE(sent.out.contains("sent")) << sent.out.data();
    }
    EXPECT_TRUE(HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray().isEmpty());
    // The same job to the job port is taken.
    const SProgramRun sent =
        RunProgram("vantrel-send", {QString::fromStdString((run.Home() / "small.prn").string()), "--port",
                                    QString::number(run.JobPort())});
    EXPECT_EQ(sent.nExitCode, 0) << sent.err.data();
}

// A page port another program holds at the start is said and tried again, as the job port is.
TEST(WebConsole, APagePortTakenAtTheStartIsTriedAgain) {
    const int nPage = testsupport::UnusedListenPort();
    auto pHolder = std::make_unique<QTcpServer>();
    ASSERT_TRUE(pHolder->listen(QHostAddress::LocalHost, quint16(nPage)));
    CConsoleRun run("p", "", QString("127.0.0.1:%1").arg(nPage));
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(WaitFor([&] { return run.Log().contains("tried again every 5 s"); }, 30)) << run.Log().data();
    pHolder.reset();
    EXPECT_TRUE(run.WaitPage(nPage));
    EXPECT_TRUE(run.Log().contains("status page listening on port " + QByteArray::number(nPage) + " again"))
        << run.Log().data();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
