#pragma once
// Log lines for operators and IT: "2026-12-18 19:45:00.123 INFO  print: text" on stderr, and
// in a log file when one is set. Safe from any thread; a line is written whole.
#include <string>
#include <string_view>

#include "Result.h"

enum class ELogLevel { Debug, Info, Warning, Error };

// One line: time stamp, level, component ("print", "receiver", ...), text.
void LogLine(ELogLevel eLevel, std::string_view strComponent, std::string_view strText);

inline void LogInfo(std::string_view strComponent, std::string_view strText) {
    LogLine(ELogLevel::Info, strComponent, strText);
}
inline void LogWarning(std::string_view strComponent, std::string_view strText) {
    LogLine(ELogLevel::Warning, strComponent, strText);
}
inline void LogError(std::string_view strComponent, std::string_view strText) {
    LogLine(ELogLevel::Error, strComponent, strText);
}

// Lines go to this file too (appended, created 0644); an empty path stops that.
Status SetLogFile(const std::string& strPath);
