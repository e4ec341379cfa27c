#pragma once
// The control socket's plumbing, shared by the library's server and vantrel-simctl.
#include <string>
#include <sys/un.h>

// False when the path does not fit a Unix socket address.
bool SimFillAddress(const std::string& strPath, sockaddr_un& address);
// Sends the whole text; false when the peer went away.
bool SimSendAll(int nFd, const std::string& text);
