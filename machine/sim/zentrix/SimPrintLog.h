#pragma once
// The words and escaping of zentrix-sim-prints.log, also used by the control socket's status.
#include <string>

// The log's word for a ZxSimPrintResult.
const char* ResultWord(int nResult);
// Tabs, line breaks and backslashes would break the one-line-per-copy log.
std::string EscapeField(const std::string& strText);
