/*
 * Lists the system's interface addresses and picks the one to show; the choice works on the list
 * it is given and asks the system nothing.
 */
#include "ServerAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

std::string ChooseServerAddress(const std::optional<SIpAddress>& bound,
                                const std::vector<SInterfaceAddress>& interfaces) {
    if (bound)
        return FormatIpAddress(*bound);
    const SInterfaceAddress* pLoopback = nullptr;
    for (const SInterfaceAddress& item : interfaces) {
        if (item.address.bV6 || !item.bUp)
            continue;
        if (!item.bLoopback)
            return FormatIpAddress(item.address);
        // Keeps the first loopback but goes on looking, since a usable address may follow it.
        if (!pLoopback)
            pLoopback = &item;
    }
    return pLoopback ? FormatIpAddress(pLoopback->address) : std::string("127.0.0.1");
}

std::vector<SInterfaceAddress> InterfaceAddresses() {
    std::vector<SInterfaceAddress> result;
    ifaddrs* pList = nullptr;
    // A failure gives an empty list, for which the choice falls back to its fixed text.
    if (::getifaddrs(&pList) != 0)
        return result;
    for (const ifaddrs* p = pList; p; p = p->ifa_next) {
        // getifaddrs may list an interface without an address.
        if (!p->ifa_addr)
            continue;
        if (const std::optional<SIpAddress> address = IpAddressOf(p->ifa_addr))
            result.push_back({*address, (p->ifa_flags & IFF_UP) != 0, (p->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(pList);
    return result;
}
