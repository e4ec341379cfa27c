/*
 * Get caches one estimate per job id and works it out again when the counts file's stamp, the
 * copies, the passes or the settings version differ. Settings reloads the profile when its stamp
 * changes and raises that version, which outdates the cached estimates together.
 */
#include "JobInk.h"

#include <sys/stat.h>

#include "PreviewPath.h"

CJobInkEstimates::SStamp CJobInkEstimates::StampOf(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return {};
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

const SInkEstimateSettings& CJobInkEstimates::Settings(const CIniFile& profile) {
    // A missing profile's stamp equals the initial one, so version 0 is what forces the first
    // load.
    if (const SStamp stamp = StampOf(profile.Path()); stamp != m_profile || m_nSettingsVersion == 0) {
        m_profile = stamp;
        m_settings = LoadInkEstimateSettings(profile);
        ++m_nSettingsVersion;
    }
    return m_settings;
}

SJobInk& CJobInkEstimates::Get(const std::string& strHome, const CIniFile& profile, const SQueueJob& job) {
    if (m_nSettingsVersion == 0)
        Settings(profile);
    const std::string strCounts = DotCountsPath(strHome, job.strPath);
    const SStamp counts = StampOf(strCounts);
    if (counts.nSize < 0) {
        m_entries.erase(job.nId);
        return m_none;
    }
    SEntry& entry = m_entries[job.nId];
    // A new entry has version 0, which never equals the loaded version, so it is always filled.
    if (entry.counts == counts && entry.nCopies == job.nCopies && entry.nPasses == job.nPasses &&
        entry.nSettingsVersion == m_nSettingsVersion)
        return entry.ink;
    entry = SEntry{counts,
                   job.nCopies,
                   job.nPasses,
                   m_nSettingsVersion,
                   {EstimateQueuedJob(strHome, job.strPath, job.nCopies, job.nPasses, m_settings)}};
    // Ids are never reused: entries of jobs long gone are dropped now and then.
    if (m_entries.size() > 4096) {
        // entry refers into the map, so it is moved out before clear, which ends references
        // returned by earlier calls.
        SEntry keep = std::move(entry);
        m_entries.clear();
        SEntry& kept = m_entries[job.nId] = std::move(keep);
        return kept.ink;
    }
    return entry.ink;
}
