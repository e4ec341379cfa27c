/*
 * Reads the fleet's settings from text and brings addresses and ports into a checked form.
 * ReadFleetSettings starts from the defaults in SFleetSettings, puts the listen text through
 * ApplyListenText and each console through NormalConsoleUrl, and stops at the first value refused,
 * naming the file and the key. SplitHostPort and ParsePort serve both the listen and the broker
 * address; MqttBroker itself is stored as text and not parsed while reading.
 */
#include "FleetSettings.h"

#include <QUrl>

#include "IniFile.h"

namespace {

constexpr const char* kSection = "Fleet";

Result<int> ParsePort(const QString& strText) {
    bool bOk = false;
    // toInt takes the whole text or nothing: "80x" and an empty text fail by bOk, 0 and 65536 by
    // the range.
    const int nPort = strText.trimmed().toInt(&bOk);
    if (!bOk || nPort < 1 || nPort > 65535)
        return Result<int>::Fail("not a port: \"" + strText.toStdString() + "\"");
    return nPort;
}

// "host:port" or "[v6]:port" cut in two; the port empty when none is given.
std::pair<QString, QString> SplitHostPort(const QString& strText) {
    const QString s = strText.trimmed();
    if (s.startsWith('[')) {
        const qsizetype nClose = s.indexOf(']');
        if (nClose < 0)
            return {s, {}};
        const QString strRest = s.mid(nClose + 1);
        // "[::1]:80" has its closing bracket at 4, so the host is the 3 characters from 1, "::1",
        // and the port "80".
        return {s.mid(1, nClose - 1), strRest.startsWith(':') ? strRest.mid(1) : QString()};
    }
    const qsizetype nColon = s.lastIndexOf(':');
    // More than one colon without brackets is taken for a bare IPv6 address, so that its last
    // group does not become a port.
    if (nColon < 0 || s.count(':') > 1)
        return {s, {}};
    return {s.left(nColon), s.mid(nColon + 1)};
}

} // namespace

Status ApplyListenText(SFleetSettings& settings, const QString& strText) {
    const QString s = strText.trimmed();
    // A plain number sets the port and leaves bindAddress as it was.
    if (!s.contains(':') && !s.startsWith('[')) {
        Result<int> port = ParsePort(s);
        if (!port)
            return Status::Fail(port.Error());
        settings.nPort = *port;
        return Status::Ok();
    }
    const auto [strHost, strPort] = SplitHostPort(s);
    Result<int> port = ParsePort(strPort);
    if (!port)
        return Status::Fail(port.Error());
    // An empty host and "*" keep Any, so ":8080" listens on every address. setAddress reads
    // numeric addresses and looks up no names, so "localhost" is refused.
    QHostAddress address = QHostAddress::Any;
    if (!strHost.isEmpty() && strHost != "*" && !address.setAddress(strHost))
        return Status::Fail("not an address of this computer: \"" + strHost.toStdString() + "\"");
    // Both halves have passed by now; a refused text leaves the settings untouched.
    settings.bindAddress = address;
    settings.nPort = *port;
    return Status::Ok();
}

Result<std::pair<QString, int>> ParseBrokerAddress(const QString& strText, bool bTls) {
    const auto [strHost, strPort] = SplitHostPort(strText);
    if (strHost.isEmpty())
        return Result<std::pair<QString, int>>::Fail("no broker host in \"" + strText.toStdString() + "\"");
    if (strPort.isEmpty())
        return std::pair{strHost, bTls ? 8883 : 1883};
    Result<int> port = ParsePort(strPort);
    if (!port)
        return Result<std::pair<QString, int>>::Fail(port.Error());
    return std::pair{strHost, *port};
}

Result<QString> NormalConsoleUrl(const QString& strText) {
    QString s = strText.trimmed();
    if (!s.contains("://"))
        s = "http://" + s;
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "http" && url.scheme() != "https") ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return Result<QString>::Fail("not a console's address: \"" + strText.toStdString() +
                                     "\" (give http://HOST:PORT or https://HOST:PORT)");
    QString strPath = url.path();
    while (strPath.endsWith('/'))
        strPath.chop(1);
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    // port() is -1 when none was given, and setting -1 leaves the port out again.
    base.setPort(url.port());
    base.setPath(strPath);
    return base.toString(QUrl::FullyEncoded);
}

Result<SFleetSettings> ReadFleetSettings(const std::string& strIniPath) {
    SFleetSettings settings;
    const CIniFile ini(strIniPath);
    const auto text = [&](const char* pszKey, const QString& strDefault) {
        return QString::fromStdString(ini.GetString(kSection, pszKey, strDefault.toStdString())).trimmed();
    };
    const auto fail = [&](const char* pszKey, const std::string& strWhy) {
        return Result<SFleetSettings>::Fail(strIniPath + ": [Fleet] " + pszKey + "=: " + strWhy);
    };
    if (const QString strHttp = text("Http", {}); !strHttp.isEmpty())
        if (Status status = ApplyListenText(settings, strHttp); !status)
            return fail("Http", status.Error());
    // Kept as text; CFleetServer::Start parses it and reports what is wrong with it.
    settings.strAllowFrom = text("AllowFrom", {});
    settings.bBrowse = ini.GetInt(kSection, "Browse", 1) != 0;
    // "a,,b" gives two consoles, but a part of blanks alone is not empty and NormalConsoleUrl
    // refuses it.
    for (const QString& strConsole : text("Consoles", {}).split(',', Qt::SkipEmptyParts)) {
        Result<QString> url = NormalConsoleUrl(strConsole);
        if (!url)
            return fail("Consoles", url.Error());
        settings.consoles << *url;
    }
    settings.nUnreachableSeconds = ini.GetInt(kSection, "UnreachableSeconds", settings.nUnreachableSeconds);
    if (settings.nUnreachableSeconds < 1)
        return fail("UnreachableSeconds", "must be at least 1");
    settings.strKeysFile = text("KeysFile", {});
    settings.bKeysOverHttp = ini.GetInt(kSection, "KeysOverHttp", 0) != 0;
    settings.strCaFile = text("CaFile", {});
    settings.strMqttBroker = text("MqttBroker", {});
    settings.strMqttTopics = text("MqttTopics", settings.strMqttTopics);
    settings.strMqttUsername = text("MqttUsername", {});
    // Read without text(), whose trim would cut blanks that may belong to the password.
    settings.strMqttPassword = QString::fromStdString(ini.GetString(kSection, "MqttPassword", ""));
    settings.strMqttCaFile = text("MqttCaFile", {});
    settings.strLanguage = text("Language", {});
    return settings;
}
