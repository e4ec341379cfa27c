// The queue's side of the network receiver: settings, the registry of network jobs, and the
// announcements and aborts of jobs arriving over TCP.
#include <QString>

#include "FileUtil.h"
#include "WindowThread.h"
#include "PrintJobWnd.h"
#include "SpoolLayout.h"
#include "NetReceiver.h"
#include "zentrix.h"

namespace {

bool SamePath(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// Answers the receiver for the window: calls that touch rows go through the window's gate.
class CQueueReceiverHost : public INetReceiverHost {
public:
    CQueueReceiverHost(CPrintJobWnd& wnd, CWindowCallGate& gate, std::mutex& csNetJobs,
                       std::vector<unsigned>& flags)
        : m_wnd(wnd), m_gate(gate), m_csNetJobs(csNetJobs), m_flags(flags) {}

    std::function<std::string()> fnSpool;
    std::function<std::array<int, 9>()> fnPassByStep;
    std::function<bool()> fnDeleteAfterPrint;
    std::function<void(const std::string&, int)> fnReady;
    std::function<void(const std::string&)> fnAborted;
    std::function<void(const std::string&)> fnPreview;
    std::function<bool(const std::string&)> fnIsPrinting;

    // The settings are set before listening starts and read from here under their lock.
    std::string GetSpoolFolder() override { return fnSpool(); }
    std::array<int, 9> GetPassByStep() override { return fnPassByStep(); }
    bool GetDeleteAfterPrint() override { return fnDeleteAfterPrint(); }
    void OnNetJobReady(const std::string& strPath, int nPasses) override {
        m_gate.Call([&] { fnReady(strPath, nPasses); });
    }
    void OnNetJobAborted(const std::string& strPath) override {
        m_gate.Call([&] { fnAborted(strPath); });
    }
    void ShowMessage(const std::string& strText, const std::string& strCaption) override {
        m_gate.Call([&] {
            ShowMessageBox(nullptr, QString::fromStdString(strText), QString::fromStdString(strCaption));
        });
    }
    bool TakeGiveUpRequest(const std::string& strPath) override {
        std::lock_guard lock(m_csNetJobs);
        const int nIndex = m_wnd.FindNetJobLocked(strPath);
        if (nIndex < 0 || !(m_flags[std::size_t(nIndex)] & 0x40u))
            return false;
        m_wnd.EraseNetJobLocked(nIndex);
        return true;
    }
    bool MarkArrived(const std::string& strPath) override {
        std::lock_guard lock(m_csNetJobs);
        const int nIndex = m_wnd.FindNetJobLocked(strPath);
        if (nIndex < 0)
            return true;
        if (m_flags[std::size_t(nIndex)] & 0x40u) {
            m_wnd.EraseNetJobLocked(nIndex);
            return false;
        }
        m_flags[std::size_t(nIndex)] |= 2u;
        return true;
    }
    void RequestPreview(const std::string& strPath) override {
        m_gate.Call([&] { fnPreview(strPath); });
    }
    bool IsJobPrinting(const std::string& strPath) override { return fnIsPrinting(strPath); }

private:
    CPrintJobWnd& m_wnd;
    CWindowCallGate& m_gate;
    std::mutex& m_csNetJobs;
    std::vector<unsigned>& m_flags;
};

struct CPrintJobWnd::Receiver {
    explicit Receiver(CPrintJobWnd& wnd)
        : host(wnd, wnd.m_gate, wnd.m_csNetJobs, wnd.m_arrNetJobFlags), receiver(host) {}
    CQueueReceiverHost host;
    CNetReceiver receiver;
    std::string strHostAddress;
};

void CPrintJobWnd::ReceiverDeleter::operator()(Receiver* p) const {
    delete p;
}

void CPrintJobWnd::StartReceiver() {
    const NetSettings s = LoadNetSettings(m_strHome);
    m_nTcpPort = s.nTcpPort;
    m_nNetCopies = s.nNetCopies;
    m_bDeleteAfterPrint = s.bDeleteAfterPrint;
    m_bShowInkDialog = s.bShowInkDialog;
    m_strSpoolPath = s.strSpoolPath;
    std::copy(s.nPassByStep.begin(), s.nPassByStep.end(), m_nPassByStep);

    m_pReceiver.reset(new Receiver(*this));
    CQueueReceiverHost& host = m_pReceiver->host;
    host.fnSpool = [this] {
        std::lock_guard lock(m_csSettings);
        return m_strSpoolPath;
    };
    host.fnPassByStep = [this] {
        std::lock_guard lock(m_csSettings);
        std::array<int, 9> a{};
        std::copy(std::begin(m_nPassByStep), std::end(m_nPassByStep), a.begin());
        return a;
    };
    host.fnDeleteAfterPrint = [this] {
        std::lock_guard lock(m_csSettings);
        return m_bDeleteAfterPrint != 0;
    };
    host.fnReady = [this](const std::string& strPath, int nPasses) { OnNetJobReady(strPath, nPasses); };
    host.fnAborted = [this](const std::string& strPath) { OnNetJobAborted(strPath); };
    host.fnPreview = [this](const std::string& strPath) {
        if (m_fnBuildPreview)
            m_fnBuildPreview(strPath);
    };
    host.fnIsPrinting = [this](const std::string& strPath) { // any thread
        std::lock_guard lock(m_csPrintFile);
        return (m_bPrinting || m_bPaused) && SamePath(strPath, m_strPrintingPath);
    };
    m_pReceiver->strHostAddress = GetHostAddress();
    // Jobs whose arrival a crash cut off can never print; their chunks would only fill the disk.
    RemoveUnfinishedSpoolJobs(m_strSpoolPath);
    if (Status status = m_pReceiver->receiver.StartListening(m_nTcpPort); !status)
        std::fprintf(stderr, "vantrel: cannot listen on port %d: %s\n", m_nTcpPort, status.Error().c_str());
}

void CPrintJobWnd::StopReceiver() {
    if (m_pReceiver)
        m_pReceiver->receiver.Stop();
    m_pReceiver.reset();
}

std::string CPrintJobWnd::HostAddress() const {
    return m_pReceiver ? m_pReceiver->strHostAddress : std::string();
}

long long CPrintJobWnd::GetSpoolFreeMB() const {
    auto mb = ::GetSpoolFreeMB(m_strSpoolPath);
    return mb ? static_cast<long long>(*mb) : 0;
}

int CPrintJobWnd::ListeningPort() const {
    return m_pReceiver ? m_pReceiver->receiver.ListeningPort() : -1;
}

Status CPrintJobWnd::SetTcpPort(int nPort) {
    if (!m_pReceiver)
        return Status::Fail("the receiver is not running");
    Status status = m_pReceiver->receiver.StartListening(nPort);
    if (status)
        m_nTcpPort = nPort;
    return status;
}

void CPrintJobWnd::NotifyReceiverGiveUp() {
    if (m_pReceiver)
        m_pReceiver->receiver.NotifyGiveUp();
}

void CPrintJobWnd::OnNetJobReady(const std::string& strPath, int nPasses) {
    {
        std::lock_guard lock(m_csNetJobs);
        m_arrNetJobPaths.push_back(strPath);
        m_arrNetJobFlags.push_back(0);
    }
    AddJob(strPath, false, false, m_nNetCopies, nPasses, 100, 1);
    const int nRow = FindRow(strPath);
    if (nRow < 0)
        return;
    if (m_bStartInProgress) {
        SetRowState(nRow, 41);
        m_arrJobsArrivedDuringStart.push_back(strPath);
        return;
    }
    for (int r = 0; r < rowCount(); ++r)
        if (r != nRow && (RowState(r) == JobState::Printing || RowState(r) == JobState::Paused)) {
            SetRowState(nRow, 41);
            return;
        }
    StartRowNow(nRow, strPath);
}

void CPrintJobWnd::OnNetJobAborted(const std::string& strPath) {
    int nRow = -1;
    for (int r = 0; r < rowCount() && nRow < 0; ++r)
        if (SamePath(RowPath(r), strPath))
            nRow = r;
    if (nRow < 0)
        return;
    // Only the job that is on the machine is cancelled; an aborted job that merely waited must
    // not stop another job's print.
    const JobState state = RowState(nRow);
    if (state == JobState::Printing || state == JobState::Paused) {
        CancelPrint();
        m_bPrinting = 0;
        m_bPaused = 0;
    }
    {
        std::lock_guard lock(m_csNetJobs);
        EraseNetJobLocked(FindNetJobLocked(strPath));
    }
    DeleteRow(nRow);
    SaveRecentJobs();
    DeleteFolderTree(FolderOfPath(strPath));
    ResumeFirstPausedJob();
}
