#pragma once
// The status page of a running console: reads [Setup Web] (and --http), serves the print
// service's queue and tells the page the service's machine state, the one the status bar shows.
// A port it cannot listen on is a problem of the service's (the status bar shows it) and is
// tried again as often as the job port. Operator keys change the queue through it and send jobs
// (the service's job uploads). Lives on the service's thread, inside its lifetime.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "ConsoleStatus.h"
#include "WebSettings.h"

class CJobUploads;
class CPrintService;
class CWebControl;
class CWebServer;
class IWebMetrics;
struct SWebCall;
struct SWebReply;

// --http, set by the command line before the window starts.
void SetHttpOverride(const std::optional<SHttpOption>& option);

class CConsoleWeb : public QObject, private IConsoleStatus {
    Q_OBJECT
public:
    explicit CConsoleWeb(CPrintService& service);
    ~CConsoleWeb() override;
    int Port() const; // 0 while the page is off or waits for its port
    bool IsTls() const;
    QHostAddress BindAddress() const { return m_bindAddress; }
    QString ConsoleName() override;
    QString ConsoleLocation() override;
    // GET /metrics from these metrics, which outlive the page.
    void SetMetrics(IWebMetrics* pMetrics);

    // What the page reads of the console, for the feeds that publish its answers.
    IConsoleStatus& Status() { return *this; }

signals:
    void PortChanged(); // the page listens now, after its port was taken at first

private:
    QString MachineStateText() override;
    bool IsMachineConnected() override;
    int SentLines() override;
    std::int64_t SpoolFreeBytes() override;
    QString Language() override;
    QStringList ReceiverProblems() override;
    QString PausedBy() override;
    bool IsCleaning() override;
    SConsoleTanks InkTanks() override;
    const SLifetimeCounters* LifetimeCounters() override;
    std::vector<SMaintenanceStatus> MaintenanceTasks() override;
    std::vector<SMaintenanceRecord> MaintenanceLog() override;
    void RetryPort();
    // POST /api/v1/tanks/{ink}: a refill recorded with an operator's key.
    SWebReply RecordRefill(const SWebCall& call);

    CPrintService& m_service;
    std::unique_ptr<CWebServer> m_pServer;
    std::unique_ptr<CWebControl> m_pControl; // goes before the server it adds routes to
    QHostAddress m_bindAddress;
    int m_nWantedPort = 0;
    QTimer m_retry;
    // The spool's free space as last asked of the file system, for a moment: every answer and
    // every arriving job's row shows it.
    std::int64_t m_nSpoolFree = 0;
    QElapsedTimer m_spoolFreeAge;
};
