#pragma once
// The command line's ink tank commands on a home: --refill INK=ML (ml added), --fill INK=ML (the
// level the tank is filled to; with --refill of the same ink, a fill that says how much it put
// in), each as often as there are inks, and --tanks (the levels). They change the home's tanks
// file only, under its lock by an atomic replace, so they work beside a console running on that
// home, which takes the change within a second. Each returns the process's exit code: 0 done,
// 1 an unknown ink or a bad amount (nothing recorded), with a message.
#include <cstdio>
#include <string>
#include <vector>

class CIniFile;

int RefillCommand(const std::string& strHome, const CIniFile& profile, const std::vector<std::string>& added,
                  const std::vector<std::string>& filled, std::FILE* pOut = stdout, std::FILE* pErr = stderr);
// One line per ink: ink, level in ml ("-" never recorded), warning level ("-" none), the running
// ratio of estimate to real ("-" none yet), and a note ("low", "not counted since TIME").
int ListTanksCommand(const std::string& strHome, const CIniFile& profile, std::FILE* pOut = stdout);
