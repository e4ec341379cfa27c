#pragma once
// The command line's API key commands: --add-key NAME --role ROLE, --list-keys and
// --revoke-key NAME on a home. They change the home's keys file only (under its own lock, by
// an atomic replace), so they work while a console runs on that home: it reads the file again
// at its next request. Each returns the process's exit code: 0 done, 1 failed, 2 bad arguments.
#include <cstdio>
#include <string>

int AddKeyCommand(const std::string& strHome, const std::string& strName, const std::string& strRole,
                  std::FILE* pOut = stdout, std::FILE* pErr = stderr);
int ListKeysCommand(const std::string& strHome, std::FILE* pOut = stdout);
int RevokeKeyCommand(const std::string& strHome, const std::string& strName, std::FILE* pErr = stderr);
