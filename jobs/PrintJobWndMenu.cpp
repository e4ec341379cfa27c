// The queue's context menu and its keys: hold, release, hold until a time, and the queue-wide
// stop after this job. What is enabled follows the core's rules for the selected jobs.
#include <QAction>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "LocalTime.h"
#include "PrintJobWnd.h"
#include "StringIds.h"
#include "StringTableQt.h"
#include "TanksDlg.h"

// Each action is owned by the window and also added to it, so its shortcut works without the menu
// being open, and the context menu shows these same objects. This has to run before the first
// contextMenuEvent, which uses the pointers as they are.
void CPrintJobWnd::CreateQueueActions() {
    const auto make = [this](const char* pszName, int nText, auto fn) {
        QAction* pAction = new QAction(Res(nText), this);
        pAction->setObjectName(pszName);
        connect(pAction, &QAction::triggered, this, fn);
        addAction(pAction);
        return pAction;
    };
    m_pActHold = make("actionHold", kStrMenuHold, [this] { Queue().Hold(SelectedJobs()); });
    m_pActHold->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    m_pActRelease = make("actionRelease", kStrMenuRelease, [this] { Queue().Release(SelectedJobs()); });
    m_pActRelease->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_pActHoldUntil = make("actionHoldUntil", kStrMenuHoldUntil, [this] { AskHoldUntil(); });
    // For a checkable action triggered carries the new check state, so the queue is told on or off
    // by the click itself.
    m_pActStopAfter = make("actionStopAfterCurrent", kStrStopAfterThisJob,
                           [this](bool bOn) { Queue().SetStopAfterCurrent(bOn); });
    m_pActStopAfter->setCheckable(true);
    m_pActTanks = make("actionInkTanks", kStrInkTanksButton, [this] {
        CInkTanksDlg dlg(m_strHome, Core().Profile(), this);
        dlg.exec();
    });
    // The keys act while the list or one of its children has the focus, so Ctrl+H and Ctrl+R typed
    // elsewhere in the main window do not touch the queue.
    for (QAction* pAction : {m_pActHold, m_pActRelease, m_pActHoldUntil, m_pActStopAfter})
        pAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    UpdateQueueActions();
}

// Returns early until CreateQueueActions has made the actions, so a call during construction is
// harmless.
void CPrintJobWnd::UpdateQueueActions() {
    if (!m_pActHold)
        return;
    const std::vector<JobId> selected = SelectedJobs();
    // One holdable job in a mixed selection is enough to enable Hold. Jobs already held do not
    // count, so a selection of nothing but held jobs greys it, and ids the core no longer knows
    // are passed over.
    bool bHoldable = false;
    for (JobId nJob : selected)
        if (const SQueueJob* pJob = Core().Jobs().Find(nJob);
            pJob && CanBeHeld(pJob->eState) && pJob->eState != EJobState::Held)
            bHoldable = true;
    m_pActHold->setEnabled(bHoldable);
    m_pActHoldUntil->setEnabled(Core().CanHold(selected));
    m_pActRelease->setEnabled(Core().CanRelease(selected));
    // setChecked emits toggled but not triggered, so showing the core's state here does not send
    // it back to the queue as a command.
    m_pActStopAfter->setChecked(Core().StopAfterCurrent());
}

void CPrintJobWnd::contextMenuEvent(QContextMenuEvent* pEvent) {
    // Job states may have changed since the last refresh, so the enabled states are read again
    // just before the menu shows them.
    UpdateQueueActions();
    QMenu menu(this);
    menu.setObjectName("queueMenu");
    menu.addAction(m_pActHold);
    menu.addAction(m_pActRelease);
    menu.addAction(m_pActHoldUntil);
    menu.addSeparator();
    menu.addAction(m_pActStopAfter);
    menu.addSeparator();
    menu.addAction(m_pActTanks);
    menu.exec(pEvent->globalPos());
}

void CPrintJobWnd::AskHoldUntil() {
    const std::vector<JobId> selected = SelectedJobs();
    if (!Core().CanHold(selected))
        return;
    QDialog dlg(this);
    dlg.setObjectName("holdUntilDialog");
    dlg.setWindowTitle(Res(kStrMenuHoldUntil));
    auto* pLayout = new QVBoxLayout(&dlg);
    pLayout->addWidget(new QLabel(Res(kStrHoldUntilPrompt), &dlg));
    auto* pTime = new QTimeEdit(&dlg);
    pTime->setObjectName("holdUntilTime");
    pTime->setDisplayFormat("HH:mm");
    // An hour ahead, or the time the selected job is held until already.
    QTime initial = QTime::currentTime().addSecs(3600);
    // With several jobs selected, the first one's time is the one offered.
    if (const SQueueJob* pJob = Core().Jobs().Find(selected.front()); pJob && pJob->nHoldUntilMs > 0)
        initial = QDateTime::fromMSecsSinceEpoch(pJob->nHoldUntilMs).time();
    // The seconds are dropped because the editor shows hours and minutes alone: 14:05:37 is
    // offered as 14:05.
    pTime->setTime(QTime(initial.hour(), initial.minute()));
    pLayout->addWidget(pTime);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    connect(pButtons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    pLayout->addWidget(pButtons);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The editor yields a time of day without a date. It is handed on as minutes since midnight,
    // 14:30 being 14 * 60 + 30 = 870, and resolved to a moment counted from the core's own clock.
    const QTime chosen = pTime->time();
    // The jobs selected when the command was given, whatever happened while the dialog was open.
    Queue().Hold(selected, NextLocalOccurrenceMs(Core().NowMs(), chosen.hour() * 60 + chosen.minute()));
}
