#pragma once
// CServiceCounters: the print service's lifetime counters (Counters.h), kept current: the run
// log's new lines after every run, each head cleaning the window or a panel key starts, and the
// machine found connected (at start, and again after it had gone) or gone. Views read them and
// hear Changed. Lives on the service's thread.
#include <QObject>
#include <cstdint>
#include <optional>

#include "Counters.h"
#include "PrintQueue.h"

class CServiceCounters : public QObject, private CPrintQueue::IRunObserver {
    Q_OBJECT
public:
    CServiceCounters(CPrintQueue& queue, const std::string& strHome);
    ~CServiceCounters() override;
    CServiceCounters(const CServiceCounters&) = delete;
    CServiceCounters& operator=(const CServiceCounters&) = delete;

    // After the restore has closed the runs a crash cut off into the run log.
    void Start(std::int64_t nNowS);
    const SLifetimeCounters& Counters() const { return m_counters.Counters(); }
    // The run-log lines appended since the last look (a run's end looks by itself).
    void CatchUp();
    void CountCleaning(ECleaningKind eKind);
    // Every reading of whether the machine is there; a change is counted.
    void OnConnection(bool bConnected);

signals:
    void Changed();

private:
    void OnRunStateChanged(ERunState) override {}
    void OnRunEnded(const SRunContext& run) override;
    void Counted(const Status& status, const char* pszWhat);

    CPrintQueue& m_queue;
    CLifetimeCounters m_counters;
    bool m_bStarted = false;
    std::optional<bool> m_bConnected; // as last counted; none before the first reading
    std::optional<bool> m_bSeenBeforeStart;
};
