#pragma once
// Manual motion as the status monitor reads the machine's counts (the state text is the print
// service's, MachineStateModel.h).

// Manual motion codes and the state bits of the moves they start.
enum MotionCode { kMotionNone = 0, kMotionLeft = 1, kMotionUp = 2, kMotionRight = 4, kMotionDown = 8 };

// A left or right move that ended with fewer than 20 steps sent but more than 168 pulses
// counted has skipped teeth.
bool IsToothSkip(int nSteps, int nPulses);
// The flash-spray text of the pulse field: above 168 pulses either way it has stopped.
int FlashTextId(int nPulses);
