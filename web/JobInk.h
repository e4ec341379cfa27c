#pragma once
// The ink estimates of queued jobs for the API, kept as JSON text until a job's counts file,
// copies or passes or the profile change: the page asks for every job every 2 s.
#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "InkEstimate.h"
#include "QueueJob.h"

class CJobInkEstimates {
public:
    // Looks at the profile once for a request; its settings are read again when it changed.
    void Refresh(const CIniFile& profile);
    // The job's estimate as the API shows it (JSON), null while it has no drop counts.
    const QByteArray& Json(const std::string& strHome, const SQueueJob& job);

private:
    struct SStamp {
        std::int64_t nSize = -1, nModifiedNs = -1;
        bool operator==(const SStamp&) const = default;
    };
    struct SEntry {
        SStamp counts;
        int nCopies = 0, nPasses = 0;
        std::uint64_t nSettingsVersion = 0;
        QByteArray json;
    };
    static SStamp StampOf(const std::string& strPath);

    std::unordered_map<JobId, SEntry> m_entries;
    SStamp m_profile;
    std::uint64_t m_nSettingsVersion = 0;
    SInkEstimateSettings m_settings;
};
