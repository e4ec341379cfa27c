#pragma once
// CPrintService: the console's print service. The application builds it before any window and
// it outlives them: it owns the machine, the queue core with its print run, the network receiver
// with its settings, the hand-over of worker threads to the owner thread, the machine-state
// model, and where run-log lines and history records go. The queue window, the status page and
// later feeds are views of it: they read it (const), listen to it (the queue's observers and the
// signals below) and pass commands on to its queue.
//
// It lives on the thread that made it, the queue's owner thread. Worker threads (print runs, the
// receiver) reach that thread only through its gate, which Shutdown closes before it joins them.
// The rules for the operator's questions are CPrintQueue's: asked through IQueuePrompts,
// answered later by id.
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConsoleIdentity.h"
#include "IniFile.h"
#include "JobIntake.h"
#include "MachineStateModel.h"
#include "PrintQueue.h"
#include "Result.h"
#include "ServiceJobSource.h"
#include "SpoolRemover.h"
#include "WindowCallGate.h"

class QTimer;
class CServiceTanks;
class CNetReceiver;
class CServiceEvents;
class CServiceReceiverHost;

// Whether the receiver can take jobs, for the status bar and the page.
struct SReceiverReport {
    bool bListening = false; // on nPort
    int nPort = 0;
    bool bSpoolWritable = true; // strSpool exists and takes new job folders
    std::string strSpool;
    // Its disk has less free space than the intake keeps free beyond a job: every job is refused.
    bool bSpaceLow = false;
    std::int64_t nSpoolFreeBytes = -1; // as the last check found it; -1 when unknown
    bool operator==(const SReceiverReport&) const = default;
};

// The receiver's and the queue's share of the network print settings.
struct SServiceNetSettings {
    std::string strSpoolPath;            // ends with a separator
    std::array<int, 9> nPassByStep = {}; // by resolution step
    int nNetCopies = 1;
    bool bDeleteAfterPrint = false;
    bool bShowInkDialog = false;
};

class CPrintService : public QObject, private IQueueHost {
    Q_OBJECT
public:
    // strHome: the console's home (spool, Preview, run log). pMachine null: the machine-control
    // library's machine.
    CPrintService(const std::string& strHome, CIniFile& profile, std::unique_ptr<IMachine> pMachine = nullptr,
                  QObject* pParent = nullptr);
    ~CPrintService() override; // Shutdown
    CPrintService(const CPrintService&) = delete;
    CPrintService& operator=(const CPrintService&) = delete;

    // Reads the network settings, listens on the job port (or says why it cannot, and tries again
    // every kReceiverCheckMs), then restores the recent jobs: listen, then restore; then starts
    // the other job sources.
    void Start();
    // Lets workers waiting for the owner thread go, stops the other job sources, then the
    // receiver, saves the recent jobs, ends the print threads (a run still printing is cancelled)
    // and waits for the spool folders being removed; twice is once.
    void Shutdown();

    // A source of jobs besides the job port, owned by the service from now on: started by Start
    // (at once when the service has started), stopped by Shutdown before the receiver.
    void AddJobSource(std::unique_ptr<IServiceJobSource> pSource);

    CPrintQueue& Queue() { return *m_pQueue; }
    const CPrintQueue& Queue() const { return *m_pQueue; }
    // The ink tanks: their levels, refills, and whether a job would finish (TanksService.h).
    CServiceTanks& Tanks() { return *m_pTanks; }
    const CServiceTanks& Tanks() const { return *m_pTanks; }
    IMachine& Machine() const { return *m_pMachine; }
    const std::string& Home() const { return m_strHome; }
    // The one stream of what happens here, as the feeds read it.
    CServiceEvents& Events() { return *m_pEvents; }

    // The console's name and location as the profile gives them; ReloadIdentity reads them
    // again (the settings dialog changed them) and tells IdentityChanged when they differ.
    const SConsoleIdentity& Identity() const { return m_identity; }
    void ReloadIdentity();

    // The machine-state model. Refresh reads the machine's state word (and, with bAskConnection,
    // whether it is there: the status tick does, once a tick) and tells MachineStateChanged.
    const SMachineState& MachineState() const { return m_state.State(); }
    const SMachineState& RefreshMachineState(bool bAskConnection);
    void SetInkAlarm(bool bAlarm);

    // Who answers the operator's questions; without anyone every question is answered no. An ink
    // question still open is asked again of the new one.
    void SetPrompts(IQueuePrompts* pPrompts);
    // Starts a preview build for a job; builds asked for before it was set (the restore of spool
    // jobs) start on the next turn of the event loop.
    void SetPreviewBuilder(std::function<void(const std::string&)> fn);
    // Where history records go while set (the history list, which keeps the file); else they are
    // appended to the history file directly.
    void SetHistory(IPrintedJobHandle* pHistory) { m_pHistory = pHistory; }

    // The receiver.
    int TcpPort() const { return m_nTcpPort; }
    int ListeningPort() const; // -1 while it listens nowhere
    // Moves the listener; the receive thread takes the new socket at its next accept.
    Status SetTcpPort(int nPort);
    // A port that cannot be listened on or a spool that cannot be written is tried again this
    // often (and logged when that changes) until it works; the spool's free space is looked at
    // as often.
    static constexpr int kReceiverCheckMs = 5000;
    void CheckReceiver();
    SReceiverReport ReceiverReport() const;
    // What keeps another listener of the console from working (the status page's port), in the
    // operator's language, shown beside the receiver's problems; an empty text clears it.
    void SetListenerProblem(const std::string& strListener, const QString& strProblem);
    QStringList ListenerProblems() const;
    std::string HostAddress() const { return m_strHostAddress; }
    long long SpoolFreeMB() const;
    // The one way bytes become a queued job: the job port feeds it, and so must every other
    // source of jobs (its folder names, checks, chunks, counts and announcement are one). Set
    // up by Start.
    CJobIntake& Intake() { return *m_pIntake; }
    const CJobIntake* StartedIntake() const { return m_pIntake.get(); } // null before Start
    SServiceNetSettings NetSettings() const;
    void ApplyNetSettings(const SServiceNetSettings& settings);
    // [Queue] HoldArrivals, HoldArrivalsUntil and ConfirmBeforeNext from the profile; Start reads them.
    void ApplyQueueControlSettings();

signals:
    void ListeningPortChanged(int nPort);
    // What ReceiverReport() says has changed.
    void ReceiverReportChanged();
    // A job's intake has ended (arrived whole, refused or dropped), told on the owner thread.
    void IntakeEnded(const SIntakeOutcome& outcome, const SJobOrigin& origin);
    // A message for the operator from the receiver (a refused job); nothing waits for it.
    void Notice(const QString& strText, const QString& strCaption);
    // A network job's drop counts were just kept.
    void DotCountsReady(JobId nJob);
    void MachineStateChanged();
    void IdentityChanged();
    // What the queue asks of its views (IQueueHost).
    void AreaPreviewWanted();
    void SelectedPreviewReloadWanted();
    void ShownJobCleared();
    void PrintProgress(JobId nJob, double dFraction);
    // The stop-after-this-job switch changed.
    void QueueSwitchChanged();
    // A job was held instead of started: it would not finish (strWhy names the ink and how much).
    // bByHand: the operator's start, who is asked whether to start it anyway.
    void StartHeld(JobId nJob, const QString& strWhy, bool bByHand);

private:
    friend class CServiceReceiverHost;
    class COwnerGate;
    class CNoPrompts;
    class CPromptsSwitch;

    // IQueueHost
    void BuildPreview(const std::string& strPath) override;
    void ShowAreaPreview() override { emit AreaPreviewWanted(); }
    void ReloadSelectedPreview() override { emit SelectedPreviewReloadWanted(); }
    void ClearShownJob() override { emit ShownJobCleared(); }
    void AddHistoryRecord(const PrintedJobRecord& record) override;
    void NotifyReceiverGiveUp() override;
    void RemoveSpoolFolder(const std::string& strFolder) override { m_remover.Remove(strFolder); }
    void OnPrintProgress(JobId nJob, double dFraction) override { emit PrintProgress(nJob, dFraction); }
    void OnQueueSwitchChanged() override;
    // Tells ReceiverReportChanged when the report differs from the one told last.
    void TellReceiverReport();
    void OnStartHeld(JobId nJob, const std::string& strWhy, bool bByHand) override {
        emit StartHeld(nJob, QString::fromStdString(strWhy), bByHand);
    }

    std::string m_strHome; // ends with a separator
    CIniFile& m_profile;
    SConsoleIdentity m_identity;
    CWindowCallGate m_gate;
    std::unique_ptr<COwnerGate> m_pOwner;
    std::unique_ptr<IMachine> m_pMachine;
    std::unique_ptr<CNoPrompts> m_pNoPrompts;
    std::unique_ptr<CPromptsSwitch> m_pPrompts;
    CSpoolRemover m_remover; // outlives the queue, which hands it folders until its end
    std::unique_ptr<CPrintQueue> m_pQueue;
    std::unique_ptr<CServiceTanks> m_pTanks; // goes before the queue it listens to
    CMachineStateModel m_state;
    IPrintedJobHandle* m_pHistory = nullptr;
    std::function<void(const std::string&)> m_fnBuildPreview;
    std::vector<std::string> m_arrPreviewsAsked; // before the builder was set
    bool m_bShutDown = false;

    // The receiver and its settings; the receive thread reads the settings under the lock.
    mutable std::mutex m_csSettings;
    SServiceNetSettings m_netSettings;
    int m_nTcpPort = 9100;
    std::string m_strHostAddress;
    std::string m_strPortProblem, m_strSpoolProblem; // as last logged; empty while it works
    bool m_bSpaceLow = false;                        // as last logged
    std::map<std::string, QString> m_listenerProblems;
    std::int64_t m_nSpoolFreeBytes = -1; // as last looked at
    SReceiverReport m_lastReport;        // as last told
    std::unique_ptr<CServiceReceiverHost> m_pReceiverHost;
    std::unique_ptr<CJobIntake> m_pIntake;
    std::unique_ptr<CNetReceiver> m_pReceiver;
    std::vector<std::unique_ptr<IServiceJobSource>> m_arrJobSources;
    bool m_bStarted = false;
    QTimer* m_pWatch = nullptr;
    QTimer* m_pHoldClock = nullptr;
    std::unique_ptr<CServiceEvents> m_pEvents; // goes first: it observes the queue
};
