#pragma once
// Addresses for the job port: the listen address ("*", IPv4 or IPv6), the command line's
// "[ADDR:]PORT", and the allow-list of senders (addresses and CIDR networks, both families).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Result.h"

struct sockaddr;

// An IPv4 or IPv6 address; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is held as IPv4.
struct SIpAddress {
    bool bV6 = false;
    std::array<std::uint8_t, 16> bytes = {}; // IPv4 in the first four
    bool operator==(const SIpAddress&) const = default;
};

// "192.168.1.7", "::1", "fe80::1" (no brackets, no zone).
std::optional<SIpAddress> ParseIpAddress(std::string_view str);
std::optional<SIpAddress> IpAddressOf(const sockaddr* pAddr);
std::string FormatIpAddress(const SIpAddress& address);

// Where the receiver listens: an empty address means every interface.
struct SListenAddress {
    std::optional<SIpAddress> address;
    int nPort = 9100;
};
// "ADDR" for BindAddress=: empty or "*" = every interface.
Result<std::optional<SIpAddress>> ParseBindAddress(std::string_view str);
// "PORT", "ADDR:PORT", "*:PORT", "[V6]:PORT"; the port 1..65535.
Result<SListenAddress> ParseListenSpec(std::string_view str);
// "*:9100", "127.0.0.1:9100", "[::1]:9100".
std::string FormatListenAddress(const std::optional<SIpAddress>& address, int nPort);

// AllowFrom=: a comma-separated list of addresses and CIDR networks; empty allows anyone.
class CAllowList {
public:
    static Result<CAllowList> Parse(std::string_view str);
    bool AllowsAnyone() const { return m_networks.empty(); }
    bool Allows(const SIpAddress& address) const;
    std::string Text() const; // normalised, for logs

private:
    struct SNetwork {
        SIpAddress address;
        int nPrefix;
    };
    std::vector<SNetwork> m_networks;
};
