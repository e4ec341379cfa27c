#pragma once
// How many passes a job gets by default, and which pass counts the operator may choose.
#include <vector>

// The resolution in dpi that one pass covers on a machine model.
int PassBaseDpi(int nPrinterType);

// nYDpi / base, integer division.
int BasePassCount(int nPrinterType, int nYDpi);

// The choices offered when the passes cell is edited, in order; empty for 5, 7 and above 8.
std::vector<int> PassChoices(int nBasePassCount);
