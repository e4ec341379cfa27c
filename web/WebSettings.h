#pragma once
// Where the status page listens and whom it answers: the profile's [Setup Web] keys and the
// command line's --http, which wins over them.
#include <QHostAddress>
#include <QString>
#include <optional>

#include "IniFile.h"
#include "Result.h"

inline constexpr const char* kSetupWeb = "Setup Web";
inline constexpr int kDefaultWebPort = 9180;

struct SWebSettings {
    bool bEnabled = true;
    QHostAddress bindAddress = QHostAddress::Any; // Any: every interface, both families
    int nPort = kDefaultWebPort;
    QString strAllowFrom;  // empty: anyone
    bool bAnnounce = true; // DNS-SD
    // HTTPS with this certificate (chain) and private key, PEM files; plain HTTP without them.
    // A relative path is in the console's home.
    QString strCertificate, strPrivateKey;
    bool bReadNeedsKey = false;      // reads need a viewer's key too
    bool bAllowKeysOverHttp = false; // keys are taken in clear from other computers
    int nEventClients = 50;          // WebSockets following the events at once
    bool Tls() const { return !strCertificate.isEmpty() || !strPrivateKey.isEmpty(); }
};

// "--http" values: "off", "PORT", "ADDR:PORT", "*:PORT", "[V6]:PORT".
struct SHttpOption {
    bool bOff = false;
    std::optional<QHostAddress> address; // none: keep the profile's
    int nPort = 0;
};
Result<SHttpOption> ParseHttpOption(const QString& strValue);

// "" or "*" is every interface; else one IPv4 or IPv6 address.
Result<QHostAddress> ParseWebBindAddress(const QString& strValue);

// [Setup Web] Enabled= (1), Port= (9180), BindAddress= (the job receiver's BindAddress= of
// [Setup NetFile]), AllowFrom= (empty; read by the peer filter), Announce= (1), Certificate= and
// PrivateKey= (none), ReadNeedsKey= (0), AllowKeysOverHttp= (0), EventClients= (50). A bad value is an error,
// so the page never listens wider than the profile meant.
Result<SWebSettings> LoadWebSettings(const CIniFile& profile);
// [Setup Web] Announce= alone (1: the job port and the page go out by DNS-SD), whatever the
// other keys say.
bool LoadAnnounceSetting(const CIniFile& profile);
SWebSettings ApplyHttpOption(SWebSettings settings, const SHttpOption& option);
