/*
 * Reads the MQTT section into settings and stops at the first value it has to refuse. Without a
 * broker it returns the disabled defaults and looks at no other key. CaFile is read before the
 * address is taken apart, since it decides the default port.
 */
#include "MqttSettings.h"

#include <unistd.h>

namespace {

Result<int> ParsePort(const std::string& str) {
    int nPort = 0;
    if (!ini::ParseInt(str, nPort) || nPort < 1 || nPort > 65535)
        return Result<int>::Fail("not a port (1 to 65535): \"" + str + "\"");
    return nPort;
}

} // namespace

// The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so below
// 0x20. "Hall 2/A" becomes "Hall 2_A".
std::string TopicLevel(const std::string& strName) {
    std::string s = strName;
    for (char& c : s)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return s.empty() ? std::string("console") : s;
}

Result<SMqttSettings> LoadMqttSettings(const CIniFile& profile, const std::string& strConsoleName) {
    const auto keys = profile.GetSection(kMqttSection);
    const auto value = [&](const char* pszKey) {
        const auto it = keys.find(ini::FoldKey(pszKey));
        return it == keys.end() ? std::string() : ini::Trimmed(it->second);
    };
    SMqttSettings s;
    const std::string strBroker = value("Broker");
    if (strBroker.empty())
        return s;
    s.bEnabled = true;
    s.strCaFile = value("CaFile");
    s.nPort = s.strCaFile.empty() ? kMqttPort : kMqttTlsPort;
    std::string strPort;
    // "[::1]:1884" gives host "::1" and port "1884"; "[::1]" alone keeps the default port.
    if (strBroker.front() == '[') {
        const auto nClose = strBroker.find(']');
        if (nClose == std::string::npos || (nClose + 1 < strBroker.size() && strBroker[nClose + 1] != ':'))
            return Result<SMqttSettings>::Fail("[MQTT] Broker: expected [ADDR]:PORT: \"" + strBroker + "\"");
        s.strHost = strBroker.substr(1, nClose - 1);
        if (nClose + 1 < strBroker.size())
            strPort = strBroker.substr(nClose + 2);
    } else if (const auto nColon = strBroker.rfind(':'); nColon != std::string::npos) {
        // A second colon means a bare IPv6 address, where the last group could be mistaken for a
        // port.
        if (strBroker.find(':') != nColon)
            return Result<SMqttSettings>::Fail("[MQTT] Broker: write an IPv6 address as [ADDR]:PORT: \"" +
                                               strBroker + "\"");
        s.strHost = strBroker.substr(0, nColon);
        strPort = strBroker.substr(nColon + 1);
    } else {
        s.strHost = strBroker;
    }
    if (s.strHost.empty())
        return Result<SMqttSettings>::Fail("[MQTT] Broker: no host: \"" + strBroker + "\"");
    // The check of the last character sends "host:" to ParsePort as well, instead of quietly
    // taking the default port.
    if (!strPort.empty() || strBroker.back() == ':') {
        Result<int> port = ParsePort(strPort);
        if (!port)
            return Result<SMqttSettings>::Fail("[MQTT] Broker: " + port.Error());
        s.nPort = *port;
    }

    s.strTopicPrefix = value("TopicPrefix");
    // Topics are built as prefix, "/" and leaf, so "shop//" is cut to "shop". A lone "/" becomes
    // empty and takes the default below.
    while (!s.strTopicPrefix.empty() && s.strTopicPrefix.back() == '/')
        s.strTopicPrefix.pop_back();
    if (s.strTopicPrefix.empty())
        s.strTopicPrefix = "vantrel/" + TopicLevel(strConsoleName);
    // Wildcards are for subscribers; a topic with one cannot be published to.
    if (s.strTopicPrefix.find_first_of("+#") != std::string::npos)
        return Result<SMqttSettings>::Fail("[MQTT] TopicPrefix: no \"+\" or \"#\" in a topic: \"" +
                                           s.strTopicPrefix + "\"");
    s.strUsername = value("Username");
    s.strPassword = value("Password");
    if (s.strUsername.empty() && !s.strPassword.empty())
        return Result<SMqttSettings>::Fail("[MQTT] Password= without Username=");
    s.strClientId = value("ClientId");
    // A broker closes the older of two connections with the same client id; the process id keeps
    // two consoles of one name apart.
    if (s.strClientId.empty())
        s.strClientId = "vantrel-" + TopicLevel(strConsoleName) + "-" + std::to_string(::getpid());
    // MQTT gives a string's length in two bytes.
    if (s.strClientId.size() > 65535)
        return Result<SMqttSettings>::Fail("[MQTT] ClientId: too long");
    return s;
}
