#pragma once
// Where the simulated machine keeps its files; shared by the library and vantrel-simctl.
#include <string>

inline constexpr const char* kSimIniName = "zentrix-sim.ini";
inline constexpr const char* kSimPrintLogName = "zentrix-sim-prints.log";
inline constexpr const char* kSimSocketName = "zentrix-sim.sock";

// ZENTRIX_SIM_HOME, else $XDG_CONFIG_HOME/vantrel, else ~/.config/vantrel; always with a trailing
// separator.
std::string SimDefaultStateFolder();

// Adds the trailing separator a folder path may lack.
std::string SimWithSeparator(std::string strFolder);
