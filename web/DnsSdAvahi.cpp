// The announcer over libavahi-client with a threaded poll: every Avahi call runs on the poll's
// thread or under its lock.
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include "DnsSd.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "dns-sd";

// Builds the text for the log, for example "Console": _http._tcp port 80, _ipp._tcp port 631.
std::string Describe(const std::string& strName, const std::vector<SDnsSdService>& services) {
    std::string str = "\"" + strName + "\":";
    for (std::size_t i = 0; i < services.size(); ++i)
        str += (i ? ", " : " ") + services[i].strType + " port " + std::to_string(services[i].nPort);
    return str;
}

} // namespace

// State shared by the caller's thread and the poll's thread. The services are the wanted set and
// outlive the daemon: they are stored even while nothing can be published, and OnClient publishes
// them when the client reaches the running state. A null pPoll means the constructor gave up, and
// then Announce and the destructor do nothing.
struct CDnsSdAnnouncer::SImpl {
    std::string strName;
    std::vector<SDnsSdService> services;
    AvahiThreadedPoll* pPoll = nullptr;
    AvahiClient* pClient = nullptr;
    AvahiEntryGroup* pGroup = nullptr;
    bool bSaidNoDaemon = false;
    bool bAnnounced = false; // the daemon confirmed the current services

    // Under the poll's lock or on its thread.
    void Publish();
    void NextName();
    void Withdraw();

    static void OnClient(AvahiClient* pClient, AvahiClientState eState, void* pData);
    static void OnGroup(AvahiEntryGroup* pGroup, AvahiEntryGroupState eState, void* pData);
};

// Moves on to the next free-looking name, "Console" to "Console #2" and then "Console #3". The new
// name replaces strName for good, so later announcements keep it even if the first name becomes
// free. Avahi allocates the string, hence the copy before avahi_free.
void CDnsSdAnnouncer::SImpl::NextName() {
    char* psz = avahi_alternative_service_name(strName.c_str());
    LogWarning(kLog, "the name \"" + strName + "\" is taken on the network; using \"" + psz + "\"");
    strName = psz;
    avahi_free(psz);
}

// Resetting empties the group but keeps it for the next Publish. It has to run while services
// still holds the old set, because the log line describes that set.
void CDnsSdAnnouncer::SImpl::Withdraw() {
    if (pGroup)
        avahi_entry_group_reset(pGroup);
    if (bAnnounced)
        LogInfo(kLog, "withdrew " + Describe(strName, services));
    bAnnounced = false;
}

// Offers the stored services to the daemon under the current name. Returning early loses nothing
// while the client is not running, since OnClient calls this again once it is. Success here only
// means the commit was accepted; bAnnounced is set later, when OnGroup reports the group as
// established.
void CDnsSdAnnouncer::SImpl::Publish() {
    if (!pClient || avahi_client_get_state(pClient) != AVAHI_CLIENT_S_RUNNING || services.empty())
        return;
    if (!pGroup && !(pGroup = avahi_entry_group_new(pClient, &SImpl::OnGroup, this))) {
        LogError(kLog, std::string("cannot announce: ") + avahi_strerror(avahi_client_errno(pClient)));
        return;
    }
    // A name someone else registered first is only found out here or while probing.
    for (int nTry = 0; nTry < 20; ++nTry) {
        // Each try starts from an empty group, otherwise services added under the old name before
        // a collision would stay beside the renamed ones.
        avahi_entry_group_reset(pGroup);
        int nError = 0;
        for (const SDnsSdService& s : services) {
            AvahiStringList* pTxt = nullptr;
            for (const std::string& str : s.txt)
                pTxt = avahi_string_list_add(pTxt, str.c_str());
            const AvahiProtocol eProtocol = s.nFamily == 4   ? AVAHI_PROTO_INET
                                            : s.nFamily == 6 ? AVAHI_PROTO_INET6
                                                             : AVAHI_PROTO_UNSPEC;
            nError = avahi_entry_group_add_service_strlst(
                pGroup, s.nInterface < 0 ? AVAHI_IF_UNSPEC : AvahiIfIndex(s.nInterface), eProtocol,
                AvahiPublishFlags(0), strName.c_str(), s.strType.c_str(), nullptr, nullptr, uint16_t(s.nPort),
                pTxt);
            // The add call has already used the list, so it is freed before the error check, and
            // leaving the loop early does not leak it.
            avahi_string_list_free(pTxt);
            if (nError < 0)
                break;
        }
        if (nError == AVAHI_ERR_COLLISION) {
            NextName();
            continue;
        }
        if (nError >= 0)
            nError = avahi_entry_group_commit(pGroup);
        if (nError < 0)
            LogError(kLog, "cannot announce " + Describe(strName, services) + ": " + avahi_strerror(nError));
        return;
    }
}

void CDnsSdAnnouncer::SImpl::OnGroup(AvahiEntryGroup* pGroup, AvahiEntryGroupState eState, void* pData) {
    auto* p = static_cast<SImpl*>(pData);
    switch (eState) {
    case AVAHI_ENTRY_GROUP_ESTABLISHED:
        p->bAnnounced = true;
        LogInfo(kLog, "announced " + Describe(p->strName, p->services));
        break;
    case AVAHI_ENTRY_GROUP_COLLISION:
        // This collision shows up during probing, after the commit had succeeded. All services
        // move to the new name together, because Publish resets the group and fills it again.
        p->NextName();
        p->Publish();
        break;
    case AVAHI_ENTRY_GROUP_FAILURE:
        LogError(kLog, std::string("announcement failed: ") +
                           avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(pGroup))));
        break;
    default:
        break;
    }
}

void CDnsSdAnnouncer::SImpl::OnClient(AvahiClient* pClient, AvahiClientState eState, void* pData) {
    auto* p = static_cast<SImpl*>(pData);
    p->pClient = pClient; // the first call comes before avahi_client_new returns
    switch (eState) {
    case AVAHI_CLIENT_S_RUNNING:
        p->bSaidNoDaemon = false;
        p->Publish();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host's own name is being settled; the services follow once it runs again.
        if (p->pGroup)
            avahi_entry_group_reset(p->pGroup);
        break;
    case AVAHI_CLIENT_CONNECTING:
        // The daemon is gone or not there yet; its entries went with it.
        if (p->pGroup) {
            // A group belongs to the connection it was made on. With pGroup null, Publish makes a
            // new one when the next daemon runs.
            avahi_entry_group_free(p->pGroup);
            p->pGroup = nullptr;
        }
        p->bAnnounced = false;
        if (!p->bSaidNoDaemon)
            LogWarning(kLog,
                       "no Avahi daemon is running: nothing is announced on the network until one starts");
        p->bSaidNoDaemon = true;
        break;
    case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(pClient) == AVAHI_ERR_DISCONNECTED) {
            // The daemon stopped or restarted: a client of its own waits for the next one.
            LogWarning(kLog, "the Avahi daemon went away: the services are announced again once one runs");
            // Set before the new client is made, because avahi_client_new may report the
            // connecting state at once, and that case would log a second warning for the same
            // loss.
            p->bSaidNoDaemon = true;
            p->bAnnounced = false;
            // Has to be cleared before avahi_client_new as well: its nested callback frees any
            // group it finds in pGroup, and this one is gone with the old client.
            p->pGroup = nullptr; // freed with its client
            avahi_client_free(pClient);
            int nError = 0;
            p->pClient = avahi_client_new(avahi_threaded_poll_get(p->pPoll), AVAHI_CLIENT_NO_FAIL,
                                          &SImpl::OnClient, p, &nError);
            if (!p->pClient)
                LogError(kLog, std::string("cannot wait for an Avahi daemon, nothing is announced: ") +
                                   avahi_strerror(nError));
            break;
        }
        LogError(kLog, std::string("Avahi failed, nothing is announced: ") +
                           avahi_strerror(avahi_client_errno(pClient)));
        break;
    }
}

CDnsSdAnnouncer::CDnsSdAnnouncer(std::string strName) : m_p(std::make_unique<SImpl>()) {
    m_p->strName = std::move(strName);
    if (!(m_p->pPoll = avahi_threaded_poll_new())) {
        LogError(kLog, "cannot start the announcer's thread: nothing is announced");
        return;
    }
    int nError = 0;
    // With AVAHI_CLIENT_NO_FAIL a missing daemon is no error: the client is made in the connecting
    // state and waits. OnClient can run inside this call, still on the constructor's thread, as
    // the poll has not been started; services is empty then, so Publish does nothing.
    AvahiClient* pClient = avahi_client_new(avahi_threaded_poll_get(m_p->pPoll), AVAHI_CLIENT_NO_FAIL,
                                            &SImpl::OnClient, m_p.get(), &nError);
    if (!pClient) {
        // Typically no system bus at all; the console goes on without announcing.
        LogWarning(kLog,
                   std::string("no Avahi daemon can be reached, nothing is announced on the network: ") +
                       avahi_strerror(nError));
        // OnClient may have stored the pointer before creation failed, so it is cleared here.
        m_p->pClient = nullptr;
        avahi_threaded_poll_free(m_p->pPoll);
        m_p->pPoll = nullptr;
        return;
    }
    m_p->pClient = pClient;
    if (avahi_threaded_poll_start(m_p->pPoll) < 0) {
        LogError(kLog, "cannot start the announcer's thread: nothing is announced");
        // The client goes before the poll, since its watches are registered there.
        avahi_client_free(pClient);
        m_p->pClient = nullptr;
        avahi_threaded_poll_free(m_p->pPoll);
        m_p->pPoll = nullptr;
    }
}

CDnsSdAnnouncer::~CDnsSdAnnouncer() {
    if (!m_p->pPoll)
        return;
    avahi_threaded_poll_lock(m_p->pPoll);
    m_p->Withdraw();
    avahi_threaded_poll_unlock(m_p->pPoll);
    // Stopping waits for the poll's thread to end, so the lock must be released first or a
    // callback waiting for it would block both. After this no callback runs, and the client can be
    // freed without the lock.
    avahi_threaded_poll_stop(m_p->pPoll);
    if (m_p->pClient)
        avahi_client_free(m_p->pClient); // frees the group too
    avahi_threaded_poll_free(m_p->pPoll);
}

void CDnsSdAnnouncer::Announce(const std::vector<SDnsSdService>& services) {
    if (!m_p->pPoll)
        return;
    avahi_threaded_poll_lock(m_p->pPoll);
    // An unchanged set is left alone, so repeated calls do not take the services off the network
    // and probe again. An empty set ends after Withdraw, because Publish returns at once without
    // services.
    if (services != m_p->services) {
        m_p->Withdraw();
        m_p->services = services;
        m_p->Publish();
    }
    avahi_threaded_poll_unlock(m_p->pPoll);
}

// Says that the Avahi code is built in, not that a daemon is running.
bool CDnsSdAnnouncer::Available() {
    return true;
}
