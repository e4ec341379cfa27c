#pragma once
// The ink estimates of queued jobs for the API, kept until a job's counts file, copies or
// passes or the profile change: the page asks for every job every 2 s.
#include <QByteArray>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "InkEstimate.h"
#include "QueueJob.h"

struct SJobInk {
    std::optional<SInkEstimate> estimate; // none while the job has no drop counts
    // The estimate as the API wrote it last, and the tanks' ratios it was corrected by; empty
    // until written, and again whenever the estimate changes.
    QByteArray text;
    std::map<std::string, double> textRatios;
};

class CJobInkEstimates {
public:
    // The settings are the profile's as Settings() last found them, so that an answer listing
    // many jobs looks at the profile once.
    SJobInk& Get(const std::string& strHome, const CIniFile& profile, const SQueueJob& job);
    // A job's without drop counts.
    SJobInk& None() { return m_none; }
    // The profile's settings, read again when it changes; the version changes with them.
    const SInkEstimateSettings& Settings(const CIniFile& profile);
    std::uint64_t SettingsVersion() const { return m_nSettingsVersion; }

private:
    struct SStamp {
        std::int64_t nSize = -1, nModifiedNs = -1;
        bool operator==(const SStamp&) const = default;
    };
    struct SEntry {
        SStamp counts;
        int nCopies = 0, nPasses = 0;
        std::uint64_t nSettingsVersion = 0;
        SJobInk ink;
    };
    static SStamp StampOf(const std::string& strPath);

    std::unordered_map<JobId, SEntry> m_entries;
    SStamp m_profile;
    std::uint64_t m_nSettingsVersion = 0;
    SInkEstimateSettings m_settings;
    SJobInk m_none;
};
