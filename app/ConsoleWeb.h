#pragma once
// The status page of a running console: reads [Setup Web] (and --http), serves the main
// window's queue and tells the page the machine's state as the status bar shows it.
// Lives on the window thread, inside the main window's lifetime.
#include <memory>
#include <optional>

#include "ConsoleStatus.h"
#include "WebSettings.h"

class CVantrelDlg;
class CWebServer;

// --http, set by the command line before the window starts.
void SetHttpOverride(const std::optional<SHttpOption>& option);

class CConsoleWeb : private IConsoleStatus {
public:
    explicit CConsoleWeb(CVantrelDlg& dlg);
    ~CConsoleWeb() override;
    int Port() const; // 0 while the page is off
    QHostAddress BindAddress() const { return m_bindAddress; }
    QString ConsoleName() override;

private:
    QString MachineStateText() override;
    bool IsMachineConnected() override;
    int SentLines() override;
    std::int64_t SpoolFreeBytes() override;
    QString Language() override;
    QStringList ReceiverProblems() override;

    CVantrelDlg& m_dlg;
    std::unique_ptr<CWebServer> m_pServer;
    QHostAddress m_bindAddress;
};
