// The announcer of a build without libavahi-client: nothing goes on the LAN.
#include "DnsSd.h"
#include "Log.h"

struct CDnsSdAnnouncer::SImpl {};

CDnsSdAnnouncer::CDnsSdAnnouncer(std::string) {
    LogInfo("dns-sd", "this build has no DNS-SD (built without libavahi-client): nothing is announced");
}

CDnsSdAnnouncer::~CDnsSdAnnouncer() = default;

void CDnsSdAnnouncer::Announce(const std::vector<SDnsSdService>&) {}

bool CDnsSdAnnouncer::Available() {
    return false;
}
