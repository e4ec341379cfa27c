#pragma once
// What vantrel-fleet is told: its ini file ([Fleet] section) and its command line, the command
// line winning. Which consoles to read (DNS-SD, a list, an MQTT broker), how long a console may
// stay silent before it shows as unreachable, where its page listens and whom it answers.
#include <QHostAddress>
#include <QString>
#include <QStringList>

#include "Result.h"

inline constexpr int kDefaultFleetPort = 9190; // beside a console's page (9180) on the same computer

struct SFleetSettings {
    QHostAddress bindAddress = QHostAddress::Any;
    int nPort = kDefaultFleetPort;
    QString strAllowFrom; // whom the page answers: addresses and networks, empty: anyone
    bool bBrowse = true;  // find consoles by their DNS-SD announcements
    QStringList consoles; // base URLs ("http://10.0.0.5:8080"), always read
    int nUnreachableSeconds = 10;
    int nPollMs = 2000;                  // a console's status is asked this often when it offers no events
    QString strKeysFile;                 // URL or name = key, 0600; empty: no keys
    bool bKeysOverHttp = false;          // keys go in clear only to this computer unless set
    QString strCaFile;                   // more certificates to trust for consoles that speak HTTPS (PEM)
    QString strMqttBroker;               // HOST[:PORT]; empty: no broker
    QString strMqttTopics = "vantrel/+"; // the consoles' topic prefixes, one level wildcarded
    QString strMqttUsername, strMqttPassword, strMqttCaFile;
    QString strLanguage; // of the page when the browser asks for none we have; empty: the system's
};

// The [Fleet] section of an ini file (a missing file gives the defaults).
Result<SFleetSettings> ReadFleetSettings(const std::string& strIniPath);
// "PORT", "ADDR:PORT", "*:PORT" or "[V6]:PORT" of --http and Http=.
Status ApplyListenText(SFleetSettings& settings, const QString& strText);
// "HOST", "HOST:PORT" or "[IPv6]:PORT" of a broker; the port 1883 (8883 with TLS) when none.
Result<std::pair<QString, int>> ParseBrokerAddress(const QString& strText, bool bTls);
// A console's address as given ("10.0.0.5:8080", "http://press-a.local:8080/"): its base URL
// without a trailing slash; http when no scheme is given.
Result<QString> NormalConsoleUrl(const QString& strText);
