// vantrel-send against the console's own receiver: what a RIP that gives up leaves behind.
#include "NetFixtures.h"
#include "ToolTestSupport.h"

namespace {

class SendToConsoleTest : public NetReceiverTest {};

// The receiver's one slot is held by a connection that sent half a header and went quiet, so
// vantrel-send's job waits in the backlog, every byte of it in the console's buffers, until the
// sender gives up. When the slot frees the receiver reads that job whole: it must not take it.
TEST_F(SendToConsoleTest, AJobItsSenderGaveUpOnBehindAHeldSlotIsNotTaken) {
    const TestJob job = MakeJob(8, 2, 10);
    CSender holder(m_nPort, job.FileBytes(), 20, CSender::EEnd::Stall);
    ASSERT_TRUE(WaitUntil([&] { return JobFolders().size() == 1; }));
    const std::string strJob = m_strHome + "sent.prn";
    WriteFile(strJob, job.FileBytes());
    const ToolRun run = RunTool(m_strHome, "vantrel-send",
                                {strJob, "--port", std::to_string(m_nPort), "--quiet", "--timeout", "2"});
    EXPECT_EQ(run.nExitCode, 1);
    EXPECT_NE(run.strErr.find("took no bytes for 2 s"), std::string::npos) << run.strErr;
    holder.Join(); // its half header is refused; the sender's connection is served next

    const std::string strGood = SendGoodJobAndWait(); // served after it
    EXPECT_EQ(JobFolders(), std::vector<std::string>{fs::path(strGood).stem().string()});
    std::lock_guard lock(m_pHost->m_mutex);
    EXPECT_EQ(m_pHost->arrived, std::vector<std::string>{strGood}) << "the job given up was taken";
    EXPECT_EQ(m_pHost->ready.size(), 1u);
}

} // namespace
