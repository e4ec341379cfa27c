#pragma once
// The console's only top-level window: a borderless dialog covering the screen that owns and
// places every panel, creates the tool-bar buttons, routes their clicks, keeps their enabled
// states current and hosts the status monitor (StatusMonitor.cpp) and the manual machine
// commands (ManualMotion.cpp).
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "HeadCleaner.h"
#include "MainLayout.h"
#include "WndControl.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;
class CCaptionWnd;
class CCoolTabCtrl;
class CLeftToolBarWnd;
class CLogoWnd;
class CMidInfoWnd;
class CPrintJobWnd;
class CPrintService;
class CPrintedJobWnd;
class CJobDetailWnd;
class CJobPreviewWnd;
class CPreviewBuilder;
class CStatusBarWnd;
class CToolBarWnd;

class CVantrelDlg : public QDialog, public IWndEventHandler {
    Q_OBJECT
public:
    // The window is a view of the service, which the application made first and which outlives it.
    explicit CVantrelDlg(CPrintService& service, QWidget* pParent = nullptr);
    ~CVantrelDlg() override;

    // Manual motion codes: 0 none, 1 left, 4 right, 2 up, 8 down.
    int ManualMotion() const { return m_nManualMotion; }
    bool IsCleaningBusy() const { return m_cleaner.IsBusy(); }
    bool IsConnected() const { return m_nConnected.load() != 0; }
    // Connected and not switched off (panel key 4, or the machine's state word says so).
    bool IsPowered() const { return IsConnected() && !m_bSwitchedOff; }
    bool IsJobInProgress() const;
    bool IsQueuePaused() const;
    // Connected, not cleaning, no manual motion and no job in progress.
    bool IsIdle() const;

    // IWndEventHandler: clicks and enabled states of the tool-bar buttons.
    void OnControlEvent(const WndEvent& event) override;
    void OnControlUpdate(const WndEvent& event) override;

    // Commands, as the buttons and the machine's panel keys give them.
    void OpenJobFile(const QString& strPath);
    bool StartHeadCleaning();
    void ToggleMove(int nMotionCode);
    void CarriageHome();

    // The exit button: refuses while busy or a job is paused, otherwise removes the print-area
    // picture and ends.
    void OnExit();
    // SIGTERM and SIGINT: a job in progress is cancelled, then the console ends as by its exit.
    void OnTerminateRequest();

    // The 500 ms status tick and one idle pass; public so tests can drive them.
    void OnStatusTick();
    void RunIdlePass();
    bool IsIdlePassAllowed() const; // not while another modal window runs its own loop
    void HandlePanelKey(int nKey);

    // A child by its control id (template controls, panels, bar buttons), or null.
    QWidget* Control(int nId) const;
    CWndControl* BarControl(int nId) const;
    CPrintJobWnd* Queue() const { return m_pQueue; }
    CPrintService& Service() const { return m_service; }
    void SetTemplateControlsEnabled(bool bEnabled);

    // Enter, Escape and the window's close command leave the console running.
    void accept() override {}
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void SetUp();
    bool CreateChildren();
    void CreateTemplateControls();
    void CreateButtons();
    // Tooltips and accessible names of the bar buttons, and the keys of the common commands.
    void AddNamesAndShortcuts();
    void FillTemplateControls();
    void ApplyLayout(int nWidth, int nHeight);
    // False when the typed value is refused.
    bool OnPrintDistanceFocusLost();
    void OnPrintSpeedChanged(int nIndex);
    void OnOpenButton();
    void OpenHeadParameters();
    // Jobs wait while a service dialog drives the carriage.
    void HoldQueue(bool bHold);
    void Register(int nId, QWidget* pWidget);
    void DisableForDisconnection();
    void PauseForInkAlarm();
    // Answers every other open modal window as its Cancel would; false while one stays open.
    bool CloseOtherModalWindows();
    void RestartTick();
    void UpdatePowerState(int nStateWord);
    void SetStatusText(int nId, const QString& strText);

    CPrintService& m_service;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    std::atomic<int> m_nConnected{1};
    int m_nManualMotion = 0;
    CHeadCleaner m_cleaner;
    bool m_bInDistanceCheck = false;
    bool m_bDistanceCheckPending = false; // the field lost the focus, its check is queued
    bool m_bTerminating = false;
    int m_nTerminateWaits = 0; // ticks of 100 ms spent waiting for a cancelled print to end
    bool m_bInIdlePass = false;
    // Switched off by panel key 4 until the state word shows it, then as the state word says.
    bool m_bSwitchOffPending = false;
    bool m_bSwitchedOff = false;

    std::map<int, QPointer<QWidget>> m_controls;
    // Children; Qt owns them through their parents, the destructor takes them down in order.
    CPrintJobWnd* m_pQueue = nullptr;      // kWndQueue
    CPrintedJobWnd* m_pHistory = nullptr;  // kWndHistory
    CCaptionWnd* m_pCaption = nullptr;     // 30000
    CMidInfoWnd* m_pMidBand = nullptr;     // 30003
    CJobPreviewWnd* m_pPreview = nullptr;  // 30005
    CJobDetailWnd* m_pDetails = nullptr;   // 30002
    CLogoWnd* m_pLogo = nullptr;           // 30009
    CCoolTabCtrl* m_pTab = nullptr;        // kWndTab
    CToolBarWnd* m_pMainBar = nullptr;     // 30006
    CStatusBarWnd* m_pStatusBar = nullptr; // 30004
    CLeftToolBarWnd* m_pLeftBar = nullptr; // 30007
    CToolBarWnd* m_pLowerBar = nullptr;    // 30008
    QLabel* m_pStartLabel = nullptr;       // 1012
    QLineEdit* m_pDistance = nullptr;      // 1013
    QLabel* m_pMmLabel = nullptr;          // 1016
    QLabel* m_pSpeedLabel = nullptr;       // 1015
    QComboBox* m_pSpeed = nullptr;         // 1014

    std::unique_ptr<CPreviewBuilder> m_pPreviewBuilder;
    QTimer m_tick;     // timer 43: single shot, restarted on every way out
    QTimer m_idlePace; // drives the idle pass while this window is the active modal one
};
