#pragma once
// CDnsSdAnnouncer: makes services of the console known on the LAN (DNS-SD over multicast DNS)
// through the system's Avahi daemon, and withdraws them when they change or it goes. The daemon
// is reached on the system bus from a thread of the announcer's own; without one it says so
// once and announces as soon as a daemon appears. Built without Avahi it only says that.
#include <memory>
#include <string>
#include <vector>

struct SDnsSdService {
    std::string strType; // "_http._tcp"
    int nPort = 0;
    int nInterface = -1;          // an interface index, or -1 for all of them
    int nFamily = 0;              // 4 or 6 to announce one family's addresses only, else 0
    std::vector<std::string> txt; // "key=value" records

    bool operator==(const SDnsSdService&) const = default;
};

class CDnsSdAnnouncer {
public:
    // The services go out under strName, or "strName #2" ... while another holds that name.
    explicit CDnsSdAnnouncer(std::string strName);
    ~CDnsSdAnnouncer(); // withdraws what it announced
    CDnsSdAnnouncer(const CDnsSdAnnouncer&) = delete;
    CDnsSdAnnouncer& operator=(const CDnsSdAnnouncer&) = delete;

    // Replaces what is announced by these services; none withdraws everything.
    void Announce(const std::vector<SDnsSdService>& services);

    // Whether this build can announce at all.
    static bool Available();

private:
    struct SImpl;
    std::unique_ptr<SImpl> m_p;
};
