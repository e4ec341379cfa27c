// The queue window's side of the network receiver: settings, and the announcements and aborts
// of jobs arriving over TCP, handed to the queue core on the window thread.
#include <filesystem>
#include <system_error>

#include "DotCounts.h"
#include "FileUtil.h"
#include "Log.h"
#include "NetReceiver.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "ServerAddress.h"
#include "SpoolLayout.h"
#include "WindowThread.h"

// Answers the receiver for the window: calls that touch the queue go through the window's gate.
class CQueueReceiverHost : public INetReceiverHost {
public:
    explicit CQueueReceiverHost(CPrintJobWnd& wnd) : m_wnd(wnd) {}

    // The settings are read from here under their lock.
    std::string GetSpoolFolder() override {
        std::lock_guard lock(m_wnd.m_csSettings);
        return m_wnd.m_strSpoolPath;
    }
    std::array<int, 9> GetPassByStep() override {
        std::lock_guard lock(m_wnd.m_csSettings);
        std::array<int, 9> a{};
        std::copy(std::begin(m_wnd.m_nPassByStep), std::end(m_wnd.m_nPassByStep), a.begin());
        return a;
    }
    bool GetDeleteAfterPrint() override {
        std::lock_guard lock(m_wnd.m_csSettings);
        return m_wnd.m_bDeleteAfterPrint;
    }
    void OnNetJobReady(const std::string& strPath, int nPasses) override {
        m_wnd.m_gate.Call([&] { m_wnd.m_pQueue->OnNetJobReady(strPath, nPasses); });
    }
    void OnNetJobAborted(const std::string& strPath) override {
        m_wnd.m_gate.Call([&] { m_wnd.m_pQueue->OnNetJobAborted(strPath); });
    }
    void ShowMessage(const std::string& strText, const std::string& strCaption) override {
        m_wnd.m_gate.Call([&] {
            ShowMessageBox(nullptr, QString::fromStdString(strText), QString::fromStdString(strCaption));
        });
    }
    bool TakeGiveUpRequest(const std::string& strPath) override {
        return m_wnd.m_pQueue->NetJobs().TakeGiveUpRequest(strPath);
    }
    bool MarkArrived(const std::string& strPath) override {
        return m_wnd.m_pQueue->NetJobs().MarkArrived(strPath);
    }
    void RequestPreview(const std::string& strPath) override {
        m_wnd.m_gate.Call([&] {
            if (m_wnd.m_fnBuildPreview)
                m_wnd.m_fnBuildPreview(strPath);
        });
    }
    void OnNetJobCounted(const std::string& strPath, const SDotCounts& counts) override {
        const std::string strFile = DotCountsPath(m_wnd.m_strHome, strPath);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(strFile).parent_path(), ec);
        if (Status st = WriteDotCountsFile(strFile, counts); !st) {
            LogWarning("receiver", "cannot keep the drop counts of " + strPath + ": " + st.Error());
            return;
        }
        m_wnd.m_gate.Call([&] { m_wnd.OnDotCountsReady(strPath); });
    }
    bool IsJobPrinting(const std::string& strPath) override {
        return m_wnd.m_pQueue->IsPathOnMachine(strPath);
    }

private:
    CPrintJobWnd& m_wnd;
};

struct CPrintJobWnd::Receiver {
    explicit Receiver(CPrintJobWnd& wnd) : host(wnd), receiver(host) {}
    CQueueReceiverHost host;
    CNetReceiver receiver;
    std::string strHostAddress;
};

void CPrintJobWnd::ReceiverDeleter::operator()(Receiver* p) const {
    delete p;
}

void CPrintJobWnd::ApplyNetSettings(int nNetCopies, bool bDeleteAfterPrint, bool bShowInkDialog) {
    {
        std::lock_guard lock(m_csSettings);
        m_bDeleteAfterPrint = bDeleteAfterPrint;
    }
    SQueueSettings settings = m_pQueue->Settings();
    settings.nNetCopies = nNetCopies;
    settings.bDeleteAfterPrint = bDeleteAfterPrint;
    settings.bShowInkDialog = bShowInkDialog;
    m_pQueue->SetSettings(settings);
}

void CPrintJobWnd::StartReceiver() {
    const NetSettings s = LoadNetSettings(m_strHome);
    m_nTcpPort = s.nTcpPort;
    {
        std::lock_guard lock(m_csSettings);
        m_strSpoolPath = s.strSpoolPath;
        std::copy(s.nPassByStep.begin(), s.nPassByStep.end(), m_nPassByStep);
    }
    ApplyNetSettings(s.nNetCopies, s.bDeleteAfterPrint, s.bShowInkDialog);
    m_pReceiver.reset(new Receiver(*this));
    m_pReceiver->strHostAddress = ChooseServerAddress(s.listen.bindAddress, InterfaceAddresses());
    // Jobs whose arrival a crash cut off can never print; their chunks would only fill the disk.
    RemoveUnfinishedSpoolJobs(s.strSpoolPath);
    if (Status status = m_pReceiver->receiver.StartListening(m_nTcpPort); !status)
        LogError("receiver", "cannot listen on port " + std::to_string(m_nTcpPort) + ": " + status.Error());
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
    std::string strSpool;
    {
        std::lock_guard lock(m_csSettings);
        strSpool = m_strSpoolPath;
    }
    auto mb = ::GetSpoolFreeMB(strSpool);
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
