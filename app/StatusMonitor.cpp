// The status monitor of the main window: the 500 ms tick (connection, panel keys, alarms,
// status fields, print progress) and the idle pass (state text, end of manual moves, enabled
// states of every control).
#include <QApplication>
#include <QItemSelectionModel>
#include <cstdio>
#include <functional>

#include "CommandIds.h"
#include "ControlWnd.h"
#include "CoolTabCtrl.h"
#include "JobDetailWnd.h"
#include "MachineState.h"
#include "PrintJobWnd.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "TanksService.h"
#include "VantrelDlg.h"
#include "WindowThread.h"
#include "ZentrixModel.h"
#include "ZentrixState.h"
#include "zentrix.h"

void CVantrelDlg::SetStatusText(int nId, const QString& strText) {
    if (!m_pStatusBar)
        return;
    // The queue's stop-after switch and the tanks below their warning follow the machine's state
    // while there are any.
    QString strShown = strText;
    if (nId == kFieldMachineState && m_service.Queue().StopAfterCurrent())
        strShown += QStringLiteral(" · ") + Res(kStrStopAfterThisJob);
    if (nId == kFieldMachineState) {
        QStringList low;
        for (const std::string& strInk : m_service.Tanks().LowInks())
            low << QString::fromStdString(
                strInk + " " + TankMlText(m_service.Tanks().State().Find(strInk)->dLevelMl) + " ml");
        if (!low.isEmpty())
            strShown += QStringLiteral(" · ") + QString::asprintf(LoadResString(kStrTanksLowFormat),
                                                                  low.join(", ").toUtf8().constData());
    }
    m_pStatusBar->SetItemText(std::uint32_t(nId), strShown.toStdString());
}

void CVantrelDlg::RestartTick() {
    m_tick.start(500);
}

void CVantrelDlg::DisableForDisconnection() {
    if (m_pMainBar)
        m_pMainBar->DisableAllButtons();
    if (m_pLeftBar)
        m_pLeftBar->DisableAllButtons();
    if (m_pDetails)
        m_pDetails->setEnabled(false);
    if (m_pTab)
        m_pTab->setEnabled(false);
}

void CVantrelDlg::OnStatusTick() {
    m_tick.stop();
    // The service's one reading of the machine; the status page reads the same.
    m_nConnected = m_service.RefreshMachineState(true).bConnected ? 1 : 0;
    if (!IsConnected()) {
        // The other status fields keep their last texts; nothing else is asked of the machine.
        DisableForDisconnection();
        SetStatusText(kFieldMachineState, Res(kStrMachineNotConnected));
        // A machine that comes back reports its power afresh.
        m_bSwitchOffPending = false;
        m_bSwitchedOff = false;
        RestartTick();
        return;
    }
    if (m_pDetails)
        m_pDetails->setEnabled(true);
    if (m_pTab)
        m_pTab->setEnabled(true);

    IMachine& machine = m_service.Machine();
    if (const int nKey = machine.TakeKeyDown(); nKey != 0) {
        HandlePanelKey(nKey);
        RestartTick();
        return;
    }
    UpdatePowerState(m_service.MachineState().nStateWord);
    if (machine.PrinterType() == zentrix::kPressure126Model)
        SetPrintHeadPressure_126();
    const bool bInkAlarm = machine.InkAlarm();
    m_service.SetInkAlarm(bInkAlarm);
    if (bInkAlarm)
        PauseForInkAlarm();
    {
        // A receiver that cannot take jobs says so where its figures would be.
        const SReceiverReport receiver = m_service.ReceiverReport();
        QString strSpoolField;
        if (!receiver.bSpoolWritable)
            strSpoolField =
                QString::asprintf(LoadResString(kStrSpoolUnwritableFormat), receiver.strSpool.c_str());
        else if (receiver.bSpaceLow) // below the margin every job is refused, whatever the figure
            strSpoolField = Res(kStrDiskFull);
        else
            strSpoolField =
                QString::asprintf(LoadResString(kStrSpoolFreeFormat), int(m_service.SpoolFreeMB()));
        SetStatusText(kFieldSpoolFree, strSpoolField);
        // The job port first; the status page's port where the job port works.
        const QStringList others = m_service.ListenerProblems();
        SetStatusText(
            kFieldServerAddress,
            !receiver.bListening ? QString::asprintf(LoadResString(kStrCannotListenFormat), receiver.nPort)
            : !others.isEmpty()
                ? others.first()
                : QString::asprintf(LoadResString(kStrServerAddressFormat), m_service.HostAddress().c_str()));
    }
    const int nSteps = machine.StepsCount();
    const int nPulses = machine.PulseCount();
    SetStatusText(kFieldPulseCounts, QString::asprintf(LoadResString(kStrPulseCountsFormat), nSteps, nPulses,
                                                       LoadResString(FlashTextId(nPulses))));
    SetStatusText(kFieldMachineState, Res(kStrMachineReady));
    if (m_pQueue)
        m_pQueue->UpdatePrintProgress();
    RestartTick();
    // Put the state text back before the field is painted, or it blinks "ready" every tick.
    if (IsIdlePassAllowed())
        RunIdlePass();
}

void CVantrelDlg::UpdatePowerState(int nStateWord) {
    if (nStateWord & zentrix::kFlagSwitchedOff) {
        m_bSwitchOffPending = false;
        m_bSwitchedOff = true;
    } else {
        m_bSwitchedOff = m_bSwitchOffPending;
    }
}

void CVantrelDlg::PauseForInkAlarm() {
    if (m_pQueue)
        m_pQueue->PauseMachineJob(EPausedBy::InkAlarm);
}

bool CVantrelDlg::IsIdlePassAllowed() const {
    // Not while another modal window (a dialog, a message box) runs its own loop.
    const QWidget* pModal = QApplication::activeModalWidget();
    return !pModal || pModal == this;
}

void CVantrelDlg::HandlePanelKey(int nKey) {
    const int s = m_service.RefreshMachineState(false).nStateWord;
    switch (nKey) {
    case zentrix::kKeyStop:
        if ((s & zentrix::kFlagPrinting) && m_pQueue)
            m_pQueue->StopMachineJob(kStoppedByPanel);
        break;
    case zentrix::kKeyClean:
        if (!(s != 0 && !(s & zentrix::kFlagPrinting) && !IsCleaningBusy()))
            StartHeadCleaning();
        break;
    case zentrix::kKeySwitchOff:
        if (s == 0) {
            DisableForDisconnection();
            SetHjPrinterOff();
            m_bSwitchOffPending = m_bSwitchedOff = true;
        }
        break;
    case zentrix::kKeyMoveDown:
        if (s == 0)
            ToggleMove(kMotionDown);
        break;
    case zentrix::kKeyMoveLeft:
        if (s == 0)
            ToggleMove(kMotionLeft);
        break;
    case zentrix::kKeyMoveRight:
        if (s == 0)
            ToggleMove(kMotionRight);
        break;
    case zentrix::kKeyMoveUp:
        if (s == 0)
            ToggleMove(kMotionUp);
        break;
    case zentrix::kKeyPauseResume:
        if (!m_pQueue)
            break;
        if ((s & zentrix::kFlagPaused) && !(s & zentrix::kFlagCleaning))
            m_pQueue->ResumePrinting();
        else if ((s & zentrix::kFlagPrinting) && !(s & zentrix::kFlagCleaning))
            m_pQueue->PauseMachineJob(EPausedBy::PanelKey);
        break;
    case zentrix::kKeysEndMove[0]:
    case zentrix::kKeysEndMove[1]:
    case zentrix::kKeysEndMove[2]:
    case zentrix::kKeysEndMove[3]:
    case zentrix::kKeysEndMove[4]: {
        const int nCode = (s & zentrix::kFlagMovingUp)      ? kMotionUp
                          : (s & zentrix::kFlagMovingDown)  ? kMotionDown
                          : (s & zentrix::kFlagMovingLeft)  ? kMotionLeft
                          : (s & zentrix::kFlagMovingRight) ? kMotionRight
                                                            : kMotionNone;
        if (nCode == kMotionNone)
            break;
        // A stop key never starts a motor: a move the console did not start is only stopped.
        if (m_nManualMotion == nCode)
            ToggleMove(nCode);
        else
            MotorMoveStop();
        break;
    }
    case zentrix::kKeyNozzlePattern:
        ParamStateAdjustPicture();
        break;
    case zentrix::kKeyCarriageHome:
        CarriageHome();
        break;
    default:
        break;
    }
}

void CVantrelDlg::RunIdlePass() {
    if (m_bInIdlePass)
        return; // a message box of this pass runs its own loop
    m_bInIdlePass = true;
    const SMachineState& state = m_service.RefreshMachineState(false);
    if (state.bConnected)
        UpdatePowerState(state.nStateWord);
    const int nTextId = state.nTextId;
    // Only a move that the state text shows is watched for its end: under printing, pausing or
    // cleaning the move bits are the machine's own, and stopping or resetting would hit the print.
    const int nCode = nTextId == kStrMachineMovingLeft    ? kMotionLeft
                      : nTextId == kStrMachineMovingRight ? kMotionRight
                      : nTextId == kStrMachineMovingUp    ? kMotionUp
                      : nTextId == kStrMachineMovingDown  ? kMotionDown
                                                          : kMotionNone;
    if (nCode != kMotionNone && !AdjustHorzOrVertMove()) {
        // The machine ended the move: the direction toggle as the move's button would press it.
        if (m_nManualMotion == nCode)
            ToggleMove(nCode);
        else
            MotorMoveStop();
        if (nCode == kMotionLeft || nCode == kMotionRight) {
            const int nPulses = m_service.Machine().PulseCount();
            const int nSteps = m_service.Machine().StepsCount();
            if (IsToothSkip(nSteps, nPulses)) {
                ResetMotorToZero();
                ShowMessageBox(this, Res(kStrToothSkipReset), Res(kStrHint));
            }
        }
    }
    SetStatusText(kFieldMachineState, Res(nTextId));
    for (CControlWnd* pBar : {static_cast<CControlWnd*>(m_pMainBar), static_cast<CControlWnd*>(m_pStatusBar),
                              static_cast<CControlWnd*>(m_pLeftBar), static_cast<CControlWnd*>(m_pLowerBar)})
        if (pBar)
            pBar->UpdateAll();
    m_bInIdlePass = false;
}
