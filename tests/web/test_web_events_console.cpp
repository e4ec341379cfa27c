// The live events of the console as a program on the simulated machine: a client follows a
// job from its arrival through its printing to its end, in order and numbered without gaps,
// and a client that does not read while it floods the console with pings is dropped while the
// job prints byte for byte and the other clients hear all of it.
#include <QDateTime>
#include <QJsonArray>

#include "ConsoleRun.h"
#include "EventClient.h"

using namespace webtest;

namespace {

// Where the first message of that type (and job state, for a job event) is, or -1.
int IndexOf(const std::vector<QJsonObject>& messages, const QString& strType, const QString& strState = {}) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i]["type"].toString() == strType &&
            (strState.isEmpty() || messages[i]["job"].toObject()["state"].toString() == strState))
            return int(i);
    return -1;
}

std::string HashText(std::uint64_t nHash) {
    char szHash[17];
    std::snprintf(szHash, sizeof szHash, "%016llx", static_cast<unsigned long long>(nHash));
    return szHash;
}

} // namespace

TEST(WebEventsConsole, AClientSeesAJobArrivePrintAndEndInOrder) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("e", "", QString("127.0.0.1:%1").arg(nPage), 2000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    CEventClient client(nPage);
    ASSERT_TRUE(WaitFor([&] { return !client.Messages().empty(); }));
    const QJsonObject snapshot = client.Messages()[0];
    ASSERT_EQ(snapshot["type"].toString(), "snapshot");
    EXPECT_TRUE(snapshot["jobs"].toArray().isEmpty());

    const std::uint64_t nHash = run.MakeJob("a.prn", 6000); // 3 s at 2000 lines per second
    run.Send((run.Home() / "a.prn").string());
    ASSERT_TRUE(WaitFor([&] { return IndexOf(client.Messages(), "job-changed", "ready") > 0; }));
    const std::vector<QJsonObject> m = client.Messages();

    const int nAdded = IndexOf(m, "job-added"), nArrived = IndexOf(m, "job-arrived"),
              nStarted = IndexOf(m, "run-started"), nPrinting = IndexOf(m, "job-changed", "printing"),
              nProgress = IndexOf(m, "progress"), nEnded = IndexOf(m, "run-ended"),
              nReady = IndexOf(m, "job-changed", "ready");
    ASSERT_GT(nAdded, 0);
    EXPECT_LT(nAdded, nStarted);
    EXPECT_LT(nStarted, nPrinting);
    EXPECT_LT(nPrinting, nProgress);
    EXPECT_LT(nProgress, nEnded);
    EXPECT_LT(nAdded, nArrived);
    EXPECT_LT(nArrived, nEnded);
    EXPECT_LT(nEnded, nReady);
    EXPECT_EQ(m[std::size_t(nEnded)]["result"].toString(), "printed");
    // The rows as the API gives them, with the job's one id throughout.
    const qint64 nId = m[std::size_t(nAdded)]["job"].toObject()["id"].toInteger();
    EXPECT_TRUE(m[std::size_t(nAdded)]["job"].toObject()["name"].toString().endsWith(".prn"));
    EXPECT_EQ(m[std::size_t(nPrinting)]["job"].toObject()["state_text"].toString(),
              QString::fromUtf8("打印中"));
    for (const QJsonObject& e : m)
        if (e.contains("job") && e["type"].toString() != "snapshot")
            EXPECT_EQ(e["job"].toObject()["id"].toInteger(), nId) << e["type"].toString().toStdString();
    // Numbered on from the snapshot without a gap; progress at most four times a second.
    qint64 nLastProgressMs = -1;
    for (std::size_t i = 1; i < m.size(); ++i) {
        EXPECT_EQ(m[i]["seq"].toInteger(), snapshot["seq"].toInteger() + qint64(i));
        if (m[i]["type"].toString() != "progress")
            continue;
        const qint64 nMs =
            QDateTime::fromString(m[i]["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
        if (nLastProgressMs >= 0)
            EXPECT_GE(nMs - nLastProgressMs, 240) << "progress " << i;
        nLastProgressMs = nMs;
    }
    EXPECT_TRUE(WaitFor([&] {
        return run.PrintLog().find("fnv1a64=" + HashText(nHash) + "\tresult=complete") != std::string::npos;
    }));
}

TEST(WebEventsConsole, AClientThatFloodsButDoesNotReadIsDroppedWhileAJobPrintsByteExact) {
    const int nPage = testsupport::UnusedListenPort();
    CConsoleRun run("s", "", QString("127.0.0.1:%1").arg(nPage), 2000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    CEventClient follower(nPage);
    CRawEventClient stalled(nPage);
    stalled.Flush();
    ASSERT_TRUE(WaitFor([&] {
        stalled.Read();
        return stalled.Upgraded() && !follower.Messages().empty();
    }));
    const std::uint64_t nHash = run.MakeJob("a.prn", 16000); // 8 s
    run.Send((run.Home() / "a.prn").string());
    // Pings as fast as it can, never reading one answer: the answers pile up at the console.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int i = 0; i < 2000 && stalled.Pending() < 65536; ++i)
                stalled.SendFrame(0x89, std::string(125, 'p'));
            return run.Log().contains("events: dropped 127.0.0.1: it did not take what it was sent");
        },
        120))
        << run.Log().data();
    EXPECT_LT(IndexOf(follower.Messages(), "run-ended"), 0) << "dropped while the job printed";
    ASSERT_TRUE(WaitFor([&] { return IndexOf(follower.Messages(), "run-ended") > 0; }));
    EXPECT_EQ(
        follower.Messages()[std::size_t(IndexOf(follower.Messages(), "run-ended"))]["result"].toString(),
        "printed");
    EXPECT_FALSE(follower.Closed());
    EXPECT_TRUE(WaitFor([&] {
        return run.PrintLog().find("fnv1a64=" + HashText(nHash) + "\tresult=complete") != std::string::npos;
    })) << run.PrintLog();
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
