#pragma once
// The tooth-skip test dialog: runs the carriage motor test on a worker thread and shows the
// numbered findings. It cannot be closed while a test runs; the worker is joined before it goes.
#include <QDialog>
#include <atomic>
#include <thread>

#include "Result.h"

class QLabel;
class QPushButton;

class CTestMotor : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 251 };
    explicit CTestMotor(QWidget* pParent = nullptr);
    ~CTestMotor() override;

    // Button 1021: starts a test, or stops the running one and waits for its current run.
    void OnStartStop();
    // Starts a test; refused while one runs.
    Status StartTest();
    // Stops the running test and waits until its worker has ended.
    void StopTest();
    bool IsRunning() const { return m_bRunning.load(); }

    QLabel* ResultField() const { return m_pResult; }
    QPushButton* StartButton() const { return m_pStartButton; }
    QPushButton* CloseButton() const { return m_pCloseButton; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void JoinWorker();
    void ShowResult(int nRun, const QString& strReport);

    std::atomic<bool> m_bRunning{false};
    std::thread m_worker;
    int m_nRun = 0; // window thread only; results of an older run are dropped
    QLabel* m_pResult;
    QPushButton* m_pStartButton;
    QPushButton* m_pCloseButton;
};
