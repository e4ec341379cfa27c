#pragma once
// The codes the machine reports through zentrix.h: the bits of GetCurrentFlag() and the panel
// keys of GetKeyDown(), the fault bits of TestHorzMotorMove(). Shared by the console and the simulated
// machine.
#include <array>

namespace zentrix {

// State word bits; the word 0 means ready.
inline constexpr int kFlagPrinting = 0x1; // also while a calibration pattern prints
inline constexpr int kFlagMovingLeft = 0x2;
inline constexpr int kFlagMovingRight = 0x4;
inline constexpr int kFlagMovingUp = 0x8;
inline constexpr int kFlagMovingDown = 0x10;
inline constexpr int kFlagPaused = 0x20;
inline constexpr int kFlagCleaning = 0x40;
inline constexpr int kFlagCleaningK = 0x80;
inline constexpr int kFlagCleaningC = 0x100;
inline constexpr int kFlagCleaningM = 0x200;
inline constexpr int kFlagCleaningY = 0x400;
inline constexpr int kFlagCleaningLC = 0x800;
inline constexpr int kFlagCleaningLM = 0x1000;
inline constexpr int kFlagSwitchedOff = 0x2000;
inline constexpr int kFlagNotReady = 0x4000;
inline constexpr int kFlagOffline = 0x8000;
inline constexpr int kFlagMeasuringMedia = 0x10000;
inline constexpr int kFlagCuttingMedia = 0x20000;
inline constexpr int kFlagInkPump = 0x40000;

inline constexpr int kFlagsMoving = kFlagMovingLeft | kFlagMovingRight | kFlagMovingUp | kFlagMovingDown;
// The colours' cleaning bits in the order the heads are cleaned: K, C, M, Y, LC, LM.
inline constexpr std::array<int, 6> kFlagsCleaningColour = {kFlagCleaningK, kFlagCleaningC,  kFlagCleaningM,
                                                            kFlagCleaningY, kFlagCleaningLC, kFlagCleaningLM};

// Panel keys.
inline constexpr int kKeyStop = 2;
inline constexpr int kKeyClean = 3;
inline constexpr int kKeySwitchOff = 4;
inline constexpr int kKeyMoveDown = 5;
inline constexpr int kKeyPauseResume = 6;
inline constexpr int kKeyMoveLeft = 7;
inline constexpr int kKeyMoveRight = 9;
inline constexpr int kKeyMoveUp = 10;
// Any of these ends the manual move the state word shows.
inline constexpr std::array<int, 5> kKeysEndMove = {133, 135, 137, 138, 252};
inline constexpr int kKeyNozzlePattern = 253;
inline constexpr int kKeyCarriageHome = 254;

// Fault bits of a failed motor test.
inline constexpr int kMotorFaultLength = 0x1;    // the machine length set is wrong
inline constexpr int kMotorFaultGrating = 0x2;   // the grating reader
inline constexpr int kMotorFaultMotorBelt = 0x4; // the motor or its belt
inline constexpr int kMotorFaultFlatCable = 0x8; // the board's 18-pin flat cable

} // namespace zentrix
