#pragma once
// The [Notify] keys: where webhooks go and which events each is told of. Url_1=, Url_2=, ...
// (http:// or https://), Events_N= (a comma list of the names below; empty: all of them) and
// Secret_N= (the key of the body's HMAC-SHA256 signature; empty: unsigned) and, for an https
// address whose certificate the system's CAs do not vouch for, CaFile_N= (PEM certificates
// trusted besides them).
#include <array>
#include <set>
#include <string>
#include <vector>

#include "IniFile.h"

struct SServiceEvent;

inline constexpr const char* kNotifySection = "Notify";
inline constexpr std::array<const char*, 12> kWebhookEvents = {
    "printed",     "stopped",    "broken-off",       "refused",  "ink-alarm",        "disconnected",
    "reconnected", "spool-full", "receiver-problem", "tank-low", "would-not-finish", "maintenance-due"};

struct SWebhookTarget {
    int nIndex = 0; // N of Url_N
    std::string strUrl;
    std::set<std::string> events; // empty: every one
    std::string strSecret;
    std::string strCaFile;
    bool Wants(const std::string& strEvent) const { return events.empty() || events.count(strEvent) > 0; }
};

struct SWebhookSettings {
    std::vector<SWebhookTarget> targets; // by N
    // Keys that were left out or read in part, for the log (never with a secret).
    std::vector<std::string> problems;
};

SWebhookSettings LoadWebhookSettings(const CIniFile& profile);

// The event's name for webhooks, empty when none is told of it: a run that printed, was stopped
// or broke off, a refused job, an ink alarm raised, the machine gone or back, a spool too full,
// a receiver that cannot take jobs, a tank low, a job that would not finish and a maintenance
// task come due.
std::string WebhookEventName(const SServiceEvent& event);
