#include "JobInk.h"

#include <map>
#include <sys/stat.h>

#include "JsonText.h"
#include "PreviewPath.h"

namespace {

// A queued job's estimate as it would print now; null while it has no drop counts. Keys in
// sorted order, as the API writes them.
QByteArray InkJson(const std::optional<SInkEstimate>& estimate) {
    CJsonText json;
    if (!estimate) {
        json.Null();
        return json.Text();
    }
    const auto orNull = [&](const std::optional<double>& value) {
        if (value)
            json.Double(*value);
        else
            json.Null();
    };
    json.BeginObject();
    json.Key("area_m2");
    json.Double(estimate->dAreaM2);
    json.Key("basis");
    json.String(estimate->BasisText());
    json.Key("cost");
    orNull(estimate->cost);
    json.Key("currency");
    json.String(estimate->strCurrency);
    json.Key("estimated_hours");
    orNull(estimate->speedM2h ? std::optional<double>(estimate->dHours) : std::nullopt);
    json.Key("ml");
    json.Double(estimate->dTotalMl);
    json.Key("ml_by_ink");
    json.BeginObject();
    std::map<QString, double> byInk; // in QJsonObject's order; a name given twice keeps the last
    for (const SInkAmount& a : estimate->inks)
        byInk[QString::fromStdString(a.strInk)] = a.dMl;
    for (const auto& [strInk, dMl] : byInk) {
        json.Key(strInk.toStdString());
        json.Double(dMl);
    }
    json.EndObject();
    json.EndObject();
    return json.Text();
}

} // namespace

CJobInkEstimates::SStamp CJobInkEstimates::StampOf(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return {};
    return {std::int64_t(st.st_size), std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void CJobInkEstimates::Refresh(const CIniFile& profile) {
    if (const SStamp stamp = StampOf(profile.Path()); stamp != m_profile || m_nSettingsVersion == 0) {
        m_profile = stamp;
        m_settings = LoadInkEstimateSettings(profile);
        ++m_nSettingsVersion;
    }
}

const QByteArray& CJobInkEstimates::Json(const std::string& strHome, const SQueueJob& job) {
    static const QByteArray kNone = "null";
    const std::string strCounts = DotCountsPath(strHome, job.strPath);
    const SStamp counts = StampOf(strCounts);
    if (counts.nSize < 0) {
        m_entries.erase(job.nId);
        return kNone;
    }
    SEntry& entry = m_entries[job.nId];
    if (entry.counts == counts && entry.nCopies == job.nCopies && entry.nPasses == job.nPasses &&
        entry.nSettingsVersion == m_nSettingsVersion)
        return entry.json;
    entry = SEntry{counts, job.nCopies, job.nPasses, m_nSettingsVersion,
                   InkJson(EstimateQueuedJob(strHome, job.strPath, job.nCopies, job.nPasses, m_settings))};
    // Ids are never reused: entries of jobs long gone are dropped now and then.
    if (m_entries.size() > 4096) {
        SEntry keep = std::move(entry);
        m_entries.clear();
        SEntry& kept = m_entries[job.nId] = std::move(keep);
        return kept.json;
    }
    return entry.json;
}
