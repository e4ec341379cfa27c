// The browser over libavahi-client with a threaded poll: every Avahi call runs on the poll's
// thread or under its lock; what it finds is posted to the owner's thread.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <net/if.h>

#include <QMetaObject>
#include <optional>

#include "DnsSdBrowser.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "dns-sd";
constexpr const char* kType = "_pdl-datastream._tcp";

// The value of a TXT record's key; none when it has no such key.
std::optional<QString> TxtValue(AvahiStringList* pTxt, const char* pszKey) {
    // The entry still belongs to the list; only the two strings taken from it below are freed
    // here.
    AvahiStringList* pEntry = avahi_string_list_find(pTxt, pszKey);
    if (!pEntry)
        return std::nullopt;
    char* pszName = nullptr;
    char* pszValue = nullptr;
    size_t nSize = 0;
    if (avahi_string_list_get_pair(pEntry, &pszName, &pszValue, &nSize) < 0)
        return std::nullopt;
    // A key without "=" has a null value and gives an empty string, which differs from the nullopt
    // of a missing key. The size is passed because a TXT value may hold zero bytes.
    QString strValue = pszValue ? QString::fromUtf8(pszValue, qsizetype(nSize)) : QString();
    avahi_free(pszName);
    avahi_free(pszValue);
    return strValue;
}

QString AddressText(const AvahiAddress* pAddress, AvahiIfIndex nInterface) {
    char sz[AVAHI_ADDRESS_STR_MAX] = {};
    avahi_address_snprint(sz, sizeof sz, pAddress);
    QString str = QString::fromLatin1(sz);
    // A link-local IPv6 address is only reached through its interface.
    if (pAddress->proto == AVAHI_PROTO_INET6 && str.startsWith("fe80", Qt::CaseInsensitive)) {
        // On interface eth0, "%eth0" is appended. If the interface has no name any more, the
        // address stays without it.
        char szInterface[IF_NAMESIZE] = {};
        if (if_indextoname(unsigned(nInterface), szInterface))
            str += "%" + QString::fromLatin1(szInterface);
    }
    return str;
}

} // namespace

// The Avahi side of the browser, handed to each callback as pData. pClient and pBrowser belong to
// the poll's thread while it runs; the owner touches them only before it is started and after it
// is stopped.
struct CDnsSdBrowser::SImpl {
    CDnsSdBrowser* pOwner = nullptr;
    AvahiThreadedPoll* pPoll = nullptr;
    AvahiClient* pClient = nullptr;
    AvahiServiceBrowser* pBrowser = nullptr;
    // Keeps the missing daemon to one warning per absence; a running daemon resets it.
    bool bSaidNoDaemon = false;

    void Browse();
    static void OnClient(AvahiClient* pClient, AvahiClientState eState, void* pData);
    static void OnBrowse(AvahiServiceBrowser* pBrowser, AvahiIfIndex nInterface, AvahiProtocol nProtocol,
                         AvahiBrowserEvent eEvent, const char* pszName, const char* pszType,
                         const char* pszDomain, AvahiLookupResultFlags eFlags, void* pData);
    static void OnResolve(AvahiServiceResolver* pResolver, AvahiIfIndex nInterface, AvahiProtocol nProtocol,
                          AvahiResolverEvent eEvent, const char* pszName, const char* pszType,
                          const char* pszDomain, const char* pszHost, const AvahiAddress* pAddress,
                          uint16_t nPort, AvahiStringList* pTxt, AvahiLookupResultFlags eFlags, void* pData);
};

void CDnsSdBrowser::SImpl::Browse() {
    // A client can report running more than once, so an existing browser is kept. Whoever frees
    // the browser or its client must null pBrowser, or no new one is made here.
    if (pBrowser || !pClient || avahi_client_get_state(pClient) != AVAHI_CLIENT_S_RUNNING)
        return;
    // With interface and protocol unspecified, one service is reported once for each pair it is
    // seen on, which is why both numbers travel along to OnResolved and OnRemoved.
    pBrowser = avahi_service_browser_new(pClient, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kType, nullptr,
                                         AvahiLookupFlags(0), &SImpl::OnBrowse, this);
    if (!pBrowser)
        LogError(kLog,
                 std::string("cannot look for consoles: ") + avahi_strerror(avahi_client_errno(pClient)));
    else
        LogInfo(kLog, std::string("looking for consoles on the network (") + kType + ")");
}

void CDnsSdBrowser::SImpl::OnBrowse(AvahiServiceBrowser*, AvahiIfIndex nInterface, AvahiProtocol nProtocol,
                                    AvahiBrowserEvent eEvent, const char* pszName, const char* pszType,
                                    const char* pszDomain, AvahiLookupResultFlags, void* pData) {
    auto* p = static_cast<SImpl*>(pData);
    switch (eEvent) {
    // A new service comes with its name only; its address and TXT record take a resolver, asked on
    // the same interface and protocol.
    case AVAHI_BROWSER_NEW:
        // Freed by its own answer.
        if (!avahi_service_resolver_new(p->pClient, nInterface, nProtocol, pszName, pszType, pszDomain,
                                        AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &SImpl::OnResolve, p))
            LogWarning(kLog, std::string("cannot resolve \"") + pszName +
                                 "\": " + avahi_strerror(avahi_client_errno(p->pClient)));
        break;
    // Removals are not filtered by "ty", so those of other printers are posted too; OnRemoved
    // ignores a name it does not hold.
    case AVAHI_BROWSER_REMOVE: {
        // Copied now, because Avahi's string lasts only for this callback while the posted call
        // runs later.
        const QString strName = QString::fromUtf8(pszName);
        QMetaObject::invokeMethod(
            p->pOwner,
            [pOwner = p->pOwner, nInterface, nProtocol, strName] {
                pOwner->OnRemoved(nInterface, nProtocol, strName);
            },
            Qt::QueuedConnection);
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        LogError(kLog, std::string("looking for consoles failed: ") +
                           avahi_strerror(avahi_client_errno(p->pClient)));
        break;
    // The other events only tell how far the first search has come; the browser goes on reporting.
    default:
        break;
    }
}

// Runs on the poll's thread and posts a finished copy to the owner. The service's port goes
// unused, since the page's port comes from adminurl.
void CDnsSdBrowser::SImpl::OnResolve(AvahiServiceResolver* pResolver, AvahiIfIndex nInterface,
                                     AvahiProtocol nProtocol, AvahiResolverEvent eEvent, const char* pszName,
                                     const char*, const char*, const char*, const AvahiAddress* pAddress,
                                     uint16_t, AvahiStringList* pTxt, AvahiLookupResultFlags, void* pData) {
    auto* p = static_cast<SImpl*>(pData);
    if (eEvent == AVAHI_RESOLVER_FOUND && pAddress) {
        // Other printers go by this service type too: only consoles are read.
        if (TxtValue(pTxt, "ty").value_or(QString()) == "Vantrel") {
            SAnnouncedConsole console{
                QString::fromUtf8(pszName),
                PageUrl(TxtValue(pTxt, "adminurl").value_or(QString()), AddressText(pAddress, nInterface)),
                TxtValue(pTxt, "note").value_or(QString())};
            // PageUrl gives nothing when adminurl is missing, is not http or https, or names no
            // port explicitly.
            if (console.strUrl.isEmpty()) {
                LogInfo(kLog, "\"" + console.strName.toStdString() + "\" is announced without its page");
            } else {
                QMetaObject::invokeMethod(
                    p->pOwner,
                    [pOwner = p->pOwner, nInterface, nProtocol, console] {
                        pOwner->OnResolved(nInterface, nProtocol, console);
                    },
                    Qt::QueuedConnection);
            }
        }
    } else if (eEvent == AVAHI_RESOLVER_FAILURE) {
        LogWarning(kLog, std::string("cannot resolve \"") + pszName +
                             "\": " + avahi_strerror(avahi_client_errno(p->pClient)));
    }
    // Reached on every path, so a resolver ends with its first answer. It comes last because the
    // name, address and TXT list passed in are Avahi's.
    avahi_service_resolver_free(pResolver);
}

// Follows the daemon: running starts a browser, connecting drops it, and a lost connection
// replaces the whole client. Avahi also calls this from within avahi_client_new, so the fields it
// uses must be in order before that call.
void CDnsSdBrowser::SImpl::OnClient(AvahiClient* pClient, AvahiClientState eState, void* pData) {
    auto* p = static_cast<SImpl*>(pData);
    p->pClient = pClient; // the first call comes before avahi_client_new returns
    switch (eState) {
    case AVAHI_CLIENT_S_RUNNING:
        p->bSaidNoDaemon = false;
        p->Browse();
        break;
    case AVAHI_CLIENT_CONNECTING:
        // The daemon is gone or not there yet; a browser of the next one is made once it runs.
        if (p->pBrowser) {
            avahi_service_browser_free(p->pBrowser);
            // Nulled so that Browse makes a new one when the daemon runs.
            p->pBrowser = nullptr;
        }
        if (!p->bSaidNoDaemon)
            LogWarning(kLog, "no Avahi daemon is running: consoles are found once one starts");
        p->bSaidNoDaemon = true;
        break;
    case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(pClient) == AVAHI_ERR_DISCONNECTED) {
            // The daemon stopped or restarted: a client of its own waits for the next one. The
            // consoles found stay; each is read as before.
            LogWarning(kLog, "the Avahi daemon went away: consoles are looked for again once one runs");
            // Set before the new client is made, whose connecting state would otherwise log a
            // second warning for the same absence.
            p->bSaidNoDaemon = true;
            // Must be null before avahi_client_new below: if the daemon is already back, Browse
            // runs inside that call and would stop at a stale pointer.
            p->pBrowser = nullptr; // freed with its client
            avahi_client_free(pClient);
            int nError = 0;
            // The result replaces what the nested callback stored, so after a failure pClient is
            // null and the destructor has no client to free.
            p->pClient = avahi_client_new(avahi_threaded_poll_get(p->pPoll), AVAHI_CLIENT_NO_FAIL,
                                          &SImpl::OnClient, p, &nError);
            if (!p->pClient)
                LogError(kLog, std::string("cannot wait for an Avahi daemon: ") + avahi_strerror(nError));
            break;
        }
        // Other failures are not retried; the client stays in place until the destructor frees it.
        LogError(kLog, std::string("Avahi failed, no consoles are found on the network: ") +
                           avahi_strerror(avahi_client_errno(pClient)));
        break;
    default:
        break;
    }
}

// Builds the poll, then the client, then starts the thread. Until the start, callbacks run on the
// constructing thread inside avahi_client_new. Each failure undoes the earlier steps and leaves
// pPoll null, so the object lives on and finds nothing.
CDnsSdBrowser::CDnsSdBrowser(QObject* pParent) : QObject(pParent), m_p(std::make_unique<SImpl>()) {
    m_p->pOwner = this;
    if (!(m_p->pPoll = avahi_threaded_poll_new())) {
        LogError(kLog, "cannot start the browser's thread: no consoles are found on the network");
        return;
    }
    int nError = 0;
    // With AVAHI_CLIENT_NO_FAIL a missing daemon is no error: the client is made and waits in the
    // connecting state.
    AvahiClient* pClient = avahi_client_new(avahi_threaded_poll_get(m_p->pPoll), AVAHI_CLIENT_NO_FAIL,
                                            &SImpl::OnClient, m_p.get(), &nError);
    if (!pClient) {
        LogWarning(kLog,
                   std::string("no Avahi daemon can be reached, no consoles are found on the network: ") +
                       avahi_strerror(nError));
        avahi_threaded_poll_free(m_p->pPoll);
        m_p->pPoll = nullptr;
        // The callback may have stored a client that avahi_client_new then gave up.
        m_p->pClient = nullptr;
        return;
    }
    m_p->pClient = pClient;
    // From here on callbacks come on the poll's thread, so pClient and pBrowser are off limits to
    // the owner until the poll is stopped.
    if (avahi_threaded_poll_start(m_p->pPoll) < 0) {
        LogError(kLog, "cannot start the browser's thread: no consoles are found on the network");
        // The client goes before the poll, as its watches and timers live on that poll.
        avahi_client_free(pClient);
        m_p->pClient = nullptr;
        avahi_threaded_poll_free(m_p->pPoll);
        m_p->pPoll = nullptr;
    }
}

CDnsSdBrowser::~CDnsSdBrowser() {
    // Null when construction failed; everything was freed there.
    if (!m_p->pPoll)
        return;
    // Stopped before this goes: nothing more is posted to it, and what was posted dies with it.
    avahi_threaded_poll_stop(m_p->pPoll);
    // Can be null when no new client could be made after the daemon went away.
    if (m_p->pClient)
        avahi_client_free(m_p->pClient); // frees the browser and resolvers too
    avahi_threaded_poll_free(m_p->pPoll);
}

// Tells that this build can browse, not that a daemon is running.
bool CDnsSdBrowser::Available() {
    return true;
}
