#pragma once
// CServiceTanks: the print service's ink tanks (Tanks.h). It counts each run into the home's
// tanks file as the run ends, asks before every start whether the job would finish (a start
// check of the queue: the ink of its copies and area against the recorded tanks, and for a job
// still arriving its bytes against the spool's free space), reads the file again when another
// process (the command line) changed it, and says when the levels changed and when a tank went
// below its warning level. Jobs it held are asked about again at every change, so that after a
// refill they start as any job does. Lives on the service's thread.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IniFile.h"
#include "PrintQueue.h"
#include "StartCheck.h"
#include "Tanks.h"
#include "TanksFinish.h"

class QTimer;

class CServiceTanks : public QObject, private CPrintQueue::IRunObserver, private IStartCheck {
    Q_OBJECT
public:
    // fnSpoolFreeBytes: the spool's free bytes now, -1 when unknown. The clock is the queue's.
    CServiceTanks(CPrintQueue& queue, const std::string& strHome, const CIniFile& profile,
                  std::function<std::int64_t()> fnSpoolFreeBytes);
    ~CServiceTanks() override;
    CServiceTanks(const CServiceTanks&) = delete;
    CServiceTanks& operator=(const CServiceTanks&) = delete;

    // How often the file and the profile are looked at for changes from elsewhere.
    static constexpr int kPollMs = 1000;
    // Counts what the run log gained (runs a crash or the last shutdown left) and looks at the
    // file and the profile every kPollMs from now on; Stop counts the runs of the shutdown.
    void Start();
    void Stop();
    // Reads the file and the profile again if they changed, and acts on it; the timer's call.
    void Poll();

    const STanksState& State() const { return m_tanks.State(); }
    const STanksSettings& Settings() const { return m_settings; }
    // What the estimates are divided by now (ink -> estimate per real); empty unless Calibrate=1.
    std::map<std::string, double> Ratios() const { return CalibrationRatios(State(), m_settings); }
    // The recorded tanks below their warning level, in the settings' order of inks.
    std::vector<std::string> LowInks() const;

    // Refills from the console's own window or the API; strSource says who.
    Result<std::vector<SRefillRecord>> Refill(const std::vector<SRefill>& refills,
                                              const std::string& strSource);
    // A queued job as it would print now (need: its estimate, none without drop counts).
    SFinishCheck WillFinish(const SQueueJob& job, const std::optional<SInkEstimate>& need) const;
    // A job's drop counts were just kept. One that started while it still arrived was checked
    // without them: if the copies it has left need more than the tanks hold, RunWillRunShort.
    void OnCountsReady(JobId nJob);

signals:
    void TanksChanged();
    // A recorded tank has gone below its warning level (once, until it is above it again).
    void TankLow(const QString& strInk, double dLevelMl, double dWarnMl);
    // The job on the machine will not finish with what the tanks hold (strWhy says by how much).
    void RunWillRunShort(JobId nJob, const QString& strWhy);
    // A refill was recorded, here or by another process on the home.
    void Refilled(const SRefillRecord& record);

private:
    // IRunObserver
    void OnRunStateChanged(ERunState) override {}
    void OnRunEnded(const SRunContext& run) override;
    // IStartCheck
    std::string CheckStart(const SStartCandidate& candidate) override;

    // The run log's new lines into the file.
    void CountRuns();
    bool ReloadSettings();
    // After any change: the views are told, low tanks said, held jobs asked about again.
    void Changed();

    CPrintQueue& m_queue;
    std::string m_strHome;
    const CIniFile& m_profile;
    std::function<std::int64_t()> m_fnSpoolFreeBytes;
    CInkTanks m_tanks;
    STanksSettings m_settings;
    std::int64_t m_nProfileSize = -1, m_nProfileModifiedNs = -1;
    std::set<std::string> m_low;               // as last said
    int m_nHeldArriving = 0;                   // jobs held while arriving, at the last look
    std::optional<SRefillRecord> m_lastRefill; // the last one told
    // The run log as it was when last counted.
    std::int64_t m_nCountedLogSize = -2;
    std::uint64_t m_nCountedLogInode = 0;
    QTimer* m_pPoll = nullptr;
    bool m_bStopped = false;
};
