/*
 * Converts addresses between text, socket structures and SIpAddress, and matches senders against
 * the allow-list. Both ways in, text and sockaddr, end in FromV4 or FromV6, so one address has one
 * form and comparing family and bytes is enough. ParseListenSpec splits off the port and leaves
 * the address to ParseBindAddress, which relies on ParseIpAddress. Nothing here keeps state
 * between calls.
 */
#include "NetAddress.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The result points into the caller's text, which must outlive it.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole text must be the number: "80x" leaves a rest, an overflowing value sets ec, and a
// leading blank or plus sign is not accepted.
std::optional<int> ParseNumber(std::string_view s, int nMin, int nMax) {
    int n = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || n < nMin || n > nMax)
        return std::nullopt;
    return n;
}

// The twelve unused bytes stay zero, so the defaulted == can compare the whole array.
SIpAddress FromV4(const void* p) {
    SIpAddress a;
    std::memcpy(a.bytes.data(), p, 4);
    return a;
}

SIpAddress FromV6(const std::uint8_t* p) {
    static const std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(p, kMapped, 12) == 0)
        return FromV4(p + 12);
    SIpAddress a;
    a.bV6 = true;
    std::memcpy(a.bytes.data(), p, 16);
    return a;
}

} // namespace

std::optional<SIpAddress> ParseIpAddress(std::string_view str) {
    // Copied because inet_pton needs a terminated string, which a view does not promise.
    const std::string s(Trim(str));
    std::uint8_t buf[16] = {};
    if (::inet_pton(AF_INET, s.c_str(), buf) == 1)
        return FromV4(buf);
    if (::inet_pton(AF_INET6, s.c_str(), buf) == 1)
        return FromV6(buf);
    return std::nullopt;
}

// pAddr must point to a structure large enough for its family. Any other family gives no address,
// and AdmitPeer refuses such a sender.
std::optional<SIpAddress> IpAddressOf(const sockaddr* pAddr) {
    if (pAddr->sa_family == AF_INET)
        return FromV4(&reinterpret_cast<const sockaddr_in*>(pAddr)->sin_addr);
    if (pAddr->sa_family == AF_INET6)
        return FromV6(reinterpret_cast<const sockaddr_in6*>(pAddr)->sin6_addr.s6_addr);
    return std::nullopt;
}

std::string FormatIpAddress(const SIpAddress& a) {
    char sz[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(a.bV6 ? AF_INET6 : AF_INET, a.bytes.data(), sz, sizeof sz);
    return sz;
}

Result<std::optional<SIpAddress>> ParseBindAddress(std::string_view str) {
    std::string_view s = Trim(str);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        s = s.substr(1, s.size() - 2);
    // Success with an empty optional means every interface; it is not the failure below.
    if (s.empty() || s == "*")
        return std::optional<SIpAddress>();
    if (std::optional<SIpAddress> a = ParseIpAddress(s))
        return a;
    return Result<std::optional<SIpAddress>>::Fail("not an IPv4 or IPv6 address: \"" + std::string(str) +
                                                   "\"");
}

Result<SListenAddress> ParseListenSpec(std::string_view str) {
    const std::string_view s = Trim(str);
    const auto fail = [&](const std::string& strWhy) {
        return Result<SListenAddress>::Fail("bad listen address \"" + std::string(str) + "\": " + strWhy);
    };
    std::string_view strAddress, strPort = s;
    if (!s.empty() && s.front() == '[') {
        const auto nClose = s.find("]:");
        if (nClose == std::string_view::npos)
            return fail("expected [ADDRESS]:PORT");
        // In "[::1]:9100" the "]:" is at 4, so the address is the 3 characters from 1 and the port
        // starts at 6.
        strAddress = s.substr(1, nClose - 1);
        strPort = s.substr(nClose + 2);
    } else if (const auto nColon = s.rfind(':'); nColon != std::string_view::npos) {
        strAddress = s.substr(0, nColon);
        // "::1:9100" is also a complete IPv6 address, so without brackets the port cannot be told
        // apart.
        if (strAddress.find(':') != std::string_view::npos)
            return fail("an IPv6 address goes in brackets: [ADDRESS]:PORT");
        // Refused here, as ParseBindAddress would take the empty text for every interface.
        if (strAddress.empty())
            return fail("no address before the colon");
        strPort = s.substr(nColon + 1);
    }
    SListenAddress listen;
    const std::optional<int> nPort = ParseNumber(strPort, 1, 65535);
    if (!nPort)
        return fail("the port must be a number from 1 to 65535");
    listen.nPort = *nPort;
    // A bare port leaves the address empty, and LoadNetSettings then keeps the profile's bind
    // address.
    if (!strAddress.empty()) {
        Result<std::optional<SIpAddress>> address = ParseBindAddress(strAddress);
        if (!address)
            return fail(address.Error());
        listen.address = *address;
    }
    return listen;
}

std::string FormatListenAddress(const std::optional<SIpAddress>& address, int nPort) {
    if (!address)
        return "*:" + std::to_string(nPort);
    if (address->bV6)
        return "[" + FormatIpAddress(*address) + "]:" + std::to_string(nPort);
    return FormatIpAddress(*address) + ":" + std::to_string(nPort);
}

// One bad item fails the whole list. Skipping it could leave the list empty, and an empty list
// admits anyone.
Result<CAllowList> CAllowList::Parse(std::string_view str) {
    CAllowList list;
    std::string_view rest = str;
    while (!rest.empty()) {
        const auto nComma = rest.find(',');
        const std::string_view item = Trim(rest.substr(0, nComma));
        rest = nComma == std::string_view::npos ? std::string_view() : rest.substr(nComma + 1);
        if (item.empty())
            continue;
        const auto nSlash = item.find('/');
        const std::optional<SIpAddress> address = ParseIpAddress(item.substr(0, nSlash));
        if (!address)
            return Result<CAllowList>::Fail("AllowFrom: not an address or network: \"" + std::string(item) +
                                            "\"");
        // A lone address gets the full length and matches only itself. A mapped address is IPv4 by
        // now, so its prefix is counted out of 32.
        const int nBits = address->bV6 ? 128 : 32;
        int nPrefix = nBits;
        if (nSlash != std::string_view::npos) {
            const std::optional<int> n = ParseNumber(Trim(item.substr(nSlash + 1)), 0, nBits);
            if (!n)
                return Result<CAllowList>::Fail("AllowFrom: bad prefix length in \"" + std::string(item) +
                                                "\"");
            nPrefix = *n;
        }
        list.m_networks.push_back({*address, nPrefix});
    }
    return list;
}

bool CAllowList::Allows(const SIpAddress& address) const {
    if (m_networks.empty())
        return true;
    for (const SNetwork& net : m_networks) {
        if (net.address.bV6 != address.bV6)
            continue;
        const int nFull = net.nPrefix / 8, nRest = net.nPrefix % 8;
        if (std::memcmp(net.address.bytes.data(), address.bytes.data(), std::size_t(nFull)) != 0)
            continue;
        const std::uint8_t nMask = std::uint8_t(0xff00 >> nRest);
        // nRest is tested first, because a full IPv6 prefix makes nFull 16, one past the end of
        // the array.
        if (nRest == 0 ||
            ((net.address.bytes[std::size_t(nFull)] ^ address.bytes[std::size_t(nFull)]) & nMask) == 0)
            return true;
    }
    return false;
}

std::string CAllowList::Text() const {
    if (m_networks.empty())
        return "anyone";
    std::string str;
    for (const SNetwork& net : m_networks) {
        if (!str.empty())
            str += ", ";
        str += FormatIpAddress(net.address);
        // A full-length prefix is left out, so a single address reads as it would be typed.
        if (net.nPrefix != (net.address.bV6 ? 128 : 32))
            str += "/" + std::to_string(net.nPrefix);
    }
    return str;
}
