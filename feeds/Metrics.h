#pragma once
// CConsoleMetrics: the console's counters and gauges in Prometheus's text format, for the page's
// GET /metrics. It listens to the print service (the queue's runs, the machine-state model, the
// progress, the name) and, when scraped, reads only what is kept anyway: the lines the run log
// gained, the intake's counts, the receiver's report and the queue's rows once they changed.
// Counters the run log holds (runs by result, copies, area, ink, lines) are its sums, so they
// never go back across a restart; the others start at 0 with the process. Every series carries
// the console's name as label "console"; a new name starts new series.
// Lives on the print service's thread, inside its lifetime.
#include <QObject>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "PrintQueue.h"
#include "WebMetrics.h"

class CPrintService;
class CRunLogTotals;

namespace prometheus {
class Counter;
class Gauge;
class Histogram;
class Registry;
template <typename T> class Family;
} // namespace prometheus

class CConsoleMetrics : public QObject, public IWebMetrics, private CPrintQueue::IRunObserver {
public:
    // The run log is read on a thread of its own first; until then the metrics answer empty.
    explicit CConsoleMetrics(CPrintService& service);
    ~CConsoleMetrics() override;
    CConsoleMetrics(const CConsoleMetrics&) = delete;
    CConsoleMetrics& operator=(const CConsoleMetrics&) = delete;

    // IWebMetrics
    QByteArray MetricsText() override;
    void OnRequestAnswered(const QByteArray& route, int nStatus) override;

    // The print seconds a run is sorted into.
    static const std::vector<double>& PrintSecondsBuckets();

private:
    struct SFamilies;

    // IRunObserver
    void OnRunStateChanged(ERunState eState) override;
    void OnRunEnded(const SRunContext& run) override;

    // A registry for the console's name now, its gauges set from what the service tells.
    void Build();
    void OnMachineState();
    void OnSeeded(std::shared_ptr<CRunLogTotals> pTotals);
    // The run log's new lines into the counters.
    void CatchUpRunLog();
    void CountQueue();
    void CountReceiver();
    void CountTanks();
    std::optional<std::int64_t> JobLines(const std::string& strPath);

    CPrintService& m_service;
    std::unique_ptr<prometheus::Registry> m_pRegistry;
    std::unique_ptr<SFamilies> m_p;
    std::shared_ptr<CRunLogTotals> m_pRunLog; // null until the first read is done
    std::thread m_seed;
    // Lines per copy of runs that just ended, for a run log without lines_printed.
    std::unordered_map<std::string, std::int64_t> m_jobLinesHint;
    std::uint64_t m_nQueueRevision = 0;
    bool m_bQueueCounted = false;
};
