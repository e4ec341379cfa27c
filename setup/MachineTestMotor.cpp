/*
 * Runs the tooth-skip test off the window thread and brings its report back. StartTest raises the
 * run number and starts a worker, which posts its report to ShowResult as a queued call.
 * ShowResult takes the report only if its number is still the current one, then clears the running
 * flag. That one atomic flag is the worker's stop signal and also what keeps the dialog open.
 */
#include "MachineTestMotor.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "ToothSkipTest.h"

CTestMotor::CTestMotor(QWidget* pParent)
    : QDialog(pParent), m_pResult(new QLabel(this)),
      m_pStartButton(new QPushButton(Res(kStrTestStart), this)),
      m_pCloseButton(new QPushButton(tr("关闭"), this)) {
    setWindowTitle(tr("电机跳齿测试"));
    m_pResult->setObjectName("1022");
    m_pStartButton->setObjectName("1021");
    m_pResult->setWordWrap(true);
    m_pResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pResult->setMinimumHeight(120);
    m_pResult->setFrameShape(QFrame::StyledPanel);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch(1);
    pButtons->addWidget(m_pStartButton);
    pButtons->addWidget(m_pCloseButton);
    auto* pLayout = new QVBoxLayout(this);
    // QT_TR_NOOP marks the literals for translation, because tr() below gets a variable that the
    // extraction tool cannot read.
    for (const char* pszText :
         {QT_TR_NOOP("本功能是测试喷绘机横向电机运动系统是否正常。"), QT_TR_NOOP("测试可能出现以下问题：")}) {
        auto* pLabel = new QLabel(tr(pszText), this);
        pLabel->setWordWrap(true);
        pLayout->addWidget(pLabel);
    }
    pLayout->addWidget(m_pResult, 1);
    auto* pHint = new QLabel(tr("请依次检查上面出现的问题，如不能解决，请打电话给专业人员询问"), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);
    pLayout->addLayout(pButtons);
    resize(420, 320);

    connect(m_pStartButton, &QPushButton::clicked, this, &CTestMotor::OnStartStop);
    connect(m_pCloseButton, &QPushButton::clicked, this, &CTestMotor::reject);
}

CTestMotor::~CTestMotor() {
    // The dialog may go with its owner while a test runs; the worker must not outlive it.
    m_bRunning = false;
    JoinWorker();
}

void CTestMotor::OnStartStop() {
    if (m_bRunning)
        StopTest();
    else
        (void)StartTest();
}

Status CTestMotor::StartTest() {
    if (m_bRunning)
        return Status::Fail("a tooth-skip test is already running");
    // A worker that finished by itself has ended or is about to: its last act was to post
    // its result.
    JoinWorker();
    m_bRunning = true;
    m_pStartButton->setText(Res(kStrTestEnd));
    // The worker carries its own copy: if run 1's report is still queued when run 2 starts, 1 != 2
    // drops it, and it cannot clear the new run's flag.
    const int nRun = ++m_nRun;
    m_worker = std::thread([this, nRun] {
        const SToothSkipOutcome outcome = RunToothSkipTest(m_bRunning);
        const QString strReport = QString::fromUtf8(ToothSkipReport(outcome));
        // Queued, not blocking: StopTest joins this thread on the window thread. A dialog
        // already gone drops the call.
        QMetaObject::invokeMethod(
            this, [this, nRun, strReport] { ShowResult(nRun, strReport); }, Qt::QueuedConnection);
    });
    return Status::Ok();
}

// The caption is not reset here. The stopped worker still posts its report, and ShowResult
// restores the button unless a newer run has begun.
void CTestMotor::StopTest() {
    m_bRunning = false;
    JoinWorker();
}

void CTestMotor::JoinWorker() {
    // Not joinable before the first start or after an earlier join; join() would throw then.
    if (m_worker.joinable())
        m_worker.join();
}

void CTestMotor::ShowResult(int nRun, const QString& strReport) {
    if (nRun != m_nRun)
        return;
    m_pResult->setText(strReport);
    m_bRunning = false;
    m_pStartButton->setText(Res(kStrTestStart));
}

// Escape also arrives here, so a running test ignores it too.
void CTestMotor::reject() {
    if (m_bRunning)
        return;
    JoinWorker();
    QDialog::reject();
}

void CTestMotor::closeEvent(QCloseEvent* pEvent) {
    if (m_bRunning) {
        pEvent->ignore();
        return;
    }
    QDialog::closeEvent(pEvent);
}
