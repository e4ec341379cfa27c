/*
 * Turns the profile's text and the --http value into checked settings for the page's listener.
 * LoadWebSettings builds the whole set from the profile; ApplyHttpOption then lays a parsed option
 * over it, so it has to run second. Both sources go through ParsePort and ParseWebBindAddress, so
 * a port or an address is judged alike wherever it was written. The first bad value ends the parse
 * with an error Result instead of falling back to a default.
 */
#include "WebSettings.h"

namespace {

// Decimal only: empty text, trailing letters and numbers too large for an int all leave bOk false.
// 0 is refused too, as binding to it would let the system pick a port.
Result<int> ParsePort(const QString& str) {
    bool bOk = false;
    const int nPort = str.trimmed().toInt(&bOk);
    if (!bOk || nPort < 1 || nPort > 65535)
        return Result<int>::Fail("not a port (1 to 65535): \"" + str.toStdString() + "\"");
    return nPort;
}

} // namespace

Result<QHostAddress> ParseWebBindAddress(const QString& strValue) {
    const QString str = strValue.trimmed();
    if (str.isEmpty() || str == "*")
        return QHostAddress(QHostAddress::Any);
    // setAddress only parses and never looks a name up. An address with a scope, such as
    // fe80::1%eth0, parses but is refused by the scopeId test.
    QHostAddress address;
    // Names are refused: a name that resolves elsewhere tomorrow would move the page.
    if (!address.setAddress(str) || !address.scopeId().isEmpty())
        return Result<QHostAddress>::Fail("not an IP address: \"" + str.toStdString() + "\"");
    return address;
}

Result<SHttpOption> ParseHttpOption(const QString& strValue) {
    const QString str = strValue.trimmed();
    SHttpOption option;
    if (str.compare("off", Qt::CaseInsensitive) == 0) {
        option.bOff = true;
        return option;
    }
    // With no colon the whole text is the port, so "8080" leaves strAddress empty. "[::1]:8080"
    // has "]:" at 4, which gives "::1" and "8080".
    QString strAddress, strPort = str;
    if (str.startsWith('[')) {
        const qsizetype nClose = str.indexOf("]:");
        if (nClose < 0)
            return Result<SHttpOption>::Fail("expected [ADDR]:PORT: \"" + str.toStdString() + "\"");
        strAddress = str.mid(1, nClose - 1);
        strPort = str.mid(nClose + 2);
    } else if (const qsizetype nColon = str.lastIndexOf(':'); nColon >= 0) {
        // In "::1:8080" the first colon is at 0 and the last at 3; without brackets the port could
        // as well be the address's last group.
        if (str.indexOf(':') != nColon)
            return Result<SHttpOption>::Fail("write an IPv6 address as [ADDR]:PORT: \"" + str.toStdString() +
                                             "\"");
        strAddress = str.left(nColon);
        strPort = str.mid(nColon + 1);
        if (strAddress.isEmpty())
            return Result<SHttpOption>::Fail("empty address before the port: \"" + str.toStdString() + "\"");
    }
    Result<int> port = ParsePort(strPort);
    if (!port)
        return Result<SHttpOption>::Fail(port.Error());
    option.nPort = *port;
    // "8080" leaves option.address unset, while "*:8080" sets it to every interface and so
    // overrides the profile's address.
    if (!strAddress.isEmpty()) {
        Result<QHostAddress> address = ParseWebBindAddress(strAddress);
        if (!address)
            return Result<SHttpOption>::Fail(address.Error());
        option.address = *address;
    }
    return option;
}

Result<SWebSettings> LoadWebSettings(const CIniFile& profile) {
    SWebSettings settings;
    settings.bEnabled = profile.GetInt(kSetupWeb, "Enabled", 1) != 0;
    settings.bAnnounce = LoadAnnounceSetting(profile);
    const std::string strPort = profile.GetString(kSetupWeb, "Port", "");
    if (!strPort.empty()) {
        Result<int> port = ParsePort(QString::fromStdString(strPort));
        if (!port)
            return Result<SWebSettings>::Fail("[Setup Web] Port: " + port.Error());
        settings.nPort = *port;
    }
    std::string strBind = profile.GetString(kSetupWeb, "BindAddress", "");
    const char* pszBindKey = "[Setup Web] BindAddress";
    // An empty BindAddress= counts as absent. pszBindKey follows the value, so an error names the
    // key it really came from; if both are empty, the page binds to every interface.
    if (strBind.empty()) {
        strBind = profile.GetString("Setup NetFile", "BindAddress", "");
        pszBindKey = "[Setup NetFile] BindAddress";
    }
    Result<QHostAddress> bind = ParseWebBindAddress(QString::fromStdString(strBind));
    if (!bind)
        return Result<SWebSettings>::Fail(std::string(pszBindKey) + ": " + bind.Error());
    settings.bindAddress = *bind;
    settings.strAllowFrom = QString::fromStdString(profile.GetString(kSetupWeb, "AllowFrom", ""));
    settings.strCertificate =
        QString::fromStdString(profile.GetString(kSetupWeb, "Certificate", "")).trimmed();
    settings.strPrivateKey = QString::fromStdString(profile.GetString(kSetupWeb, "PrivateKey", "")).trimmed();
    // True when exactly one of the two is set. Past this check Tls(), which asks for either, means
    // that both are there.
    if (settings.strCertificate.isEmpty() != settings.strPrivateKey.isEmpty())
        return Result<SWebSettings>::Fail("[Setup Web] Certificate= and PrivateKey= go together");
    settings.bReadNeedsKey = profile.GetInt(kSetupWeb, "ReadNeedsKey", 0) != 0;
    settings.bAllowKeysOverHttp = profile.GetInt(kSetupWeb, "AllowKeysOverHttp", 0) != 0;
    // Read as text so that a value that is not a number reaches the error below; 0 is accepted,
    // and an empty value keeps the default.
    if (const std::string strClients = profile.GetString(kSetupWeb, "EventClients", "");
        !strClients.empty()) {
        bool bOk = false;
        const int nClients = QString::fromStdString(strClients).trimmed().toInt(&bOk);
        if (!bOk || nClients < 0 || nClients > 10000)
            return Result<SWebSettings>::Fail(
                "[Setup Web] EventClients: not a number of clients (0 to 10000): \"" + strClients + "\"");
        settings.nEventClients = nClients;
    }
    return settings;
}

bool LoadAnnounceSetting(const CIniFile& profile) {
    return profile.GetInt(kSetupWeb, "Announce", 1) != 0;
}

// Works on its own copy of the settings. "off" changes bEnabled alone; a port turns the page on
// even where the profile has Enabled=0.
SWebSettings ApplyHttpOption(SWebSettings settings, const SHttpOption& option) {
    if (option.bOff) {
        settings.bEnabled = false;
        return settings;
    }
    settings.bEnabled = true;
    settings.nPort = option.nPort;
    if (option.address)
        settings.bindAddress = *option.address;
    return settings;
}
