#pragma once
// The address the status bar shows as the server address: the one a RIP must send to. The
// host name usually resolves to a loopback address on Linux, which no other computer can use.
#include <optional>
#include <string>
#include <vector>

#include "NetAddress.h"

struct SInterfaceAddress {
    SIpAddress address;
    bool bUp = false;
    bool bLoopback = false;
};

// The receiver's bind address when it has one; else the first IPv4 address of an interface that
// is up and not a loopback; else a loopback address, "127.0.0.1" when there is none at all.
std::string ChooseServerAddress(const std::optional<SIpAddress>& bound,
                                const std::vector<SInterfaceAddress>& interfaces);

// The machine's interface addresses, in the order the system lists them.
std::vector<SInterfaceAddress> InterfaceAddresses();
