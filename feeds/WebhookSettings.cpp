/*
 * Turns the [Notify] section of a profile into webhook targets, and service events into the names
 * those targets are filtered by. LoadWebhookSettings first collects the numbers of the Url_N keys,
 * then builds one target per number; an address or event name it cannot use becomes a line in
 * problems, not an error. WebhookEventName returns the names that a target's events are matched
 * against, so its spellings must stay those of kWebhookEvents.
 */
#include "WebhookSettings.h"

#include <QJsonArray>
#include <QUrl>
#include <algorithm>

#include "IniFile.h"
#include "ServiceEvents.h"

namespace {

bool IsKnownEvent(const std::string& strName) {
    return std::any_of(kWebhookEvents.begin(), kWebhookEvents.end(),
                       [&](const char* psz) { return strName == psz; });
}

} // namespace

SWebhookSettings LoadWebhookSettings(const CIniFile& profile) {
    SWebhookSettings settings;
    const auto keys = profile.GetSection(kNotifySection);
    // Keys are folded before the lookup, as the section is keyed by folded names. A missing key
    // and an empty value both give an empty string.
    const auto value = [&](const std::string& strKey) {
        const auto it = keys.find(ini::FoldKey(strKey));
        return it == keys.end() ? std::string() : ini::Trimmed(it->second);
    };
    // Numbered from 1; a gap is allowed, so that one hook can be taken out without renumbering.
    std::set<int> indexes;
    for (const auto& [strKey, strValue] : keys) {
        int n = 0;
        if (strKey.rfind("url_", 0) == 0 && ini::ParseInt(strKey.substr(4), n) && n >= 1)
            indexes.insert(n);
    }
    for (int n : indexes) {
        const std::string strN = std::to_string(n);
        SWebhookTarget target;
        target.nIndex = n;
        target.strUrl = value("Url_" + strN);
        if (target.strUrl.empty())
            continue;
        const QUrl url(QString::fromStdString(target.strUrl), QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https") || url.host().isEmpty()) {
            // Names the key and not the address, whose path may itself be a secret.
            settings.problems.push_back("[Notify] Url_" + strN +
                                        " is not an http:// or https:// address; left out");
            continue;
        }
        std::string strEvents = value("Events_" + strN);
        std::replace(strEvents.begin(), strEvents.end(), ';', ',');
        bool bAnyListed = false;
        // "printed;;Stopped" is 16 long: the passes start at 0, 8 and 9 and give "printed", an
        // empty name that is skipped, and "stopped"; the next start, 17, ends the loop. Without a
        // further comma, min() turns npos into the length.
        for (std::size_t nStart = 0; nStart <= strEvents.size();) {
            const auto nComma = std::min(strEvents.find(',', nStart), strEvents.size());
            std::string strName = ini::Trimmed(strEvents.substr(nStart, nComma - nStart));
            std::transform(strName.begin(), strName.end(), strName.begin(), ::tolower);
            nStart = nComma + 1;
            if (strName.empty())
                continue;
            // Set for unknown names too: an empty events set means every event to Wants(), so a
            // list of typos must be told apart from no list.
            bAnyListed = true;
            if (IsKnownEvent(strName))
                target.events.insert(strName);
            else
                settings.problems.push_back("[Notify] Events_" + strN + ": no event \"" + strName + "\"");
        }
        // A list of names none of which exists means none, not all.
        if (bAnyListed && target.events.empty()) {
            settings.problems.push_back("[Notify] Events_" + strN + " names no known event; Url_" + strN +
                                        " left out");
            continue;
        }
        target.strSecret = value("Secret_" + strN);
        target.strCaFile = value("CaFile_" + strN);
        settings.targets.push_back(std::move(target));
    }
    return settings;
}

std::string WebhookEventName(const SServiceEvent& event) {
    switch (event.eType) {
    case EServiceEvent::RunEnded: {
        const QString strResult = event.json["result"].toString();
        if (strResult == "printed" || strResult == "stopped")
            return strResult.toStdString();
        if (strResult == "machine-broke-off" || strResult == "arrival-broken-off")
            return "broken-off";
        return {};
    }
    case EServiceEvent::Refused:
        return "refused";
    case EServiceEvent::InkAlarm:
        // An alarm that is no longer active has no name, so only its raising is told.
        return event.json["active"].toBool() ? "ink-alarm" : "";
    case EServiceEvent::Disconnected:
        return "disconnected";
    case EServiceEvent::Reconnected:
        return "reconnected";
    case EServiceEvent::SpoolFull:
        return event.json["full"].toBool() ? "spool-full" : "";
    case EServiceEvent::ReceiverProblem:
        return event.json["ok"].toBool() ? "" : "receiver-problem";
    case EServiceEvent::TankLow:
        return "tank-low";
    case EServiceEvent::WouldNotFinish:
        return "would-not-finish";
    case EServiceEvent::MaintenanceDue:
        // When a task comes due, not when one is done.
        return event.json["newly_due"].toArray().isEmpty() ? "" : "maintenance-due";
    // A new event type stays untold until it gets a case here.
    default:
        return {};
    }
}
