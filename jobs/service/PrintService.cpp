#include "PrintService.h"

#include <QTimer>

#include "CountersService.h"
#include "FileUtil.h"
#include "JobIntake.h"
#include "LocalTime.h"
#include "Log.h"
#include "MaintenanceService.h"
#include "NetReceiver.h"
#include "PrintedHistory.h"
#include "ServerAddress.h"
#include "ServiceEvents.h"
#include "ServiceReceiverHost.h"
#include "SettingsStore.h"
#include "SpoolFolder.h"
#include "TanksService.h"

// The print threads reach the queue through the service's gate.
class CPrintService::COwnerGate : public IOwnerThread {
public:
    explicit COwnerGate(CWindowCallGate& gate) : m_gate(gate) {}
    bool Call(const std::function<void()>& fn) override { return m_gate.Call(fn); }
    void Close() override { m_gate.Close(); }

private:
    CWindowCallGate& m_gate;
};

// With nobody to ask, every question is answered no, on the next turn of the event loop.
class CPrintService::CNoPrompts : public IQueuePrompts {
public:
    explicit CNoPrompts(CPrintService& service) : m_service(service) {}
    void AskInkAndArea(JobId nJob, const std::string&) override {
        Post([nJob](CPrintQueue& queue) { queue.OnInkAnswer(nJob, std::nullopt); });
    }
    void ConfirmDeleteReady(const std::vector<JobId>& jobs) override {
        Post([jobs](CPrintQueue& queue) { queue.OnDeleteReadyAnswer(jobs, false, false); });
    }
    void ConfirmDeleteActive(const std::vector<JobId>& jobs) override {
        Post([jobs](CPrintQueue& queue) { queue.OnDeleteActiveAnswer(jobs, false); });
    }
    // Nobody has said the bed is ready: the job is held and nothing else starts by itself.
    void ConfirmNextJob(JobId nJob, const std::string&, int) override {
        Post([nJob](CPrintQueue& queue) { queue.OnConfirmNextAnswer(nJob, false); });
    }
    void ConfirmReleaseAndStart(const std::vector<JobId>& jobs) override {
        Post([jobs](CPrintQueue& queue) { queue.OnReleaseAndStartAnswer(jobs, false); });
    }
    // Nobody has said to start it anyway: it stays held.
    void ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string&) override {
        Post([jobs](CPrintQueue& queue) { queue.OnStartAnywayAnswer(jobs, false); });
    }
    void ShowError(const std::string& strText, const std::string& strCaption, bool) override {
        LogError("queue", strCaption + ": " + strText);
    }

private:
    void Post(std::function<void(CPrintQueue&)> fn) {
        CWindowCallGate::Post(&m_service, [pService = &m_service, fn] { fn(pService->Queue()); });
    }
    CPrintService& m_service;
};

// The queue's one prompts reference, passed on to whoever answers now.
class CPrintService::CPromptsSwitch : public IQueuePrompts {
public:
    explicit CPromptsSwitch(IQueuePrompts& fallback) : m_fallback(fallback) {}
    void Set(IQueuePrompts* p) { m_p = p; }
    void AskInkAndArea(JobId nJob, const std::string& strPath) override {
        Now().AskInkAndArea(nJob, strPath);
    }
    void ConfirmDeleteReady(const std::vector<JobId>& jobs) override { Now().ConfirmDeleteReady(jobs); }
    void ConfirmDeleteActive(const std::vector<JobId>& jobs) override { Now().ConfirmDeleteActive(jobs); }
    void ConfirmNextJob(JobId nJob, const std::string& strPath, int nCopies) override {
        Now().ConfirmNextJob(nJob, strPath, nCopies);
    }
    void ConfirmReleaseAndStart(const std::vector<JobId>& jobs) override {
        Now().ConfirmReleaseAndStart(jobs);
    }
    void ConfirmStartAnyway(const std::vector<JobId>& jobs, const std::string& strWhy) override {
        Now().ConfirmStartAnyway(jobs, strWhy);
    }
    void ShowError(const std::string& strText, const std::string& strCaption, bool bOwned) override {
        Now().ShowError(strText, strCaption, bOwned);
    }

private:
    IQueuePrompts& Now() { return m_p ? *m_p : m_fallback; }
    IQueuePrompts& m_fallback;
    IQueuePrompts* m_p = nullptr;
};

CPrintService::CPrintService(const std::string& strHome, CIniFile& profile,
                             std::unique_ptr<IMachine> pMachine, QObject* pParent)
    : QObject(pParent), m_strHome(WithTrailingSeparator(strHome)), m_profile(profile),
      m_identity(ReadConsoleIdentity(profile, LocalHostName())), m_gate(this) {
    setObjectName("CPrintService");
    m_pOwner = std::make_unique<COwnerGate>(m_gate);
    m_pMachine = pMachine ? std::move(pMachine) : std::make_unique<CZentrixMachine>();
    m_pNoPrompts = std::make_unique<CNoPrompts>(*this);
    m_pPrompts = std::make_unique<CPromptsSwitch>(*m_pNoPrompts);
    IQueueHost& host = *this;
    m_pQueue = std::make_unique<CPrintQueue>(m_strHome, m_profile, *m_pMachine, *m_pPrompts, host, *m_pOwner);
    m_pTanks = std::make_unique<CServiceTanks>(*m_pQueue, m_strHome, m_profile, [this]() -> std::int64_t {
        const Result<std::uint64_t> free = GetSpoolFreeBytes(NetSettings().strSpoolPath);
        return free ? std::int64_t(*free) : -1;
    });
    connect(this, &CPrintService::DotCountsReady, m_pTanks.get(), &CServiceTanks::OnCountsReady);
    m_pCounters = std::make_unique<CServiceCounters>(*m_pQueue, m_strHome);
    m_pMaintenance = std::make_unique<CServiceMaintenance>(*m_pQueue, *m_pCounters, m_profile, m_strHome);
    m_pEvents = std::make_unique<CServiceEvents>(*this);
}

CPrintService::~CPrintService() {
    Shutdown();
}

void CPrintService::Start() {
    const ::NetSettings s = LoadNetSettings(m_strHome);
    m_nTcpPort = s.nTcpPort;
    {
        std::lock_guard lock(m_csSettings);
        m_netSettings.strSpoolPath = s.strSpoolPath;
        m_netSettings.nPassByStep = s.nPassByStep;
    }
    SServiceNetSettings net = NetSettings();
    net.nNetCopies = s.nNetCopies;
    net.bDeleteAfterPrint = s.bDeleteAfterPrint;
    net.bShowInkDialog = s.bShowInkDialog;
    ApplyNetSettings(net);
    ApplyQueueControlSettings();
    m_pReceiverHost = std::make_unique<CServiceReceiverHost>(*this);
    m_pIntake = std::make_unique<CJobIntake>(*m_pReceiverHost);
    // Posted, so that no sender waits for whoever listens.
    m_pIntake->SetOnEnded([this](const SIntakeOutcome& outcome, const SJobOrigin& origin) {
        CWindowCallGate::Post(this, [this, outcome, origin] { emit IntakeEnded(outcome, origin); });
    });
    m_pReceiver = std::make_unique<CNetReceiver>(*m_pIntake);
    m_strHostAddress = ChooseServerAddress(s.listen.bindAddress, InterfaceAddresses());
    // Jobs whose arrival a crash cut off can never print; their chunks would only fill the disk.
    RemoveUnfinishedSpoolJobs(s.strSpoolPath);
    CheckReceiver(); // listens, or says why it cannot
    m_pWatch = new QTimer(this);
    m_pWatch->setInterval(kReceiverCheckMs);
    connect(m_pWatch, &QTimer::timeout, this, &CPrintService::CheckReceiver);
    m_pWatch->start();
    RefreshMachineState(true);
    m_pQueue->LoadRecent();
    m_pTanks->Start();
    // The runs a crash cut off are in the run log now.
    m_pCounters->Start(m_pQueue->NowMs() / 1000);
    m_pMaintenance->Start();
    // Holds until a time end within a second of it.
    m_pHoldClock = new QTimer(this);
    m_pHoldClock->setInterval(1000);
    connect(m_pHoldClock, &QTimer::timeout, this, [this] { m_pQueue->ReleaseDueHolds(); });
    m_pHoldClock->start();
    // After the restore: a source that finds a job of its own in the queue must not take it again.
    m_bStarted = true;
    for (const auto& pSource : m_arrJobSources)
        pSource->StartTaking();
}

void CPrintService::OnQueueSwitchChanged() {
    if (m_pEvents)
        m_pEvents->OnQueueSwitchChanged("stop-after-job", m_pQueue->StopAfterCurrent());
    emit QueueSwitchChanged();
}

void CPrintService::ApplyQueueControlSettings() {
    SQueueSettings settings = m_pQueue->Settings();
    settings.bHoldArrivals = settings::ReadInt(m_profile, settings::kHoldArrivals) != 0;
    settings.bConfirmBeforeNext = settings::ReadInt(m_profile, settings::kConfirmBeforeNext) != 0;
    const std::string strUntil = m_profile.GetString(settings::kQueue, settings::kHoldArrivalsUntil, "");
    const std::optional<int> until = ParseClockTime(strUntil);
    if (!strUntil.empty() && !until)
        LogWarning("queue", "[Queue] HoldArrivalsUntil=" + strUntil +
                                " is no time (HH:MM): arrivals are held until released");
    settings.nHoldArrivalsUntil = until.value_or(-1);
    m_pQueue->SetSettings(settings);
}

void CPrintService::AddJobSource(std::unique_ptr<IServiceJobSource> pSource) {
    if (m_bShutDown)
        return;
    m_arrJobSources.push_back(std::move(pSource));
    if (m_bStarted)
        m_arrJobSources.back()->StartTaking();
}

void CPrintService::Shutdown() {
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    if (m_pWatch)
        m_pWatch->stop();
    if (m_pHoldClock)
        m_pHoldClock->stop();
    // The other sources take no more; workers waiting for the owner thread are let go, so that
    // they can be joined; then the sources end, before the receiver and the intake.
    for (const auto& pSource : m_arrJobSources)
        pSource->StopTaking();
    m_gate.Close();
    for (const auto& pSource : m_arrJobSources)
        pSource->WaitStopped();
    // Stop the receiver, save the list, then let the listening socket go.
    if (m_pReceiver)
        m_pReceiver->Stop();
    m_pQueue->Save();
    m_pReceiver.reset();
    m_pQueue->Shutdown();
    m_pTanks->Stop();
    // Folders whose removal has begun are gone before the program ends; one it cannot wait for
    // (a crash) is taken by the next start's cleanup.
    m_remover.Finish();
}

void CPrintService::ReloadIdentity() {
    const SConsoleIdentity identity = ReadConsoleIdentity(m_profile, LocalHostName());
    if (identity == m_identity)
        return;
    LogInfo("console", "name \"" + identity.strName + "\"" +
                           (identity.strLocation.empty() ? std::string() : ", at " + identity.strLocation));
    m_identity = identity;
    emit IdentityChanged();
}

// --- the machine-state model ----------------------------------------------------------------

const SMachineState& CPrintService::RefreshMachineState(bool bAskConnection) {
    const bool bConnected = bAskConnection ? m_pMachine->IsConnected() : m_state.State().bConnected;
    if (bAskConnection)
        m_pCounters->OnConnection(bConnected);
    const int nWord = bConnected ? m_pMachine->StateWord() : m_state.State().nStateWord;
    if (m_state.Update(bConnected, nWord, m_pQueue->PausedBy()))
        emit MachineStateChanged();
    return m_state.State();
}

void CPrintService::SetInkAlarm(bool bAlarm) {
    if (m_state.SetInkAlarm(bAlarm))
        emit MachineStateChanged();
}

// --- what the queue asks of its surroundings ------------------------------------------------

void CPrintService::SetPrompts(IQueuePrompts* pPrompts) {
    m_pPrompts->Set(pPrompts);
    // An ink question whose asker went before the operator answered would keep the queue asking
    // for ever: it is asked again of whoever answers now.
    if (const JobId nAsked = m_pQueue->AskedJob(); nAsked != kNoJob)
        if (const SQueueJob* pJob = m_pQueue->Jobs().Find(nAsked))
            m_pPrompts->AskInkAndArea(nAsked, pJob->strPath);
    // The same for the confirmation before the next job.
    if (const JobId nConfirm = m_pQueue->ConfirmingJob(); nConfirm != kNoJob)
        if (const SQueueJob* pJob = m_pQueue->Jobs().Find(nConfirm))
            m_pPrompts->ConfirmNextJob(nConfirm, pJob->strPath, pJob->nCopies);
}

void CPrintService::BuildPreview(const std::string& strPath) {
    if (m_fnBuildPreview)
        m_fnBuildPreview(strPath);
    else
        m_arrPreviewsAsked.push_back(strPath);
}

void CPrintService::SetPreviewBuilder(std::function<void(const std::string&)> fn) {
    m_fnBuildPreview = std::move(fn);
    if (!m_fnBuildPreview)
        return;
    // After the window shows, so that a long list of pictures never delays the start.
    QMetaObject::invokeMethod(
        this,
        [this] {
            std::vector<std::string> asked;
            asked.swap(m_arrPreviewsAsked);
            for (const std::string& strPath : asked)
                if (m_pQueue->Jobs().IndexOfPath(strPath) >= 0)
                    BuildPreview(strPath);
        },
        Qt::QueuedConnection);
}

void CPrintService::AddHistoryRecord(const PrintedJobRecord& record) {
    if (m_pHistory) {
        m_pHistory->AddPrintedJob(record);
        return;
    }
    // No list holds the file now (the window has gone): the record goes to the file itself.
    if (auto appended = AppendPrintedRecord(PreparePrintedHistory(m_strHome), PrintedRowOf(record));
        !appended)
        LogError("history", "cannot keep the record of " + record.strFile + ": " + appended.Error());
}

void CPrintService::NotifyReceiverGiveUp() {
    if (m_pReceiver)
        m_pReceiver->NotifyGiveUp();
    for (const auto& pSource : m_arrJobSources)
        pSource->NotifyGiveUp();
}

// --- the receiver ---------------------------------------------------------------------------

SServiceNetSettings CPrintService::NetSettings() const {
    std::lock_guard lock(m_csSettings);
    return m_netSettings;
}

void CPrintService::ApplyNetSettings(const SServiceNetSettings& net) {
    {
        std::lock_guard lock(m_csSettings);
        m_netSettings = net;
    }
    SQueueSettings settings = m_pQueue->Settings();
    settings.nNetCopies = net.nNetCopies;
    settings.bDeleteAfterPrint = net.bDeleteAfterPrint;
    settings.bShowInkDialog = net.bShowInkDialog;
    m_pQueue->SetSettings(settings);
}

void CPrintService::CheckReceiver() {
    if (!m_pReceiver)
        return;
    // Logged when it starts failing, when the reason changes and when it works again; not every time.
    const auto report = [](std::string& strLogged, const std::string& strNow, const std::string& strWorks) {
        if (strNow == strLogged)
            return;
        if (!strNow.empty())
            LogError("receiver",
                     strNow + "; tried again every " + std::to_string(kReceiverCheckMs / 1000) + " s");
        else
            LogInfo("receiver", strWorks);
        strLogged = strNow;
    };
    const std::string strSpool = NetSettings().strSpoolPath;
    const Status spool = PrepareSpoolFolder(strSpool);
    report(m_strSpoolProblem, spool ? std::string() : spool.Error(),
           "the spool folder " + strSpool + " can be written again");
    // Below the intake's margin every job is refused, however small; a folder that cannot be
    // written is the problem then, not its space.
    const Result<std::uint64_t> freeBytes = GetSpoolFreeBytes(strSpool);
    const bool bSpaceLow = spool && freeBytes && *freeBytes < std::uint64_t(CJobIntake::kSpaceMargin);
    m_nSpoolFreeBytes = freeBytes ? std::int64_t(*freeBytes) : -1;
    if (bSpaceLow != m_bSpaceLow) {
        // Logged as it starts and ends, not as the figure moves.
        if (bSpaceLow)
            LogError("receiver", "too little free space in " + strSpool + ": " +
                                     std::to_string(*freeBytes / 1000000) + " MB free, " +
                                     std::to_string(CJobIntake::kSpaceMargin / 1000000) +
                                     " MB are kept free beyond each job; every job is refused");
        else
            LogInfo("receiver", "enough free space in " + strSpool + " again");
        m_bSpaceLow = bSpaceLow;
    }
    if (ListeningPort() < 0) {
        const Status listen = m_pReceiver->StartListening(m_nTcpPort);
        report(m_strPortProblem,
               listen ? std::string()
                      : "cannot listen on port " + std::to_string(m_nTcpPort) + ": " + listen.Error(),
               "listening on port " + std::to_string(m_nTcpPort) + " again");
    }
    TellReceiverReport();
}

void CPrintService::TellReceiverReport() {
    if (const SReceiverReport now = ReceiverReport(); !(now == m_lastReport)) {
        m_lastReport = now;
        emit ReceiverReportChanged();
    }
}

SReceiverReport CPrintService::ReceiverReport() const {
    SReceiverReport r;
    r.nPort = m_nTcpPort;
    r.bListening = ListeningPort() >= 0;
    r.strSpool = NetSettings().strSpoolPath;
    r.bSpoolWritable = !m_pReceiver || m_strSpoolProblem.empty();
    r.bSpaceLow = m_pReceiver && m_bSpaceLow;
    r.nSpoolFreeBytes = m_nSpoolFreeBytes;
    return r;
}

void CPrintService::SetListenerProblem(const std::string& strListener, const QString& strProblem) {
    if (strProblem.isEmpty())
        m_listenerProblems.erase(strListener);
    else
        m_listenerProblems[strListener] = strProblem;
}

QStringList CPrintService::ListenerProblems() const {
    QStringList problems;
    for (const auto& [strListener, strProblem] : m_listenerProblems)
        problems << strProblem;
    return problems;
}

long long CPrintService::SpoolFreeMB() const {
    auto mb = ::GetSpoolFreeMB(NetSettings().strSpoolPath);
    return mb ? static_cast<long long>(*mb) : 0;
}

int CPrintService::ListeningPort() const {
    return m_pReceiver ? m_pReceiver->ListeningPort() : -1;
}

Status CPrintService::SetTcpPort(int nPort) {
    if (!m_pReceiver)
        return Status::Fail("the receiver is not running");
    const int nBefore = ListeningPort();
    Status status = m_pReceiver->StartListening(nPort);
    if (status)
        m_nTcpPort = nPort;
    if (status && ListeningPort() != nBefore)
        emit ListeningPortChanged(ListeningPort());
    TellReceiverReport();
    return status;
}
