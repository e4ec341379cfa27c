// The console as a program with a hot folder set in its profile: a job dropped there prints byte
// for byte and the API names it after its file; a text file dropped there is rejected with its
// reason.
#include <QJsonArray>

#include "ConsoleRun.h"
#include "FileUtil.h"

using namespace webtest;

TEST(HotFolderConsole, ADroppedJobPrintsByteExactUnderItsFileNameAndATextFileIsRejected) {
    const int nPage = testsupport::UnusedListenPort();
    // The relative Path ends up inside the run's home folder, as the path used below shows.
    CConsoleRun run("hot", "[Hot Folder]\nPath=hot\nSettleSeconds=1\n", QString("127.0.0.1:%1").arg(nPage),
                    200000);
    ASSERT_TRUE(run.WaitJobPort());
    ASSERT_TRUE(run.WaitPage(nPage));
    const fs::path hot = run.Home() / "hot";
    // The console makes the subfolders itself. Waiting for done/ means the renames below have a
    // folder to land in; without it they would throw.
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(hot / "done"); }));

    const std::string strName = "海报 A1.prn";
    // Both files are made beside the hot folder and renamed into it, so the console meets them
    // whole, never half written. The job's bytes are read before the rename because the file then
    // moves on to done/.
    const std::uint64_t nHash = run.MakeJob(strName, 3000);
    const std::string bytes = *ReadWholeFile((run.Home() / strName).string());
    fs::rename(run.Home() / strName, hot / strName);
    WriteBytes((run.Home() / "notes.txt").string(), "hello, this is a note about a job, not a job itself\n");
    fs::rename(run.Home() / "notes.txt", hot / "notes.txt");

    char szHash[64];
    // 8 characters, 16 hex digits, a tab and 15 characters make 40, so the 64 bytes hold the line
    // with its end.
    std::snprintf(szHash, sizeof szHash, "fnv1a64=%016llx\tresult=complete", (unsigned long long)nHash);
    ASSERT_TRUE(WaitFor([&] { return run.PrintLog().find(szHash) != std::string::npos; })) << run.PrintLog();
    const QJsonArray jobs = HttpGet(nPage, "/api/v1/jobs").Json()["jobs"].toArray();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].toObject()["name"].toString(), QString::fromStdString(strName));
    EXPECT_TRUE(jobs[0].toObject()["network"].toBool());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(hot / "done" / strName); }));
    EXPECT_EQ(*ReadWholeFile((hot / "done" / strName).string()), bytes);

    // The reason is written after the file has moved, so once it is there the checks below need no
    // wait of their own.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(hot / "rejected" / "notes.txt.reason"); }));
    // The mark is the text's first four bytes read as a little-endian number: "hell" is 68 65 6c
    // 6c, hence 0x6c6c6568.
    EXPECT_EQ(*ReadWholeFile((hot / "rejected" / "notes.txt.reason").string()), "bad file mark 0x6c6c6568\n");
    EXPECT_TRUE(fs::exists(hot / "rejected" / "notes.txt"));
    EXPECT_FALSE(fs::exists(hot / "notes.txt"));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
