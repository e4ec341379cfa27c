#pragma once
// A fake print service for the receiver and a sender that talks to it as a RIP does. The fake
// gives each announced job an id, as the queue does, and the tests name the jobs by path.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "NetReceiver.h"
#include "SimFixture.h"
#include "SpoolLayout.h"
#include "TestPort.h"
#include "zentrix.h"

namespace fs = std::filesystem;

// Sizes of the files in a folder, by name.
inline std::map<std::string, std::uintmax_t> FolderFiles(const std::string& strFolder) {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(strFolder, ec))
        files[entry.path().filename().string()] = entry.file_size(ec);
    return files;
}

class CFakeHost : public INetReceiverHost {
public:
    struct Announcement {
        std::string strPath;
        int nPasses;
        std::map<std::string, std::uintmax_t> files; // the job folder as it was then
        SJobOrigin origin;
    };

    explicit CFakeHost(std::string strSpool) : m_strSpool(std::move(strSpool)) {}

    std::string GetSpoolFolder() override { return m_strSpool; }
    std::array<int, 9> GetPassByStep() override { return {0, 0, 2, 3, 4, 0, 6, 0, 8}; }
    bool GetDeleteAfterPrint() override { return bDeleteAfterPrint; }

    JobId OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) override {
        std::function<void(const std::string&)> fn;
        JobId nJob = kNoJob;
        {
            std::lock_guard lock(m_mutex);
            ready.push_back({strPath, nPasses, FolderFiles(FolderOfPath(strPath)), origin});
            registry[strPath] = 0;
            nJob = ++m_nLastId;
            m_paths[nJob] = strPath;
            fn = m_fnOnReady;
        }
        if (fn)
            fn(strPath);
        return nJob;
    }
    void OnNetJobAborted(JobId nJob) override {
        std::lock_guard lock(m_mutex);
        aborted.push_back(PathLocked(nJob));
    }
    void ShowMessage(const std::string& strText, const std::string& strCaption) override {
        std::lock_guard lock(m_mutex);
        messages.emplace_back(strText, strCaption);
    }
    bool TakeGiveUpRequest(JobId nJob) override {
        std::lock_guard lock(m_mutex);
        auto it = registry.find(PathLocked(nJob));
        if (it == registry.end() || !(it->second & 0x40))
            return false;
        registry.erase(it);
        return true;
    }
    bool MarkArrived(JobId nJob) override {
        std::lock_guard lock(m_mutex);
        const std::string strPath = PathLocked(nJob);
        auto it = registry.find(strPath);
        if (it != registry.end() && (it->second & 0x40)) {
            registry.erase(it);
            return false;
        }
        arrived.push_back(strPath);
        if (it != registry.end())
            it->second |= 2;
        return true;
    }
    void OnNetJobProgress(JobId nJob, const SNetJobProgress& p) override {
        std::lock_guard lock(m_mutex);
        progress[PathLocked(nJob)].push_back(p);
    }
    void RequestPreview(JobId nJob, const std::string& strPath) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(PathLocked(nJob), strPath);
        previews.push_back(strPath);
    }
    bool IsJobPrinting(JobId nJob) override {
        std::lock_guard lock(m_mutex);
        return nJob != kNoJob && PathLocked(nJob) == strPrinting;
    }
    void OnNetJobCounted(JobId nJob, const std::string& strPath, const SDotCounts& counts) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(PathLocked(nJob), strPath);
        counted.emplace_back(strPath, counts);
    }
    // The simulated machine, as the service's machine would ask it; a test may stand in for the
    // printer's line with nSentLines.
    double LongestImageMetres() override { return GetBoardMachineMode2Length(); }
    int SentLines() override {
        const int n = nSentLines.load();
        return n >= 0 ? n : GetSendLine();
    }

    void SetGiveUp(const std::string& strPath) {
        std::lock_guard lock(m_mutex);
        registry[strPath] |= 0x40;
    }
    // Runs on the receive thread, which may be reading it while a test replaces it.
    void SetOnReady(std::function<void(const std::string&)> fn) {
        std::lock_guard lock(m_mutex);
        m_fnOnReady = std::move(fn);
    }
    void SetPrinting(const std::string& strPath) {
        std::lock_guard lock(m_mutex);
        strPrinting = strPath;
    }
    std::size_t ArrivedCount() {
        std::lock_guard lock(m_mutex);
        return arrived.size();
    }
    std::size_t ReadyCount() {
        std::lock_guard lock(m_mutex);
        return ready.size();
    }

    std::atomic<bool> bDeleteAfterPrint{false};
    std::atomic<int> nSentLines{-1};

    // Read by the tests once the receiver is idle.
    std::mutex m_mutex;
    std::vector<Announcement> ready;
    std::vector<std::string> aborted, arrived, previews;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::pair<std::string, SDotCounts>> counted;
    std::map<std::string, unsigned> registry;
    std::map<std::string, std::vector<SNetJobProgress>> progress; // as reported, by path
    std::string strPrinting;

private:
    std::string PathLocked(JobId nJob) const {
        auto it = m_paths.find(nJob);
        return it == m_paths.end() ? std::string() : it->second;
    }
    std::string m_strSpool;
    JobId m_nLastId = 0;
    std::map<JobId, std::string> m_paths;                // under m_mutex
    std::function<void(const std::string&)> m_fnOnReady; // under m_mutex
};

// Sends bytes to 127.0.0.1:port on its own thread, then learns how the console ended the
// connection. Given nSendOnly it sends only that many bytes, then closes or stalls.
class CSender {
public:
    enum class EEnd { Close, Stall };
    enum class EPeerEnd { None, Orderly, Reset };

    // Returns once the connection is made (or refused), so senders queue in the order made.
    CSender(int nPort, std::string bytes, std::size_t nSendOnly = std::string::npos, EEnd end = EEnd::Close)
        : m_bytes(std::move(bytes)), m_nSendOnly(std::min(nSendOnly, m_bytes.size())),
          m_bPartial(nSendOnly != std::string::npos), m_end(end) {
        m_thread = std::thread([this, nPort] { Run(nPort); });
        WaitUntil([this] { return m_bTried.load(); });
    }
    ~CSender() { Join(); }

    void Release() { m_bRelease = true; }
    // Waits for the thread; a stalled sender is released first.
    void Join() {
        Release();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Connected() const { return m_bConnected; }
    // How the console ended the connection; waits for it (generously) unless released.
    EPeerEnd PeerEnd() {
        WaitUntil([this] { return m_bEnded.load(); });
        Join();
        return m_peerEnd;
    }

private:
    void Run(int nPort) {
        RunConnection(nPort);
        m_bEnded = true;
    }
    void RunConnection(int nPort) {
        const int fd = testsupport::ConnectToLoopback(nPort);
        if (fd < 0) {
            m_bTried = true;
            return;
        }
        m_bConnected = true;
        m_bTried = true;
        std::size_t nDone = 0;
        while (nDone < m_nSendOnly) {
            const ssize_t n = ::send(fd, m_bytes.data() + nDone, m_nSendOnly - nDone, MSG_NOSIGNAL);
            if (n <= 0) {
                // The reset is reported once: here, not again by a later recv.
                m_peerEnd = EPeerEnd::Reset;
                ::close(fd);
                return;
            }
            nDone += std::size_t(n);
        }
        if (m_bPartial && m_end == EEnd::Close) {
            ::close(fd);
            return;
        }
        // Wait for the console to end the connection (or for the test to let go).
        while (!m_bRelease) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char c;
            const ssize_t n = ::recv(fd, &c, 1, 0);
            if (n == 0)
                m_peerEnd = EPeerEnd::Orderly;
            else if (n < 0)
                m_peerEnd = EPeerEnd::Reset;
            else
                continue;
            break;
        }
        ::close(fd);
    }

    std::string m_bytes;
    std::size_t m_nSendOnly;
    bool m_bPartial;
    EEnd m_end;
    std::atomic<bool> m_bRelease{false};
    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bTried{false};
    std::atomic<bool> m_bEnded{false};
    EPeerEnd m_peerEnd = EPeerEnd::None;
    std::thread m_thread;
};

class NetReceiverTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        m_strSpool = m_strHome + "spool/";
        fs::create_directory(m_strSpool);
        m_pHost = std::make_unique<CFakeHost>(m_strSpool);
        m_pReceiver = std::make_unique<CNetReceiver>(*m_pHost);
        ASSERT_TRUE(m_pReceiver->StartListening(0).IsOk());
        m_nPort = m_pReceiver->ListeningPort();
        ASSERT_GT(m_nPort, 0);
    }
    void TearDown() override {
        m_pReceiver.reset();
        SimTest::TearDown();
    }

    std::vector<std::string> JobFolders() {
        std::vector<std::string> folders;
        for (const auto& entry : fs::directory_iterator(m_strSpool))
            folders.push_back(entry.path().filename().string());
        std::sort(folders.begin(), folders.end());
        return folders;
    }

    // Sends a small good job and waits until it has arrived. Connections are served in turn, so
    // afterwards everything about the connections before it is done.
    std::string SendGoodJobAndWait() {
        const std::size_t nBefore = m_pHost->ArrivedCount();
        const TestJob job = MakeJob(8, 2, 10);
        CSender sender(m_nPort, job.FileBytes());
        EXPECT_TRUE(WaitUntil([&] { return m_pHost->ArrivedCount() > nBefore; }));
        EXPECT_EQ(sender.PeerEnd(), CSender::EPeerEnd::Orderly);
        std::lock_guard lock(m_pHost->m_mutex);
        return m_pHost->arrived.empty() ? std::string() : m_pHost->arrived.back();
    }

    // Chunks in reading order: <stamp>.prn, then 1.prn, 2.prn, ...
    static std::string ConcatenateChunks(const std::string& strFirst) {
        std::string bytes = FileText(strFirst);
        const std::string strFolder = FolderOfPath(strFirst);
        for (int n = 1; fs::exists(strFolder + std::to_string(n) + ".prn"); ++n)
            bytes += FileText(strFolder + std::to_string(n) + ".prn");
        return bytes;
    }

    std::string m_strSpool;
    std::unique_ptr<CFakeHost> m_pHost;
    std::unique_ptr<CNetReceiver> m_pReceiver;
    int m_nPort = 0;
};
