#pragma once
// The status page of a running console: reads [Setup Web] (and --http), serves the print
// service's queue and tells the page the service's machine state, the one the status bar shows.
// Lives on the service's thread, inside the service's lifetime.
#include <memory>
#include <optional>

#include "ConsoleStatus.h"
#include "WebSettings.h"

class CPrintService;
class CWebServer;

// --http, set by the command line before the window starts.
void SetHttpOverride(const std::optional<SHttpOption>& option);

class CConsoleWeb : private IConsoleStatus {
public:
    explicit CConsoleWeb(const CPrintService& service);
    ~CConsoleWeb() override;
    int Port() const; // 0 while the page is off
    QHostAddress BindAddress() const { return m_bindAddress; }
    QString ConsoleName() override;
    // What the page reads of the console, for the feeds that publish its answers.
    IConsoleStatus& Status() { return *this; }

private:
    QString MachineStateText() override;
    bool IsMachineConnected() override;
    int SentLines() override;
    std::int64_t SpoolFreeBytes() override;
    QString Language() override;
    QStringList ReceiverProblems() override;
    QString PausedBy() override;
    bool IsCleaning() override;

    const CPrintService& m_service;
    std::unique_ptr<CWebServer> m_pServer;
    QHostAddress m_bindAddress;
};
