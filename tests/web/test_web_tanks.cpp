// The ink tanks of a console that runs, on the simulated machine: refills from the command line
// on its home and through the API, the levels after jobs of vantrel-mkjob's "inks" pattern
// printed, a job held because it would not finish and started by the refill, and the levels in
// the status, the tanks route, the job and the metrics.
#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include "ConsoleRun.h"
#include "InkPatternJob.h"

namespace {

using namespace webtest;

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

// A JSON body after the head; the client's closing line end is the body's last two bytes.
SHttpAnswer Post(int nPort, const QByteArray& target, const QByteArray& json, const QByteArray& key) {
    const QByteArray auth = key.isEmpty() ? QByteArray() : "Authorization: Bearer " + key + "\r\n";
    return HttpGet(nPort, target, "POST",
                   auth + "Content-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(json.size() + 2) + "\r\n\r\n" + json);
}

QJsonObject Tank(int nPort, const char* pszInk) {
    return HttpGet(nPort, "/api/v1/status").Json()["tanks"].toObject()[pszInk].toObject();
}

bool LevelIs(int nPort, const char* pszInk, double dMl) {
    const QJsonValue level = Tank(nPort, pszInk)["level_ml"];
    return level.isDouble() && std::abs(level.toDouble() - dMl) < 0.001;
}

} // namespace

TEST(WebTanks, RefillsFromTheCommandLineAndTheApiAndAJobHeldUntilTheInkIsThere) {
    // A copy of the pattern (1000 x 1000 pixels) takes 1.6 ml of K and 0.8 ml of C at 1600 pl.
    const int nPage = testsupport::UnusedListenPort();
    // Slow enough that a job sent while another prints has arrived, drop counts and all, by its turn.
    CConsoleRun run(
        "t", "[Setup]\nLanguage=en\n[Ink Estimate]\nPlanes4=K,C,M,Y\nDropPl=1600\n[Ink Tanks]\nWarnMl_C=1\n",
        QString("127.0.0.1:%1").arg(nPage), 400);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    const QString strHome = QString::fromStdString(run.Home().string());
    const auto vantrel = [&strHome](const QStringList& args) {
        return RunProgram("vantrel", QStringList{"--home", strHome} + args);
    };

    const SProgramRun filled = vantrel({"--fill", "K=1000", "--fill", "C=1.5"});
    ASSERT_EQ(filled.nExitCode, 0) << filled.err.data();
    EXPECT_EQ(filled.out, "K: 1000 ml\nC: 1.5 ml\n");
    const struct {
        QStringList args;
        const char* pszWhy;
    } refused[] = {
        {{"--refill", "W=5"}, "no ink is named W"},
        {{"--refill", "K=-5"}, "must be a number above 0"},
        {{"--refill", "K=lots"}, "is not a number of ml"},
        {{"--refill", "K"}, "give INK=ML"},
        {{"--refill", "M=5"}, "the level of M was never recorded"},
        {{"--fill", "C=2", "--refill", "K=0"}, "must be a number above 0"},
    };
    for (const auto& r : refused) {
        const SProgramRun answer = vantrel(r.args);
        EXPECT_EQ(answer.nExitCode, 1) << r.args.join(' ').toStdString();
        EXPECT_TRUE(answer.err.contains(r.pszWhy)) << answer.err.data();
    }
    // The running console takes the file's change; nothing refused was recorded.
    ASSERT_TRUE(WaitFor([&] { return LevelIs(nPage, "C", 1.5); }));
    EXPECT_TRUE(LevelIs(nPage, "K", 1000));
    EXPECT_EQ(Tank(nPage, "C")["warn_ml"].toDouble(), 1);
    EXPECT_TRUE(Tank(nPage, "K")["warn_ml"].isNull());
    EXPECT_TRUE(Tank(nPage, "M")["level_ml"].isNull());

    // A job printed lowers each tank by its ink. The one sent while it prints has arrived, drop
    // counts and all, by its turn, and would not finish then: it is held and says why.
    const auto jobs = [nPage] { return HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray(); };
    const std::string strA =
        testsupport::MakeInksJob((run.Home() / "a.prn").string(), 720, 720, 1000, 1000, 4);
    const std::string strB =
        testsupport::MakeInksJob((run.Home() / "b.prn").string(), 720, 720, 1000, 1000, 4);
    ASSERT_FALSE(strA.empty());
    ASSERT_FALSE(strB.empty());
    run.Send(strA);
    ASSERT_TRUE(WaitFor([&] { return !jobs().isEmpty() && jobs()[0].toObject()["state"] == "printing"; }));
    run.Send(strB);
    ASSERT_TRUE(WaitFor([&] { return LevelIs(nPage, "C", 0.7); })) << run.Log().data();
    EXPECT_TRUE(LevelIs(nPage, "K", 998.4));
    EXPECT_TRUE(Tank(nPage, "C")["low"].toBool());
    QJsonObject held;
    ASSERT_TRUE(WaitFor([&] {
        const QJsonArray list = jobs();
        held = list.isEmpty() ? QJsonObject() : list.last().toObject();
        return held["state"] == "held";
    })) << run.Log().data();
    EXPECT_EQ(held["hold_reason"], "C short by 0.1 ml");
    EXPECT_EQ(held["will_finish"], false);
    EXPECT_NEAR(held["shortfall"].toObject()["ml_by_ink"].toObject()["C"].toDouble(), 0.1, 0.001);
    const SProgramRun listed = vantrel({"--tanks"});
    EXPECT_EQ(listed.nExitCode, 0);
    EXPECT_TRUE(listed.out.contains("C\t0.7\t1\t-\tlow\n")) << listed.out.data();
    EXPECT_TRUE(listed.out.contains("M\t-\t-\t-\t\n")) << listed.out.data();
    const QByteArray id = QByteArray::number(held["id"].toInteger());
    EXPECT_EQ(HttpGet(nPage, "/api/v1/jobs/" + id).Json()["will_finish"], false);

    // A refill through the API, with an operator's key only; it lets the job start.
    EXPECT_EQ(Post(nPage, "/api/v1/tanks/C", R"({"added_ml": 10})", {}).nStatus, 401);
    const QByteArray viewer = vantrel({"--add-key", "screen", "--role", "viewer"}).out.trimmed();
    const QByteArray op = vantrel({"--add-key", "office", "--role", "operator"}).out.trimmed();
    ASSERT_FALSE(op.isEmpty());
    EXPECT_EQ(Post(nPage, "/api/v1/tanks/C", R"({"added_ml": 10})", viewer).nStatus, 403);
    const struct {
        const char* pszTarget;
        const char* pszBody;
        int nStatus;
    } mistaken[] = {
        {"/api/v1/tanks/W", R"({"added_ml": 10})", 404},
        {"/api/v1/tanks/M", R"({"added_ml": 10})", 409},
        {"/api/v1/tanks/C", R"({"added_ml": "10"})", 400},
        {"/api/v1/tanks/C", R"({"added_ml": -1})", 400},
        {"/api/v1/tanks/C", R"({"level": 10})", 400},
        {"/api/v1/tanks/C", R"({})", 400},
        {"/api/v1/tanks/C", "ten", 400},
    };
    for (const auto& m : mistaken)
        EXPECT_EQ(Post(nPage, m.pszTarget, m.pszBody, op).nStatus, m.nStatus)
            << m.pszTarget << " " << m.pszBody;
    const SHttpAnswer refilled = Post(nPage, "/api/v1/tanks/c", R"({"added_ml": 10})", op);
    ASSERT_EQ(refilled.nStatus, 200) << refilled.body.data();
    EXPECT_NEAR(refilled.Json()["tank"].toObject()["level_ml"].toDouble(), 10.7, 0.001);
    ASSERT_TRUE(WaitFor([&] { return LevelIs(nPage, "C", 9.9); })) << run.Log().data();

    // The refills, who made them, and the levels for the metrics.
    const QJsonArray refills =
        HttpGet(nPage, "/api/v1/tanks").Json()["tanks"].toObject()["C"].toObject()["refills"].toArray();
    ASSERT_EQ(refills.size(), 2);
    EXPECT_EQ(refills[0].toObject()["source"], "command line");
    EXPECT_EQ(refills[1].toObject()["source"], "api key office from 127.0.0.1");
    EXPECT_EQ(refills[1].toObject()["before_ml"].toDouble(), 0.7);
    const QByteArray metrics = HttpGet(nPage, "/metrics").body;
    double dMetric = -1;
    for (const QByteArray& line : metrics.split('\n'))
        if (line.startsWith("vantrel_ink_tank_level_ml{") && line.contains("ink=\"C\""))
            dMetric = line.mid(line.lastIndexOf(' ') + 1).toDouble();
    EXPECT_NEAR(dMetric, 9.9, 0.001) << metrics.data();

    // The levels outlast the console.
    ASSERT_TRUE(run.Restart());
    ASSERT_TRUE(run.WaitPage(nPage));
    EXPECT_TRUE(LevelIs(nPage, "C", 9.9));
    EXPECT_TRUE(LevelIs(nPage, "K", 1000 - 2 * 1.6));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
