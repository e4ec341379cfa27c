/*
 * Asks the operator whether to do the maintenance due before a job, does it, and reports back to
 * the service. Ask() shows the question; a yes goes to Begin(), which sets up the work, and
 * Step(), driven by a timer, moves it from cleaning to pattern to done. A refusal is reported from
 * Ask(), finished work from Finish(), both through OnBeforeJobDone(). m_work holds the job being
 * worked on and blocks another question while it is set.
 */
#include "MaintenanceBeforeJob.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "Clock.h"
#include "Log.h"
#include "PrintService.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "VantrelDlg.h"
#include "ZentrixState.h"
#include "zentrix.h"

namespace {

constexpr int kPollMs = 200;
// A pattern the machine does not show as printing yet is given this long to begin.
constexpr long long kPatternBeginsMs = 250;

} // namespace

CMaintenanceBeforeJob::CMaintenanceBeforeJob(CVantrelDlg& dlg, CPrintService& service)
    : QObject(&dlg), m_dlg(dlg), m_service(service) {
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &CMaintenanceBeforeJob::Step);
    m_service.Maintenance().SetAsker([this](const CServiceMaintenance::SBeforeJob& q) {
        // Asked after the event that started the job is done, never inside it.
        QMetaObject::invokeMethod(
            this, [this, q] { Ask(q); }, Qt::QueuedConnection);
    });
}

// The asker captures this object, so it is taken back before the object goes.
CMaintenanceBeforeJob::~CMaintenanceBeforeJob() {
    m_service.Maintenance().SetAsker(nullptr);
}

void CMaintenanceBeforeJob::Ask(const CServiceMaintenance::SBeforeJob& q) {
    const std::optional<CServiceMaintenance::SBeforeJob>& asked = m_service.Maintenance().Asked();
    if (!asked || asked->nJob != q.nJob || m_work)
        return; // answered meanwhile
    QString strTasks;
    for (const std::string& strName : q.names)
        strTasks += (strTasks.isEmpty() ? "" : ", ") + QString::fromStdString(strName);
    // The last case takes it that a pattern check is due when no cleaning is, as Begin() does too.
    const int nWork = q.bCleaning && q.bCheckPattern ? kStrBeforeJobBoth
                      : q.bCleaning                  ? kStrBeforeJobCleaning
                                                     : kStrBeforeJobCheckPattern;
    const QString strText = QString::asprintf(
        LoadResString(kStrMaintenanceBeforeFormat), strTasks.toUtf8().constData(),
        QFileInfo(QString::fromStdString(q.strPath)).fileName().toUtf8().constData(), LoadResString(nWork));
    QMessageBox box(QMessageBox::Question, Res(kStrMaintenanceBeforeCaption), strText, QMessageBox::NoButton,
                    &m_dlg);
    box.setObjectName("maintenanceBeforeJob");
    QPushButton* pDo = box.addButton(Res(kStrBeforeJobDoIt), QMessageBox::YesRole);
    pDo->setObjectName("doIt");
    QPushButton* pNotNow = box.addButton(Res(kStrBeforeJobNotNow), QMessageBox::NoRole);
    pNotNow->setObjectName("notNow");
    // The heads are not moved by a stray Enter.
    box.setDefaultButton(pNotNow);
    box.setEscapeButton(pNotNow);
    box.exec();
    if (box.clickedButton() != pDo) {
        m_service.Maintenance().OnBeforeJobDone(q.nJob, false, false);
        return;
    }
    Begin(q);
}

void CMaintenanceBeforeJob::Begin(const CServiceMaintenance::SBeforeJob& q) {
    m_work = q;
    m_bCleaned = m_bPatternPrinted = false;
    m_eStep = q.bCleaning ? EStep::Cleaning : EStep::Pattern;
    if (m_eStep == EStep::Cleaning && m_dlg.StartHeadCleaning(ECleaningKind::BeforeJob))
        m_bCleaned = true;
    // The first step is taken at once, not after 200 ms. It can already finish the work, as when
    // the machine refuses the pattern, so the timer starts only if some is left.
    Step();
    if (m_work)
        m_poll.start();
}

void CMaintenanceBeforeJob::Step() {
    if (!m_work)
        return;
    if (m_eStep == EStep::Cleaning) {
        if (m_dlg.IsCleaningBusy())
            return;
        // One the operator started was running: ours follows it.
        if (!m_bCleaned) {
            m_bCleaned = m_dlg.StartHeadCleaning(ECleaningKind::BeforeJob);
            return;
        }
        m_eStep = m_work->bCheckPattern ? EStep::Pattern : EStep::Done;
    }
    // A start time of zero means the pattern has not been sent yet; Finish() sets it back for the
    // next job.
    if (m_eStep == EStep::Pattern && m_nPatternStartMs == 0) {
        m_bPatternPrinted = ParamStateAdjustPicture() != 0;
        if (!m_bPatternPrinted) {
            LogWarning("maintenance", "the machine did not print the nozzle check");
            m_eStep = EStep::Done;
        } else {
            m_nPatternStartMs = TickMs();
            return;
        }
    }
    if (m_eStep == EStep::Pattern) {
        // The printing flag may not be up yet, so a clear flag counts only after 250 ms. With
        // ticks 200 ms apart, the one at 200 still waits and the one at 400 can end the step.
        const bool bPrinting =
            (m_service.RefreshMachineState(false).nStateWord & zentrix::kFlagPrinting) != 0;
        if (bPrinting || TickMs() - m_nPatternStartMs < kPatternBeginsMs)
            return;
        m_eStep = EStep::Done;
    }
    if (m_eStep == EStep::Done)
        Finish();
}

void CMaintenanceBeforeJob::Finish() {
    m_poll.stop();
    // Emptied before the service is told, so whatever the report sets off finds no work under way.
    const CServiceMaintenance::SBeforeJob work = *std::exchange(m_work, std::nullopt);
    m_nPatternStartMs = 0;
    m_service.Maintenance().OnBeforeJobDone(work.nJob, m_bCleaned, m_bPatternPrinted);
}
