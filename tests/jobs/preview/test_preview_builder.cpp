// The background builder: one build at a time in the order asked, the click only for the
// queue's first selected row, and a shutdown that never hangs on a build or on a click.
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Dib.h"
#include "DotCounts.h"
#include "InkPatternJob.h"
#include "PreviewBuilder.h"
#include "PreviewFixtures.h"
#include "PreviewPath.h"
#include "SpoolLayout.h"

namespace {

using namespace preview_test;

// An unopened file and a failed read both give the default DibSize, so the tests take cx > 0 as
// the sign of a readable bitmap. A missing file returns before Read is called, so it raises no
// message through the hook set in SetUp.
DibSize BitmapSize(const std::string& strPath) {
    CDib dib;
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (!pFile)
        return {};
    const bool bRead = dib.Read(pFile);
    std::fclose(pFile);
    return bRead ? dib.GetDimensions() : DibSize{};
}

class PreviewBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A bitmap message during these tests counts as a failure, even if the sizes checked later
        // happen to fit.
        SetDibMessageHook([](const char* psz) { ADD_FAILURE() << "bitmap message: " << psz; });
    }
    // An empty function takes the hook away again, so it does not stay set for tests outside this
    // fixture.
    void TearDown() override { SetDibMessageHook({}); }

    // The builders are locals of the test bodies, so they are gone before these two members are
    // destroyed.
    CTempHome m_home;
    QObject m_window; // stands for the queue window on the window thread
};

TEST_F(PreviewBuilderTest, JobsAddedInQuickSuccessionAreBuiltOneAtATimeInOrder) {
    // Different shapes, so each bitmap shows that its own job was rendered.
    const std::vector<std::string> jobs = {WritePlainJob(m_home.Path("wide.prn"), 100, 200), // 800 x 200 dots
                                           WritePlainJob(m_home.Path("tall.b.prn"), 10, 640),  // 80 x 640
                                           WritePlainJob(m_home.Path("square.prn"), 40, 320)}; // 320 x 320
    // Guards order, which Render fills away from the window thread and which two builds would fill
    // at once if they overlapped.
    std::mutex cs;
    std::vector<std::string> order;
    std::atomic<int> nActive{0}, nMostActive{0};
    // Wraps the real renderer to record order and overlap. It holds references to the locals
    // above, which are therefore declared before the builder and outlive it.
    const auto Render = [&](const std::string& strJob, const std::string& strBmp,
                            const std::function<bool()>& fnStop) {
        // The increment returns the count with this build included: 1 when it runs alone, 2 when
        // another build is still inside Render.
        const int n = ++nActive;
        nMostActive = std::max(nMostActive.load(), n);
        {
            std::lock_guard lock(cs);
            order.push_back(strJob);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // widen the window for an overlap
        const bool bOk = RenderWithQuorra(strJob, strBmp, fnStop);
        --nActive;
        return bOk;
    };
    CPreviewBuilder builder(
        &m_window, m_home.Dir().string(), [] { return std::string(); }, [] {}, Render);
    // Nothing is pumped between the calls, and a render takes at least 20 ms, so the later jobs
    // have to queue behind the first.
    for (const std::string& strJob : jobs)
        builder.Start(strJob);
    // The wait has to run events: the selection callback is called on the window thread, as the
    // next test checks, and a plain sleep here would hold it up.
    ASSERT_TRUE(PumpUntil([&] { return builder.PendingCount() == 0; }));

    EXPECT_EQ(order, jobs);
    EXPECT_EQ(nMostActive.load(), 1);
    const DibSize wide = BitmapSize(PreviewBitmapPath(m_home.Dir().string(), jobs[0]));
    const DibSize tall = BitmapSize(PreviewBitmapPath(m_home.Dir().string(), jobs[1]));
    const DibSize square = BitmapSize(PreviewBitmapPath(m_home.Dir().string(), jobs[2]));
    // Ratios instead of exact sizes leave room for scaling and rounding: 800 / 200 is 4, above 3,
    // and 640 / 80 is 8, above 7. Bitmaps swapped between jobs would fail here.
    EXPECT_GT(wide.cx, 3 * wide.cy);
    EXPECT_GT(tall.cy, 7 * tall.cx);
    EXPECT_EQ(square.cx, square.cy);
    // Equal sides could also come from the default size of an unreadable bitmap, so the square one
    // must have a width too.
    EXPECT_GT(square.cx, 0);
}

TEST_F(PreviewBuilderTest, ClicksOnlyWhenTheFirstSelectedRowIsTheBuiltJob) {
    const std::string strJob = WritePlainJob(m_home.Path("job1.prn"), 20, 100);
    const std::string strOther = WritePlainJob(m_home.Path("job2.prn"), 20, 100);
    std::string strUpper = strJob;
    // "job1.prn" has 8 characters, so size() - 8 is where the file name starts, and only its
    // 4-letter stem changes. The folder part stays the same.
    strUpper.replace(strUpper.size() - 8, 4, "JOB1");
    struct Case {
        const char* pszName;
        std::string strSelected;
        int nClicks;
    };
    // The last case pins the comparison as case-sensitive: a path that differs only in case is
    // another job and gets no click.
    const Case cases[] = {{"the built job", strJob, 1},
                          {"no row selected", "", 0},
                          {"another job", strOther, 0},
                          {"same path in other case", strUpper, 0}};
    QThread* pWindowThread = QThread::currentThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        const std::string strBitmap = PreviewBitmapPath(m_home.Dir().string(), strJob);
        // The cases share one job and so one bitmap path. Without this, a bitmap left by the case
        // before could pass for the new one. Removing a file that isn't there is no error.
        std::filesystem::remove(strBitmap);
        int nClicks = 0;
        // bOnWindowThread starts true and is only ever and-ed, so one call on a wrong thread keeps
        // it false for the rest of the case.
        bool bBitmapThere = false, bOnWindowThread = true;
        CPreviewBuilder builder(
            &m_window, m_home.Dir().string(),
            [&] {
                bOnWindowThread = bOnWindowThread && QThread::currentThread() == pWindowThread;
                return c.strSelected;
            },
            [&] {
                bOnWindowThread = bOnWindowThread && QThread::currentThread() == pWindowThread;
                // Read inside the click itself: a look after the wait could not tell whether the
                // bitmap was there before the click or came later.
                bBitmapThere = BitmapSize(strBitmap).cx > 0;
                ++nClicks;
            });
        builder.Start(strJob);
        ASSERT_TRUE(PumpUntil([&] { return builder.PendingCount() == 0; }));
        EXPECT_EQ(nClicks, c.nClicks);
        EXPECT_EQ(bBitmapThere, c.nClicks > 0) << "the click comes when the bitmap is there";
        EXPECT_TRUE(bOnWindowThread);
        // The selection decides about the click alone; the bitmap is built in all four cases.
        EXPECT_GT(BitmapSize(strBitmap).cx, 0);
    }
}

TEST_F(PreviewBuilderTest, ShutdownStopsARenderWaitingForChunksAndTheBuildsBehindIt) {
    // A spool job whose second chunk never comes: the renderer waits for it.
    const std::string strStamp = "20260101120000";
    const std::string strFolder = JobFolderPath(m_home.Dir().string() + "/", strStamp);
    std::filesystem::create_directories(strFolder);
    const std::string strSpool = WritePlainJob(FirstChunkPath(strFolder, strStamp, true), 20, 1024 + 100);
    // The header still promises 1124 lines, but the file now ends after 1024: 20 bytes x 4 planes
    // x 1024 lines = 81920 bytes behind the header.
    std::filesystem::resize_file(strSpool, kPrnHeaderSize + 20 * 4 * 1024);
    const std::string strPlain = WritePlainJob(m_home.Path("next.prn"), 20, 100);

    std::atomic<int> nRenders{0};
    std::atomic<bool> bWaiting{false};
    const auto Render = [&](const std::string& strJob, const std::string& strBmp,
                            const std::function<bool()>& fnStop) {
        ++nRenders;
        // Set just before the renderer is entered, so Shutdown may arrive at any moment of the
        // render, not just once it waits for the chunk.
        bWaiting = true;
        return RenderWithQuorra(strJob, strBmp, fnStop);
    };
    int nClicks = 0;
    // The spool job is the selected row, so a finished build would click; nClicks staying 0
    // therefore says something.
    CPreviewBuilder builder(
        &m_window, m_home.Dir().string(), [&] { return strSpool; }, [&] { ++nClicks; }, Render);
    builder.Start(strSpool);
    builder.Start(strPlain);
    ASSERT_TRUE(PumpUntil([&] { return bWaiting.load(); }));
    builder.Shutdown();

    // Checked without pumping events first: the queue has to be empty as soon as Shutdown returns.
    EXPECT_EQ(builder.PendingCount(), 0);
    EXPECT_EQ(nRenders.load(), 1) << "the waiting build does not start once shut down";
    EXPECT_EQ(nClicks, 0);
    EXPECT_FALSE(std::filesystem::exists(PreviewBitmapPath(m_home.Dir().string(), strSpool)));
    EXPECT_FALSE(std::filesystem::exists(PreviewBitmapPath(m_home.Dir().string(), strPlain)));
    builder.Start(strPlain);
    EXPECT_EQ(builder.PendingCount(), 0) << "nothing starts after shutdown";
    EXPECT_EQ(nRenders.load(), 1);
}

TEST_F(PreviewBuilderTest, ABuildWaitingToClickDoesNotHoldUpTheEnd) {
    // The window thread runs no events here, so the build's click can only wait.
    for (const bool bWindowGoesFirst : {false, true}) {
        SCOPED_TRACE(bWindowGoesFirst ? "window destroyed first" : "builder shut down");
        auto pWindow = std::make_unique<QObject>();
        std::atomic<bool> bRendered{false};
        int nClicks = 0;
        // The render function succeeds at once and the selected row equals the started job, so a
        // click is due and the build goes on to ask for it.
        auto pBuilder = std::make_unique<CPreviewBuilder>(
            pWindow.get(), m_home.Dir().string(), [] { return std::string("job"); }, [&] { ++nClicks; },
            [&](const std::string&, const std::string&, const std::function<bool()>&) {
                bRendered = true;
                return true;
            });
        pBuilder->Start("job");
        // Sleeps instead of calling PumpUntil, because running events would let the click through
        // and spoil the case.
        while (!bRendered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let it reach the click
        if (bWindowGoesFirst)
            pWindow.reset();
        pBuilder.reset(); // joins
        // Does nothing when the window went first; otherwise the window outlives the builder.
        pWindow.reset();
        // Gives a click still queued its chance to run now that builder and window are gone; the
        // count must stay 0.
        QCoreApplication::processEvents();
        EXPECT_EQ(nClicks, 0);
    }
}

} // namespace

TEST_F(PreviewBuilderTest, APreviewKeepsTheJobsDropCountsBesideItsBitmap) {
    const std::string strJob = testsupport::MakeInksJob(m_home.Path("inks.prn"), 360, 360, 809, 700, 4);
    ASSERT_FALSE(strJob.empty());
    CPreviewBuilder builder(
        &m_window, m_home.Dir().string(), [] { return std::string(); }, [] {});
    builder.Start(strJob);
    ASSERT_TRUE(PumpUntil([&] { return builder.PendingCount() == 0; }));
    const std::string strCounts = DotCountsPath(m_home.Dir().string(), strJob);
    // The counts path can be derived from the job or from its bitmap, and both ways must lead to
    // the same file.
    EXPECT_EQ(strCounts, DotCountsPathOfBitmap(PreviewBitmapPath(m_home.Dir().string(), strJob)));
    const auto counts = ReadDotCountsFile(strCounts);
    ASSERT_TRUE(counts) << counts.Error();
    // The expected counts are worked out from the job's header, not taken from the builder's own
    // output.
    EXPECT_EQ(*counts, testsupport::ExpectedInksCounts(*ReadPrnHeader(strJob)));
    RemovePreviewFiles(m_home.Dir().string(), strJob);
    EXPECT_FALSE(std::filesystem::exists(strCounts)) << "the counts go with the bitmap";
}
