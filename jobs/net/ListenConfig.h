#pragma once
// The job port's process-wide settings. main sets the command line's --listen and the status
// file before the window starts; LoadNetSettings records the profile's bind address and
// allow-list, which a receiver uses unless it was given its own (CNetReceiver::SetListenPolicy).
#include <optional>
#include <string>

#include "NetAddress.h"

// Where a receiver listens and whom it takes. A non-empty strError (a bad BindAddress= or
// AllowFrom=) makes it listen nowhere rather than wider than the profile meant.
struct SListenPolicy {
    std::optional<SIpAddress> bindAddress; // none = every interface
    CAllowList allowFrom;
    std::string strError;
    // A connection that brings no byte for this long is dropped, so a silent sender cannot hold
    // the one receive slot; 0 waits for ever.
    int nIdleSeconds = kDefaultIdleSeconds;
    static constexpr int kDefaultIdleSeconds = 300;
    // Nor one that trickles: its whole header must be in this long after the accept, whatever
    // the idle limit; 0 waits for ever. The rows that follow are bounded by nIdleSeconds alone.
    int nHeaderSeconds = kDefaultHeaderSeconds;
    static constexpr int kDefaultHeaderSeconds = 10;
};

void SetListenOverride(const std::optional<SListenAddress>& listen);
const std::optional<SListenAddress>& ListenOverride();

void SetDefaultListenPolicy(const SListenPolicy& policy);
SListenPolicy DefaultListenPolicy();

// A receiver writes "listening PID ADDR:PORT" or "failed PID REASON" here whenever it (re)binds,
// and removes the file when it stops, so a script knows which console took the port. Empty: none.
void SetListenStatusFile(const std::string& strPath);
const std::string& ListenStatusFile();
