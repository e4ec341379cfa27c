// Manual machine commands of the main window: moves by hand, carriage home, head cleaning.
#include "CountersService.h"
#include "MachineState.h"
#include "PrintService.h"
#include "VantrelDlg.h"
#include "zentrix.h"

void CVantrelDlg::ToggleMove(int nMotionCode) {
    if (m_nManualMotion == nMotionCode) {
        m_nManualMotion = kMotionNone;
        MotorMoveStop();
        return;
    }
    // A move in another direction is not stopped first: the machine takes the new direction.
    m_nManualMotion = nMotionCode;
    switch (nMotionCode) {
    case kMotionLeft:
        HorzMotorLeft();
        break;
    case kMotionRight:
        HorzMotorRight();
        break;
    case kMotionUp:
        VertMotorUp();
        break;
    case kMotionDown:
        VertMotorDown();
        break;
    default:
        break;
    }
}

void CVantrelDlg::CarriageHome() {
    ResetMotorToZero();
}

bool CVantrelDlg::StartHeadCleaning(ECleaningKind eKind) {
    if (!m_cleaner.Start())
        return false;
    m_service.Counters().CountCleaning(eKind);
    return true;
}
