#pragma once
// The console's only top-level window: a borderless dialog covering the screen that owns and
// places every panel, the print start position and speed fields, and the exit rule.
#include <QDialog>
#include <QPointer>
#include <atomic>
#include <map>
#include <memory>

#include "app/HeadCleaner.h"
#include "app/MainLayout.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

class CVantrelDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVantrelDlg(QWidget* pParent = nullptr);
    ~CVantrelDlg() override;

    // Manual motion codes: 0 none, 1 left, 4 right, 2 up, 8 down.
    int ManualMotion() const { return m_nManualMotion; }
    bool IsCleaningBusy() const { return m_cleaner.IsBusy(); }
    bool IsJobInProgress() const;
    // Connected, not cleaning, no manual motion and no job in progress.
    bool IsIdle() const;

    bool StartHeadCleaning();

    // The exit button: refuses while busy, otherwise removes the print-area picture and ends.
    void OnExit();
    // SIGTERM and SIGINT: like the exit button once the machine's work is stopped or done.
    void OnTerminateRequest();

    // A child by its control id (template controls, panels, bar buttons), or null.
    QWidget* Control(int nId) const;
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
    void CreateChildren();
    void CreateTemplateControls();
    void FillTemplateControls();
    void ApplyLayout(int nWidth, int nHeight);
    void OnPrintDistanceFocusLost();
    void OnPrintSpeedChanged(int nIndex);
    QWidget* AddPanel(int nId, const char* pszName);
    void Register(int nId, QWidget* pWidget);

    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    std::atomic<int> m_nConnected{1};
    int m_nManualMotion = 0;
    CHeadCleaner m_cleaner;
    bool m_bInDistanceCheck = false;
    bool m_bTerminating = false;

    std::map<int, QPointer<QWidget>> m_controls;
    QTabWidget* m_pTab = nullptr;
    QLabel* m_pStartLabel = nullptr;  // 1012
    QLineEdit* m_pDistance = nullptr; // 1013
    QLabel* m_pMmLabel = nullptr;     // 1016
    QLabel* m_pSpeedLabel = nullptr;  // 1015
    QComboBox* m_pSpeed = nullptr;    // 1014
};
