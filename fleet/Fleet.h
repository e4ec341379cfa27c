#pragma once
// CFleet: every console vantrel-fleet reads, and what it last heard of each. Consoles come from
// the list (--console, Consoles=), from their DNS-SD announcements and from a broker's retained
// topics; one console is one card, whichever ways it is known: an announcement at the address of
// a listed console is that console, and a broker's console of the same name gives that card its
// status while the broker hears it (the console is then not asked itself). A card stays while the
// fleet runs, also when its console goes: it shows as unreachable until it comes back. Nothing is
// kept on disk. Lives on the fleet's thread.
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "ConsoleLink.h"
#include "FleetCard.h"
#include "FleetKeys.h"
#include "FleetSettings.h"
#include "Result.h"

class CDnsSdBrowser;
class CFleetMqtt;
struct SAnnouncedConsole;

class CFleet : public QObject {
    Q_OBJECT
public:
    explicit CFleet(SFleetSettings settings, QObject* pParent = nullptr);
    ~CFleet() override;

    // Reads the keys, starts looking and reading; what stops the fleet from starting at all.
    Status Start();

    // The cards and the shop's totals, as GET /api/v1/fleet answers.
    QJsonObject FleetJson();
    // A console that can be asked over HTTP, by its card's id; null for none.
    CConsoleLink* LinkOf(const QString& strId);
    // Every console that can be asked over HTTP, with the name its card goes by.
    std::vector<std::pair<QString, CConsoleLink*>> Links();
    const SFleetSettings& Settings() const { return m_settings; }

private:
    struct SConsole {
        QString strId, strKey, strSource; // strKey: what the id is made of
        QString strAnnouncedName, strAnnouncedLocation;
        qint64 nKnownSinceMs = 0;
        std::unique_ptr<CConsoleLink> pLink; // none: known from the broker only
        // From the broker.
        QString strPrefix;
        QJsonObject mqttStatus;
        qint64 nMqttStatusTimeMs = 0;
        bool bMqttOnline = false;
        std::optional<qint64> mqttOwedSinceMs;
        // What was last logged of its reachability.
        std::optional<bool> bSaidReachable;
    };

    SConsole& AddConsole(const QString& strKey, const QString& strSource);
    bool HasRoom();
    // A console the broker knows only by its online topic has no card yet.
    static bool Shown(const SConsole& console) { return console.pLink || !console.mqttStatus.isEmpty(); }
    SConsole* FindByUrl(const QString& strUrl);
    SConsole* FindByPrefix(const QString& strPrefix);
    void AddLink(SConsole& console, const QString& strUrl);
    void OnFound(const SAnnouncedConsole& announced);
    void OnMqttStatus(const QString& strPrefix, const QJsonObject& status);
    void OnMqttOnline(const QString& strPrefix, bool bOnline);
    void OnMqttConnected(bool bConnected);
    // The broker's console that gives a listed or announced one its status, if any.
    SConsole* MqttTwinOf(const SConsole& console);
    SConsoleFacts FactsOf(const SConsole& console, SConsole** ppTwin = nullptr);
    // Once a second: the keys file, which consoles are asked, what to log.
    void Tick();

    SFleetSettings m_settings;
    CFleetKeys m_keys;
    std::string m_strKeysSaid; // the keys file's last complaint, said once
    bool m_bSaidFull = false;
    QNetworkAccessManager m_net;
    SLinkSettings m_linkSettings;
    std::vector<std::unique_ptr<SConsole>> m_consoles; // in the order they became known
    std::unique_ptr<CDnsSdBrowser> m_pBrowser;
    std::unique_ptr<CFleetMqtt> m_pMqtt;
    QTimer m_tick;
};
