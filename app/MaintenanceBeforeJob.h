#pragma once
// The window's side of the maintenance due before a job: asks the operator, and when told to,
// cleans the heads (through the window's one cleaner) and prints the nozzle check, then lets the
// job go on once the machine has finished; "not now" lets it go on at once. Nothing is done to
// the machine without the operator's yes.
#include <QObject>
#include <QTimer>
#include <optional>

#include "MaintenanceService.h"

class CPrintService;
class CVantrelDlg;

class CMaintenanceBeforeJob : public QObject {
    Q_OBJECT
public:
    CMaintenanceBeforeJob(CVantrelDlg& dlg, CPrintService& service);
    ~CMaintenanceBeforeJob() override;

private:
    void Ask(const CServiceMaintenance::SBeforeJob& question);
    void Begin(const CServiceMaintenance::SBeforeJob& question);
    // Every poll: on to the next piece of work once the machine has done the one before.
    void Step();
    void Finish();

    CVantrelDlg& m_dlg;
    CPrintService& m_service;
    QTimer m_poll;
    std::optional<CServiceMaintenance::SBeforeJob> m_work;
    enum class EStep { Cleaning, Pattern, Done };
    EStep m_eStep = EStep::Done;
    bool m_bCleaned = false, m_bPatternPrinted = false;
    long long m_nPatternStartMs = 0;
};
