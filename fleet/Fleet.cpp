/*
 * Keeps one record per console and turns those records into cards, whether the news of a console
 * comes from the configured list, from announcements or from a broker. Start fills the list and
 * connects the signals; after that OnFound and the OnMqtt handlers change records as news arrives,
 * and Tick, run by the timer and by the broker handlers, brings keys, polling and the log into
 * line with them. MqttTwinOf pairs a console read over HTTP with the broker record of the same
 * name, FactsOf picks which of the two to believe, and FleetJson and Links read the result.
 * Everything shares m_consoles, whose records hold still in memory while the vector grows.
 */
#include "Fleet.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QSslCertificate>

#include "ApiTime.h"
#include "DnsSdBrowser.h"
#include "FleetMqtt.h"
#include "Log.h"

namespace {

constexpr const char* kLog = "fleet";
// Announcements and topics come from anyone on the LAN: a shop has far fewer printers.
constexpr std::size_t kMaxConsoles = 256;

// The id is the first 10 hex digits of the key's SHA-1, so the same key gives the same id after a
// restart and links to a card keep working. The key's prefix ("url:", "dns-sd:" or "mqtt:") keeps
// equal text from two sources apart.
QString IdOf(const QString& strKey) {
    return QString::fromLatin1(
        QCryptographicHash::hash(strKey.toUtf8(), QCryptographicHash::Sha1).toHex().left(10));
}

// Gives an empty string when the status is empty or has no console name, since a missing JSON
// value reads as an empty object or string. MqttTwinOf relies on that.
QString StatusName(const QJsonObject& status) {
    return status["console"].toObject()["name"].toString();
}

} // namespace

CFleet::CFleet(SFleetSettings settings, QObject* pParent)
    : QObject(pParent), m_settings(std::move(settings)) {
    // The links are built with m_linkSettings, so it has to be filled before Start adds the first
    // one. The timer is only prepared here; Start sets it going as its last step.
    m_linkSettings.nPollMs = m_settings.nPollMs;
    m_linkSettings.bKeysOverHttp = m_settings.bKeysOverHttp;
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &CFleet::Tick);
}

// The links go before the network manager their requests run on.
CFleet::~CFleet() {
    m_consoles.clear();
}

// The order counts: AddLink asks m_keys for a key and hands over m_linkSettings, so the keys file
// and the extra CAs are read before the listed consoles are added. A failure returns before the
// timer starts.
Status CFleet::Start() {
    if (!m_settings.strKeysFile.isEmpty()) {
        m_keys = CFleetKeys(m_settings.strKeysFile);
        if (Status status = m_keys.Refresh(); !status)
            return status;
    }
    if (!m_settings.strCaFile.isEmpty()) {
        m_linkSettings.extraCas = QSslCertificate::fromPath(m_settings.strCaFile, QSsl::Pem);
        if (m_linkSettings.extraCas.isEmpty())
            return Status::Fail("CaFile " + m_settings.strCaFile.toStdString() +
                                ": no PEM certificate in it");
    }
    // An address listed twice gets one record, as FindByUrl already finds the first.
    for (const QString& strUrl : m_settings.consoles)
        if (!FindByUrl(strUrl))
            AddLink(AddConsole("url:" + strUrl, "list"), strUrl);
    if (m_settings.bBrowse) {
        m_pBrowser = std::make_unique<CDnsSdBrowser>();
        connect(m_pBrowser.get(), &CDnsSdBrowser::Found, this, &CFleet::OnFound);
    }
    if (!m_settings.strMqttBroker.isEmpty()) {
        // Whether a CA file is set goes into the parsing too, as it bears on how the address is
        // read.
        Result<std::pair<QString, int>> broker =
            ParseBrokerAddress(m_settings.strMqttBroker, !m_settings.strMqttCaFile.isEmpty());
        if (!broker)
            return Status::Fail("MQTT broker: " + broker.Error());
        m_pMqtt = std::make_unique<CFleetMqtt>(
            SFleetMqttConfig{broker->first, broker->second, m_settings.strMqttUsername,
                             m_settings.strMqttPassword, m_settings.strMqttCaFile, m_settings.strMqttTopics});
        // Connected before Start() so that no signal the client sends while starting is lost.
        connect(m_pMqtt.get(), &CFleetMqtt::StatusSeen, this, &CFleet::OnMqttStatus);
        connect(m_pMqtt.get(), &CFleetMqtt::OnlineSeen, this, &CFleet::OnMqttOnline);
        connect(m_pMqtt.get(), &CFleetMqtt::ConnectedChanged, this, &CFleet::OnMqttConnected);
        if (Status status = m_pMqtt->Start(); !status)
            return status;
    }
    if (m_consoles.empty() && !m_pBrowser && !m_pMqtt)
        LogWarning(kLog, "no consoles listed, none looked for and no broker: the page stays empty");
    m_tick.start();
    return Status::Ok();
}

// The record lives behind a unique_ptr, so the returned reference stays good when a later
// push_back moves the vector's storage. It ends only when the record is erased. Callers that react
// to the network ask HasRoom first.
CFleet::SConsole& CFleet::AddConsole(const QString& strKey, const QString& strSource) {
    auto pConsole = std::make_unique<SConsole>();
    pConsole->strKey = strKey;
    pConsole->strId = IdOf(strKey);
    pConsole->strSource = strSource;
    pConsole->nKnownSinceMs = CConsoleLink::NowMs();
    m_consoles.push_back(std::move(pConsole));
    return *m_consoles.back();
}

// strAnnouncedName must already be set if there is one, because the key is looked up by address
// and name together.
void CFleet::AddLink(SConsole& console, const QString& strUrl) {
    console.pLink = std::make_unique<CConsoleLink>(strUrl, m_net, m_linkSettings);
    console.pLink->SetKey(m_keys.KeyFor(strUrl, console.strAnnouncedName));
    LogInfo(kLog, "reading the console at " + strUrl.toStdString() +
                      (console.strAnnouncedName.isEmpty()
                           ? std::string()
                           : " (\"" + console.strAnnouncedName.toStdString() + "\")"));
}

CFleet::SConsole* CFleet::FindByUrl(const QString& strUrl) {
    for (const auto& p : m_consoles)
        if (p->pLink && p->pLink->Url() == strUrl)
            return p.get();
    return nullptr;
}

// Records with a link are passed over: they are the listed or announced ones, and their prefix is
// empty.
CFleet::SConsole* CFleet::FindByPrefix(const QString& strPrefix) {
    for (const auto& p : m_consoles)
        if (!p->pLink && p->strPrefix == strPrefix)
            return p.get();
    return nullptr;
}

// Warns once per run, however many more consoles turn up, so a flood of announcements doesn't
// become a flood of log lines.
bool CFleet::HasRoom() {
    if (m_consoles.size() < kMaxConsoles)
        return true;
    if (!m_bSaidFull)
        LogWarning(kLog, "already " + std::to_string(kMaxConsoles) + " consoles: further ones are not read");
    m_bSaidFull = true;
    return false;
}

// The address is tried first, so an announcement for a listed console joins that record and keeps
// its "url:" key and id. Only then is the announced name looked for, and only when both fail is a
// record added.
void CFleet::OnFound(const SAnnouncedConsole& announced) {
    SConsole* pConsole = FindByUrl(announced.strUrl);
    if (!pConsole) {
        // The same announcement at another address: the console moved.
        for (const auto& p : m_consoles)
            if (p->strKey == "dns-sd:" + announced.strName)
                pConsole = p.get();
        if (pConsole) {
            LogInfo(kLog, "\"" + announced.strName.toStdString() + "\" is now at " +
                              announced.strUrl.toStdString());
            // A record with a "dns-sd:" key has a link, as AddLink follows its AddConsole below.
            // The key is made of the name, not the address, so the card keeps its id through the
            // move.
            pConsole->pLink->SetUrl(announced.strUrl);
        }
    }
    if (!pConsole) {
        if (!HasRoom())
            return;
        pConsole = &AddConsole("dns-sd:" + announced.strName, "dns-sd");
        pConsole->strAnnouncedName = announced.strName;
        AddLink(*pConsole, announced.strUrl);
    }
    // Name and location are taken again from each announcement, as a listed console had none until
    // now. The name can select another key, so the key is looked up anew.
    pConsole->strAnnouncedName = announced.strName;
    pConsole->strAnnouncedLocation = announced.strLocation;
    pConsole->pLink->SetKey(m_keys.KeyFor(pConsole->pLink->Url(), announced.strName));
}

void CFleet::OnMqttStatus(const QString& strPrefix, const QJsonObject& status) {
    SConsole* pConsole = FindByPrefix(strPrefix);
    if (status.isEmpty()) {
        // Its retained status was cleared: the broker no longer speaks for it.
        if (pConsole)
            std::erase_if(m_consoles, [&](const auto& p) { return p.get() == pConsole; });
        // Run at once so that a link which was quiet on account of the erased record is told to
        // ask for itself again, without waiting for the timer. pConsole points at a destroyed
        // record by now, hence the return.
        Tick();
        return;
    }
    if (!pConsole) {
        if (!HasRoom())
            return;
        pConsole = &AddConsole("mqtt:" + strPrefix, "mqtt");
        pConsole->strPrefix = strPrefix;
    }
    // Empty only before the first status, so the line is logged once per record, also when
    // OnMqttOnline created it earlier.
    if (pConsole->mqttStatus.isEmpty()) {
        LogInfo(kLog, "reading the console \"" + StatusName(status).toStdString() + "\" from the broker's " +
                          strPrefix.toStdString());
    }
    pConsole->mqttStatus = status;
    const QDateTime time = QDateTime::fromString(status["time"].toString(), Qt::ISODateWithMs);
    // A status without a readable time counts as taken on arrival; otherwise its age would be
    // reckoned from a meaningless moment.
    pConsole->nMqttStatusTimeMs =
        time.isValid() ? time.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    Tick();
}

void CFleet::OnMqttOnline(const QString& strPrefix, bool bOnline) {
    SConsole* pConsole = FindByPrefix(strPrefix);
    if (!pConsole) {
        // Kept until its status comes: the broker may hand the topics in either order.
        if (!HasRoom())
            return;
        pConsole = &AddConsole("mqtt:" + strPrefix, "mqtt");
        pConsole->strPrefix = strPrefix;
    }
    // Only the first offline message sets the start of the silence. Offline at second 10 and again
    // at second 40 still counts from 10; an online message clears it.
    pConsole->bMqttOnline = bOnline;
    if (bOnline)
        pConsole->mqttOwedSinceMs.reset();
    else if (!pConsole->mqttOwedSinceMs)
        pConsole->mqttOwedSinceMs = CConsoleLink::NowMs();
    Tick();
}

// Losing the broker marks its records offline but keeps their last status, so the cards stay. A
// record already offline keeps its earlier time. The Tick then lets links with a twin ask for
// themselves.
void CFleet::OnMqttConnected(bool bConnected) {
    if (bConnected)
        return; // the retained topics come again
    // Without the broker nothing vouches for its consoles.
    for (const auto& p : m_consoles)
        if (!p->pLink) {
            p->bMqttOnline = false;
            if (!p->mqttOwedSinceMs)
                p->mqttOwedSinceMs = CConsoleLink::NowMs();
        }
    Tick();
}

CFleet::SConsole* CFleet::MqttTwinOf(const SConsole& console) {
    if (!console.pLink || !m_pMqtt)
        return nullptr;
    // The name the console gives itself wins over the announced one, which serves until a first
    // status has been read.
    QString strName = StatusName(console.pLink->Status());
    if (strName.isEmpty())
        strName = console.strAnnouncedName;
    // Without this an empty name would match a broker record that has no status yet, since
    // StatusName gives an empty string for that one too.
    if (strName.isEmpty())
        return nullptr;
    for (const auto& p : m_consoles)
        if (!p->pLink && StatusName(p->mqttStatus) == strName)
            return p.get();
    return nullptr;
}

// ppTwin, if given, receives the twin even when the facts come over HTTP, so that the caller can
// leave out the twin's own card.
SConsoleFacts CFleet::FactsOf(const SConsole& console, SConsole** ppTwin) {
    SConsoleFacts facts;
    facts.strId = console.strId;
    facts.strSource = console.strSource;
    facts.strAnnouncedName = console.strAnnouncedName;
    facts.strAnnouncedLocation = console.strAnnouncedLocation;
    facts.nKnownSinceMs = console.nKnownSinceMs;
    SConsole* pTwin = MqttTwinOf(console);
    if (ppTwin)
        *ppTwin = pTwin;
    // For a record without a link there is no twin, and this is the record itself.
    const SConsole& mqtt = pTwin ? *pTwin : console;
    if (console.pLink)
        facts.strUrl = console.pLink->Url();
    // The broker speaks for a console that has no link, or whose link is quiet because of its
    // twin. A twin that is offline leaves the link asking, and then the link's own answers count.
    if (!console.pLink || (pTwin && console.pLink->Quiet())) {
        facts.strReadBy = "mqtt";
        facts.status = mqtt.mqttStatus;
        facts.nStatusTimeMs = mqtt.nMqttStatusTimeMs;
        facts.owedSinceMs = mqtt.mqttOwedSinceMs;
        // A status came but no online message: the silence is counted from when the console became
        // known, so a status left behind on the broker doesn't pass for a live console for ever.
        if (!console.pLink && !mqtt.bMqttOnline && !facts.owedSinceMs)
            facts.owedSinceMs = console.nKnownSinceMs;
        return facts;
    }
    facts.strReadBy = "http";
    facts.status = console.pLink->Status();
    facts.nStatusTimeMs = console.pLink->StatusTimeMs();
    facts.owedSinceMs = console.pLink->OwedSinceMs();
    facts.strProblem = console.pLink->Problem();
    return facts;
}

// Linked consoles go first and collect their twins; the second pass adds the broker's remaining
// ones. A console known both ways thus gives one card and is counted once in the totals.
QJsonObject CFleet::FleetJson() {
    const qint64 nNowMs = CConsoleLink::NowMs();
    std::vector<const SConsole*> twins;
    std::vector<SConsoleFacts> facts;
    for (const auto& p : m_consoles) {
        if (!p->pLink)
            continue;
        SConsole* pTwin = nullptr;
        facts.push_back(FactsOf(*p, &pTwin));
        if (pTwin)
            twins.push_back(pTwin);
    }
    for (const auto& p : m_consoles)
        if (Shown(*p) && !p->pLink && std::find(twins.begin(), twins.end(), p.get()) == twins.end())
            facts.push_back(FactsOf(*p));
    QJsonArray cards;
    for (const SConsoleFacts& f : facts)
        cards.append(CardJson(f, nNowMs, m_settings.nUnreachableSeconds));
    return QJsonObject{
        {"fleet",
         QJsonObject{{"version", VANTREL_VERSION},
                     {"unreachable_seconds", m_settings.nUnreachableSeconds},
                     {"looking", m_pBrowser != nullptr},
                     {"broker", m_pMqtt ? QJsonValue(QJsonObject{{"address", m_settings.strMqttBroker},
                                                                 {"connected", m_pMqtt->IsConnected()}})
                                        : QJsonValue(QJsonValue::Null)}}},
        {"consoles", cards},
        {"totals", FleetTotalsJson(cards, QDate::currentDate().toString("yyyy-MM-dd"))},
        {"time", ApiTimeText(QDateTime::currentDateTime())}};
}

// Null both for an unknown id and for a console known from the broker only, as neither can be
// asked.
CConsoleLink* CFleet::LinkOf(const QString& strId) {
    for (const auto& p : m_consoles)
        if (p->strId == strId)
            return p->pLink.get();
    return nullptr;
}

std::vector<std::pair<QString, CConsoleLink*>> CFleet::Links() {
    std::vector<std::pair<QString, CConsoleLink*>> links;
    for (const auto& p : m_consoles)
        if (p->pLink)
            links.emplace_back(CardName(FactsOf(*p)), p->pLink.get());
    return links;
}

void CFleet::Tick() {
    if (Status status = m_keys.Refresh(); !status) {
        // Logged when the message differs from the last one, so a file that stays unreadable is
        // reported once and not each second. Clearing the text below lets the same complaint be
        // reported again later.
        if (status.Error() != m_strKeysSaid)
            LogWarning(kLog, status.Error() + "; the keys read before stay");
        m_strKeysSaid = status.Error();
    } else if (!m_strKeysSaid.empty()) {
        LogInfo(kLog, "the keys file is read again");
        m_strKeysSaid.clear();
    }
    // Two passes: the first settles which links are quiet, and the second needs that, since
    // FactsOf chooses its source by Quiet().
    const qint64 nNowMs = CConsoleLink::NowMs();
    std::vector<const SConsole*> twins;
    for (const auto& p : m_consoles)
        if (p->pLink) {
            p->pLink->SetKey(m_keys.KeyFor(p->pLink->Url(), p->strAnnouncedName));
            const SConsole* pTwin = MqttTwinOf(*p);
            // Quiet only while the twin is online. The twin's silence is handed over as well, so
            // the link knows since when an answer is owed.
            p->pLink->SetQuiet(pTwin && pTwin->bMqttOnline,
                               pTwin ? pTwin->mqttOwedSinceMs : std::optional<qint64>());
            if (pTwin)
                twins.push_back(pTwin);
        }
    for (const auto& p : m_consoles) {
        if (!Shown(*p) || std::find(twins.begin(), twins.end(), p.get()) != twins.end())
            continue; // no card, or its card is the other's
        const SConsoleFacts facts = FactsOf(*p);
        // With a limit of 60 seconds a console silent for 59,999 ms is still reachable and one
        // silent for 60,000 ms is not. 1000LL makes the product 64 bits wide.
        const bool bReachable =
            !facts.owedSinceMs || nNowMs - *facts.owedSinceMs < m_settings.nUnreachableSeconds * 1000LL;
        // A console is said unreachable when it becomes so, and again reachable when it answers.
        const bool bChanged = p->bSaidReachable ? *p->bSaidReachable != bReachable : !bReachable;
        p->bSaidReachable = bReachable;
        if (!bChanged)
            continue;
        const std::string strWho =
            "\"" + CardName(facts).toStdString() + "\"" +
            (facts.strUrl.isEmpty() ? std::string() : " at " + facts.strUrl.toStdString());
        if (bReachable)
            LogInfo(kLog, strWho + " answers again");
        else
            LogWarning(kLog, strWho + " is unreachable: no answer for " +
                                 std::to_string((nNowMs - *facts.owedSinceMs) / 1000) + " s" +
                                 (facts.strProblem.isEmpty() ? std::string()
                                                             : " (" + facts.strProblem.toStdString() + ")"));
    }
}
