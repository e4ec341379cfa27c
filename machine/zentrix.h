#pragma once
// Zentrix, the machine-control library, as the console calls it: plain C functions without a
// handle (the library keeps the one connection to the board itself). Integers are 32-bit; a
// result "nonzero" means yes / accepted. Head values, temperatures and voltages are in tenths,
// distances in 1/180 inch. Safe to call from several threads at once.
//
// Head arrays hold 48 entries, or 64 on the 32-head models: the caller passes an array of the
// size that GetPrinterType() implies (ZentrixModel.h). The state bits and panel keys are named
// in ZentrixState.h.
//
// Frozen: these names, their spelling included (GetMulseCount, GetPrintHeadTempreture,
// ParamPrintPrintHeaderVertAdjustPicture), their argument order and their meanings are the vendor library's.
// A vendor build replaces ours without the console being rebuilt, so nothing here is renamed or tidied; the
// console's own names live in IMachine (jobs/core/Machine.h).

#if defined(__GNUC__)
#define ZENTRIX_API __attribute__((visibility("default")))
#else
#define ZENTRIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Connection, state and panel.
ZENTRIX_API int AdjustUsbDeviceIn(void);   // nonzero = board connected
ZENTRIX_API int GetPrinterType(void);      // machine model code
ZENTRIX_API int GetCurrentFlag(void);      // state bits (ZentrixState.h), 0 = ready
ZENTRIX_API int GetKeyDown(void);          // next panel key pressed, 0 = none
ZENTRIX_API int GetInkState(int* pnState); // *pnState nonzero = ink alarm
ZENTRIX_API int GetStepsCount(void);       // motor steps sent for the last move
ZENTRIX_API int GetMulseCount(void);       // feedback pulses counted for the last move
ZENTRIX_API int SetPrintHeadPressure_126(void);
ZENTRIX_API int SetHjPrinterOff(void);

// Manual motion: a continuous move runs until MotorMoveStop or a travel limit.
ZENTRIX_API int HorzMotorLeft(void);
ZENTRIX_API int HorzMotorRight(void);
ZENTRIX_API int VertMotorUp(void);
ZENTRIX_API int VertMotorDown(void);
ZENTRIX_API int MotorMoveStop(void);
ZENTRIX_API int AdjustHorzOrVertMove(void); // nonzero while the carriage or the media moves
ZENTRIX_API int ResetMotorToZero(void);     // returns once the carriage is home
ZENTRIX_API int SetPrintHorzAddParam(int nDelta);
ZENTRIX_API int SetPrintVertAddParam(int nDelta);
ZENTRIX_API int PrintHeadClearBeginOrReturn(void); // one cleaning cycle; returns when it ends

// Calibration patterns.
ZENTRIX_API int ParamStateAdjustPicture(void);
ZENTRIX_API int ParamVertAdjustPicture(void);
ZENTRIX_API int ParamHorzAdjustPicture(void);
ZENTRIX_API int ParamPrintGeHeadAdjustPicture(void);
ZENTRIX_API int ParamPrintTongHeadAdjustPicture(void);
ZENTRIX_API int ParamPrintPrintHeaderVertAdjustPicture(void);

// Printing. TestPrint prints one copy and returns when it ends: nonzero = complete.
ZENTRIX_API int TestPrint(const char* pszPath, int nPasses, int nFixed100, int bApplySettings,
                          int bFlipVertical, int bFlipHorizontal, int nStartByte, int nStartLine,
                          int nEndByte, int nEndLine, int nInkK, int nInkC, int nInkM, int nInkY, int nInkLC,
                          int nInkLM, int bContinue, int nCopiesAcross, int nGap);
ZENTRIX_API int GetSendLine(void); // lines of the current copy taken so far
ZENTRIX_API int PausePrint(void);
ZENTRIX_API int ResumePrint(void);
ZENTRIX_API int CancelPrint(void);
ZENTRIX_API int AdjustPrintHeaderNum(void); // nonzero = the head set-up allows printing
ZENTRIX_API int AdjustFileIsContinue(const char* pszPath, int nPasses, int* pnStartByte, int* pnEndByte,
                                     int* pnStartLine, int* pnEndLine, int* pbFlipVertical,
                                     int* pbFlipHorizontal, int* pnInkK, int* pnInkC, int* pnInkM,
                                     int* pnInkY, int* pnInkLC, int* pnInkLM, int* pnCopiesAcross,
                                     int* pnGap);
ZENTRIX_API int SetUVLightNum(int nLamp);
ZENTRIX_API double GetBoardMachineMode2Length(void); // longest printable image, metres

// Print heads (arrays in tenths, 48 or 64 entries).
ZENTRIX_API int GetPrintHeadParam(int* pnValues);
ZENTRIX_API int SetPrintHeadParam(int* pnValues);
ZENTRIX_API int GetPrintHeadPressure(int* pnValues);
ZENTRIX_API int GetPrintHeadTempreture(int* pnValues);
ZENTRIX_API int SetPrintHeadTempreture(int* pnValues);

// Machine tests.
ZENTRIX_API int TestPrinterLength(void);
ZENTRIX_API int TestHorzMotorMove(int* pnFaultBits, int nCount); // 0 = failed, fault bits set
ZENTRIX_API int VertMotorMove(int nDistance);

// UV lamps: left -->, left <--, right -->, right <--.
ZENTRIX_API int GetUVLampOpenOrClose(int* p1, int* p2, int* p3, int* p4);
ZENTRIX_API int SetUVLampOpenOrClose(int n1, int n2, int n3, int n4);

#ifdef __cplusplus
}
#endif
