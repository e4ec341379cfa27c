#pragma once
// The [MQTT] keys: where the console publishes and as whom. Off unless Broker= is set.
#include <string>

#include "IniFile.h"
#include "Result.h"

inline constexpr const char* kMqttSection = "MQTT";
inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

struct SMqttSettings {
    bool bEnabled = false;
    std::string strHost;
    int nPort = kMqttPort;
    std::string strTopicPrefix; // without a trailing "/"
    std::string strUsername, strPassword;
    std::string strCaFile; // set: TLS, the broker's certificate checked against it
    std::string strClientId;
};

// A console's name as one topic level: "/", "+", "#" and control characters become "_".
std::string TopicLevel(const std::string& strName);

// Broker=HOST[:PORT] or [IPv6]:PORT (the port 1883, 8883 with CaFile=), TopicPrefix= (vantrel/NAME),
// Username=, Password=, CaFile=, ClientId= (vantrel-NAME-PID). A value that cannot be used is
// an error, and the console then publishes nothing rather than somewhere it was not meant to.
Result<SMqttSettings> LoadMqttSettings(const CIniFile& profile, const std::string& strConsoleName);
