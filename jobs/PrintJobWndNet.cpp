// The queue window's side of the network receiver: settings, and the announcements and aborts
// of jobs arriving over TCP, handed to the queue core on the window thread.
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "DotCounts.h"
#include "FileUtil.h"
#include "Log.h"
#include "NetReceiver.h"
#include "NoticeBox.h"
#include "PreviewPath.h"
#include "PrintJobWnd.h"
#include "ServerAddress.h"
#include "SpoolLayout.h"

// Answers the receiver for the window: calls that touch the queue go through the window's gate.
class CQueueReceiverHost : public INetReceiverHost {
public:
    CQueueReceiverHost(CPrintJobWnd& wnd, CNoticeBox& notices) : m_wnd(wnd), m_notices(notices) {}

    // The settings are read from here under their lock.
    std::string GetSpoolFolder() override {
        // The return value is copied before the guard is released, so the receive thread gets its
        // own string even if the window thread replaces the path straight afterwards.
        std::lock_guard lock(m_wnd.m_csSettings);
        return m_wnd.m_strSpoolPath;
    }
    std::array<int, 9> GetPassByStep() override {
        std::lock_guard lock(m_wnd.m_csSettings);
        // Copied into an array of its own under the lock, so a caller never sees a table that is
        // half old and half new.
        std::array<int, 9> a{};
        std::copy(std::begin(m_wnd.m_nPassByStep), std::end(m_wnd.m_nPassByStep), a.begin());
        return a;
    }
    bool GetDeleteAfterPrint() override {
        std::lock_guard lock(m_wnd.m_csSettings);
        return m_wnd.m_bDeleteAfterPrint;
    }
    void OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) override {
        // The lambda borrows the arguments by reference, so it relies on Call having finished with
        // it before it returns. Posting it for later, as ShowMessage does, would need copies.
        m_wnd.m_gate.Call([&] { m_wnd.m_pQueue->OnNetJobReady(strPath, nPasses, origin); });
    }
    void OnNetJobAborted(const std::string& strPath) override {
        m_wnd.m_gate.Call([&] { m_wnd.m_pQueue->OnNetJobAborted(strPath); });
    }
    // Posted, not waited for: a refused sender must not hold the next one until someone reads it.
    void ShowMessage(const std::string& strText, const std::string& strCaption) override;
    bool TakeGiveUpRequest(const std::string& strPath) override {
        // This and MarkArrived go straight to the queue's NetJobs() without the gate, so they do
        // not depend on the window thread being free.
        return m_wnd.m_pQueue->NetJobs().TakeGiveUpRequest(strPath);
    }
    bool MarkArrived(const std::string& strPath) override {
        return m_wnd.m_pQueue->NetJobs().MarkArrived(strPath);
    }
    void RequestPreview(const std::string& strPath) override {
        // The builder is tested inside the gate because SetPreviewBuilder assigns it on the
        // window's side. With no builder set the request is dropped here, whereas BuildPreview
        // keeps it for later.
        m_wnd.m_gate.Call([&] {
            if (m_wnd.m_fnBuildPreview)
                m_wnd.m_fnBuildPreview(strPath);
        });
    }
    void OnNetJobCounted(const std::string& strPath, const SDotCounts& counts) override {
        // The file is written on the caller's thread, and the window is told only once the write
        // has succeeded, so the details it then shows can find the counts. The result of
        // create_directories is not looked at; a folder that could not be made shows up as a
        // failed write, which is logged and ends the call.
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
    CNoticeBox& m_notices;
};

// The order of the members matters: host is built from notices and receiver from host. Destruction
// runs backwards, so the timer goes first, then the receiver, and only then the host and the
// notices it calls into.
struct CPrintJobWnd::Receiver {
    explicit Receiver(CPrintJobWnd& wnd) : notices(&wnd), host(wnd, notices), receiver(host) {}
    CNoticeBox notices; // the receiver's messages, shown one at a time
    CQueueReceiverHost host;
    CNetReceiver receiver;
    std::string strHostAddress;
    QTimer watch;                                // tries a port or spool that did not work again
    std::string strPortProblem, strSpoolProblem; // as last logged; empty while it works
};

void CQueueReceiverHost::ShowMessage(const std::string& strText, const std::string& strCaption) {
    // The texts are captured by value because the call runs after this method has returned. With
    // the notice box as context, Qt discards the call if the box is destroyed first.
    QMetaObject::invokeMethod(
        &m_notices,
        [pNotices = &m_notices, strText, strCaption] {
            pNotices->Show(QString::fromStdString(strText), QString::fromStdString(strCaption));
        },
        Qt::QueuedConnection);
}

// Defined here, where Receiver is a complete type. The header only declares it, so code that
// destroys the window elsewhere could not delete it itself.
void CPrintJobWnd::ReceiverDeleter::operator()(Receiver* p) const {
    delete p;
}

void CPrintJobWnd::ApplyNetSettings(int nNetCopies, bool bDeleteAfterPrint, bool bShowInkDialog) {
    {
        // The flag is kept twice: this copy under the lock for the receive thread, and one in the
        // queue's settings for the queue.
        std::lock_guard lock(m_csSettings);
        m_bDeleteAfterPrint = bDeleteAfterPrint;
    }
    // Read, changed and written back whole, so the queue settings not named here keep their
    // values.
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
        // The spool path and pass table are filled in before the receiver exists, so its first job
        // already finds them.
        std::lock_guard lock(m_csSettings);
        m_strSpoolPath = s.strSpoolPath;
        std::copy(s.nPassByStep.begin(), s.nPassByStep.end(), m_nPassByStep);
    }
    ApplyNetSettings(s.nNetCopies, s.bDeleteAfterPrint, s.bShowInkDialog);
    m_pReceiver.reset(new Receiver(*this));
    m_pReceiver->strHostAddress = ChooseServerAddress(s.listen.bindAddress, InterfaceAddresses());
    // Jobs whose arrival a crash cut off can never print; their chunks would only fill the disk.
    RemoveUnfinishedSpoolJobs(s.strSpoolPath);
    // Listening begins only after the clean-up above; a job arriving during it would still be
    // unfinished and could be taken for a leftover.
    CheckReceiver(); // listens, or says why it cannot
    m_pReceiver->watch.setInterval(kReceiverCheckMs);
    connect(&m_pReceiver->watch, &QTimer::timeout, this, &CPrintJobWnd::CheckReceiver);
    m_pReceiver->watch.start();
}

void CPrintJobWnd::CheckReceiver() {
    if (!m_pReceiver)
        return;
    // Logged when it starts failing, when the reason changes and when it works again; not every time.
    const auto report = [](std::string& strLogged, const std::string& strNow, const std::string& strWorks) {
        // An empty text means it works, and the stored text starts out empty, so a first check
        // that succeeds logs nothing.
        if (strNow == strLogged)
            return;
        if (!strNow.empty())
            LogError("receiver",
                     strNow + "; tried again every " + std::to_string(kReceiverCheckMs / 1000) + " s");
        else
            LogInfo("receiver", strWorks);
        strLogged = strNow;
    };
    std::string strSpool;
    {
        // Only the copy is made under the lock, so the receive thread does not wait for the disk
        // access that follows.
        std::lock_guard lock(m_csSettings);
        strSpool = m_strSpoolPath;
    }
    const Status spool = PrepareSpoolFolder(strSpool);
    report(m_pReceiver->strSpoolProblem, spool ? std::string() : spool.Error(),
           "the spool folder " + strSpool + " can be written again");
    // A listener that works is left alone; a negative port means there is none.
    if (ListeningPort() < 0) {
        const Status listen = m_pReceiver->receiver.StartListening(m_nTcpPort);
        report(m_pReceiver->strPortProblem,
               listen ? std::string()
                      : "cannot listen on port " + std::to_string(m_nTcpPort) + ": " + listen.Error(),
               "listening on port " + std::to_string(m_nTcpPort) + " again");
    }
}

SReceiverReport CPrintJobWnd::ReceiverReport() const {
    SReceiverReport r;
    // The port is the configured one, so it is filled in even while bListening is false.
    r.nPort = m_nTcpPort;
    r.bListening = ListeningPort() >= 0;
    {
        std::lock_guard lock(m_csSettings);
        r.strSpool = m_strSpoolPath;
    }
    // This is the result of the last CheckReceiver, not a fresh test of the disk. Without a
    // receiver nothing has been tested and the spool counts as writable.
    r.bSpoolWritable = !m_pReceiver || m_pReceiver->strSpoolProblem.empty();
    return r;
}

void CPrintJobWnd::StopReceiver() {
    // Stopped while the host and notices still exist, then destroyed. A second call finds a null
    // pointer and does nothing.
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
    // The :: selects the free function; without it the name would find this method, which takes no
    // argument. A reading that fails is returned as 0, the same as a full disk.
    auto mb = ::GetSpoolFreeMB(strSpool);
    return mb ? static_cast<long long>(*mb) : 0;
}

int CPrintJobWnd::ListeningPort() const {
    return m_pReceiver ? m_pReceiver->receiver.ListeningPort() : -1;
}

Status CPrintJobWnd::SetTcpPort(int nPort) {
    if (!m_pReceiver)
        return Status::Fail("the receiver is not running");
    // Read before the move so the signal goes out only when the port really changes: 9100 to 9200
    // emits 9200, 9100 to 9100 emits nothing, and a first success after -1 emits too. On failure
    // m_nTcpPort keeps its old value, which is the one CheckReceiver goes on trying.
    const int nBefore = ListeningPort();
    Status status = m_pReceiver->receiver.StartListening(nPort);
    if (status)
        m_nTcpPort = nPort;
    if (status && ListeningPort() != nBefore)
        emit ListeningPortChanged(ListeningPort());
    return status;
}

void CPrintJobWnd::NotifyReceiverGiveUp() {
    if (m_pReceiver)
        m_pReceiver->receiver.NotifyGiveUp();
}
