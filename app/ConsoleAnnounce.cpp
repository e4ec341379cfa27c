/*
 * Keeps the DNS-SD announcement in step with what is listening. The constructor makes the
 * announcer and ties the port and name signals to Update(), which collects the open ports, has
 * PlaceOn() limit each to the network its listener is bound to, and hands the whole list to the
 * announcer. With announcing switched off, the constructor returns before any signal is connected,
 * so Update() can rely on an announcer being there.
 */
#include "ConsoleAnnounce.h"

#include <QNetworkInterface>

#include "ConsoleWeb.h"
#include "DnsSd.h"
#include "ListenConfig.h"
#include "Log.h"
#include "PrintService.h"
#include "SettingsStore.h"
#include "WebSettings.h"

CConsoleAnnounce::CConsoleAnnounce(CPrintService& service, CConsoleWeb& web)
    : m_service(service), m_web(web) {
    if (!LoadAnnounceSetting(settings::AppProfile())) {
        LogInfo("dns-sd", "not announced on the network ([Setup Web] Announce=0)");
        return;
    }
    // Made before the signals are connected and before the first Update(), which uses it without a
    // check.
    m_pAnnouncer = std::make_unique<CDnsSdAnnouncer>(service.Identity().strName);
    connect(&service, &CPrintService::ListeningPortChanged, this, [this] { Update(); });
    connect(&web, &CConsoleWeb::PortChanged, this, [this] { Update(); });
    connect(&service, &CPrintService::IdentityChanged, this, [this] {
        // Withdrawn under the old name first: a viewer must not see the console twice.
        m_pAnnouncer.reset();
        m_pAnnouncer = std::make_unique<CDnsSdAnnouncer>(m_service.Identity().strName);
        Update();
    });
    Update();
}

// Withdrawn before the page and the receiver close.
CConsoleAnnounce::~CConsoleAnnounce() = default;

// Fills in the interface and address family a listener can be reached on. A wildcard address keeps
// the interface the caller set and takes family 4, 6 or, for Any, 0; a single address takes its
// own interface and family.
bool CConsoleAnnounce::PlaceOn(SDnsSdService& service, const QHostAddress& bind, const char* pszWhat) {
    if (bind == QHostAddress::Any || bind == QHostAddress::AnyIPv4 || bind == QHostAddress::AnyIPv6) {
        service.nFamily = bind == QHostAddress::AnyIPv4 ? 4 : bind == QHostAddress::AnyIPv6 ? 6 : 0;
        return true;
    }
    // -1 stands for no interface found; a loopback address is not even looked up and so ends the
    // same way.
    int nInterface = -1;
    if (!bind.isLoopback()) {
        for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
            for (const QNetworkAddressEntry& entry : iface.addressEntries())
                if (entry.ip().isEqual(bind, QHostAddress::ConvertV4MappedToIPv4))
                    nInterface = iface.index();
    }
    if (nInterface < 0) {
        const std::string strSay = std::string(pszWhat) + " " + bind.toString().toStdString();
        if (strSay != m_strSaidUnplaced)
            LogInfo("dns-sd", std::string(pszWhat) + " not announced: it listens on " +
                                  bind.toString().toStdString() + " only, which no other computer reaches");
        m_strSaidUnplaced = strSay;
        return false;
    }
    service.nInterface = nInterface;
    service.nFamily = bind.protocol() == QAbstractSocket::IPv6Protocol ? 6 : 4;
    return true;
}

std::string CConsoleAnnounce::AdminUrl() const {
    const int nWebPort = m_web.Port();
    if (nWebPort <= 0)
        return {};
    const QHostAddress bind = m_web.BindAddress();
    QString strHost;
    // A wildcard address is nothing a browser can open, so the host's name takes its place. A
    // bound IPv6 address gets brackets, which keep its colons apart from the one before the port.
    if (bind.isNull() || bind == QHostAddress::Any || bind == QHostAddress::AnyIPv4 ||
        bind == QHostAddress::AnyIPv6)
        strHost = QString::fromStdString(LocalHostName()) + ".local"; // as the Avahi daemon names it
    else if (bind.protocol() == QAbstractSocket::IPv6Protocol)
        strHost = "[" + bind.toString() + "]";
    else
        strHost = bind.toString();
    return QString("%1://%2:%3/").arg(m_web.IsTls() ? "https" : "http", strHost).arg(nWebPort).toStdString();
}

void CConsoleAnnounce::Update() {
    // Built from nothing each time, so a port that has closed drops out simply by not being added;
    // with neither port open the list handed over is empty.
    std::vector<SDnsSdService> services;
    const SConsoleIdentity& identity = m_service.Identity();
    std::vector<std::string> about;
    if (!identity.strLocation.empty())
        about.push_back("note=" + identity.strLocation);
    if (const int nJobPort = m_service.ListeningPort(); nJobPort > 0) {
        // Raw jobs on a socket, as a RIP sends them; no page description language is claimed.
        SDnsSdService jobs{"_pdl-datastream._tcp",
                           nJobPort,
                           -1,
                           0,
                           {"txtvers=1", "qtotal=1", "ty=Vantrel", "product=(Vantrel print console)"}};
        jobs.txt.insert(jobs.txt.end(), about.begin(), about.end());
        if (const std::string strUrl = AdminUrl(); !strUrl.empty())
            jobs.txt.push_back("adminurl=" + strUrl);
        // No bind address in the listen policy means every address, hence Any below.
        const std::optional<SIpAddress> bind = DefaultListenPolicy().bindAddress;
        if (PlaceOn(jobs,
                    bind ? QHostAddress(QString::fromStdString(FormatIpAddress(*bind))) : QHostAddress::Any,
                    "the job port"))
            services.push_back(jobs);
    }
    if (const int nWebPort = m_web.Port(); nWebPort > 0) {
        SDnsSdService page{m_web.IsTls() ? "_https._tcp" : "_http._tcp", nWebPort, -1, 0, {"path=/"}};
        page.txt.insert(page.txt.end(), about.begin(), about.end());
        if (PlaceOn(page, m_web.BindAddress(), "the status page"))
            services.push_back(page);
    }
    m_pAnnouncer->Announce(services);
}
