/*
 * Keeps the ink tanks' levels in step with the run log, tells of low inks and new refills, and
 * checks whether the ink and the spool space will last for a job. It is driven by a poll timer, by
 * the queue's calls as a run starts or ends, and by Refill. Each way leads to Changed when
 * something differs, which compares with m_low and m_lastRefill, emits only what is new and has
 * the queue look at its held jobs again.
 */
#include "TanksService.h"

#include <QTimer>
#include <algorithm>
#include <sys/stat.h>

#include "Log.h"
#include "PreviewPath.h"
#include "PrintRun.h"
#include "RunLog.h"

namespace {
constexpr const char* kLog = "tanks";
}

CServiceTanks::CServiceTanks(CPrintQueue& queue, const std::string& strHome, const CIniFile& profile,
                             std::function<std::int64_t()> fnSpoolFreeBytes)
    : m_queue(queue), m_strHome(strHome), m_profile(profile), m_fnSpoolFreeBytes(std::move(fnSpoolFreeBytes)),
      m_tanks(strHome, [&queue] { return queue.NowMs(); }) {
    // Must come before LowInks, which needs the warning levels. Inks that are low already and the
    // newest refill on file count as told, so a restart does not repeat them.
    ReloadSettings();
    const std::vector<std::string> low = LowInks();
    m_low = std::set<std::string>(low.begin(), low.end());
    if (!State().refills.empty())
        m_lastRefill = State().refills.back();
    m_queue.AddRunObserver(this);
    m_queue.AddStartCheck(this);
    m_pPoll = new QTimer(this);
    m_pPoll->setInterval(kPollMs);
    connect(m_pPoll, &QTimer::timeout, this, &CServiceTanks::Poll);
}

CServiceTanks::~CServiceTanks() {
    m_queue.RemoveStartCheck(this);
    m_queue.RemoveRunObserver(this);
}

void CServiceTanks::Start() {
    // Takes in runs logged since the last count. Changed is then called directly, so held jobs are
    // looked at even if nothing new was counted.
    CountRuns();
    Changed();
    m_pPoll->start();
}

void CServiceTanks::Stop() {
    if (m_bStopped)
        return;
    // Set before the last count, so that a Changed which that count queues returns without
    // emitting anything.
    m_bStopped = true;
    m_pPoll->stop();
    // The run cancelled at the end has its line in the run log by now.
    CountRuns();
}

bool CServiceTanks::ReloadSettings() {
    struct stat st {};
    const bool bThere = ::stat(m_profile.Path().c_str(), &st) == 0;
    // A missing profile gets -1 for both values, so its removal shows as a change once and is not
    // loaded again at each poll.
    const std::int64_t nSize = bThere ? std::int64_t(st.st_size) : -1;
    const std::int64_t nModifiedNs =
        bThere ? std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec : -1;
    if (nSize == m_nProfileSize && nModifiedNs == m_nProfileModifiedNs)
        return false;
    m_nProfileSize = nSize;
    m_nProfileModifiedNs = nModifiedNs;
    STanksSettings settings = LoadTanksSettings(m_profile);
    // A file that was saved again with the same values gives false, and the callers then have
    // nothing to announce.
    const bool bChanged = settings.inks != m_settings.inks || settings.warnMl != m_settings.warnMl ||
                          settings.bCalibrate != m_settings.bCalibrate;
    m_settings = std::move(settings);
    return bChanged;
}

void CServiceTanks::Poll() {
    bool bChanged = ReloadSettings();
    // Refresh stands on the left of the || so that it runs even when the settings have changed
    // already.
    bChanged = m_tanks.Refresh() || bChanged;
    // A job held while it still arrives may lack spool space that frees, or have arrived since.
    int nArriving = 0;
    for (const SQueueJob& job : m_queue.Jobs().Jobs())
        nArriving += job.eState == EJobState::Held && !job.strHoldReason.empty() &&
                     m_queue.NetJobs().State(job.nId) == ENetJobState::Arriving;
    // The last poll's count matters too: a job that has arrived since is no longer counted, but
    // needs one more look. Going from 1 to 0 rechecks once, and the next poll does not.
    const bool bArrivalsHeld = nArriving > 0 || m_nHeldArriving > 0;
    m_nHeldArriving = nArriving;
    if (bChanged)
        Changed();
    else if (bArrivalsHeld)
        m_queue.RecheckHeldStarts();
}

void CServiceTanks::CountRuns() {
    // Nothing new in the run log and nothing recorded elsewhere: nothing to count.
    struct stat st {};
    const std::int64_t nLogSize =
        ::stat(RunLogPath(m_strHome).c_str(), &st) == 0 ? std::int64_t(st.st_size) : -1;
    // The inode shows a log that was replaced by another file of the same size.
    const std::uint64_t nLogInode = nLogSize >= 0 ? std::uint64_t(st.st_ino) : 0;
    if (nLogSize == m_nCountedLogSize && nLogInode == m_nCountedLogInode && !m_tanks.Refresh())
        return;
    const std::string strBefore = FormatTanksFile(State());
    // On failure the log's size and inode are not remembered, so the next call tries the same runs
    // again.
    if (Status st = m_tanks.Change(m_settings); !st) {
        LogWarning(kLog, "runs not counted into the ink tanks yet: " + st.Error());
        return;
    }
    // This size was taken before counting, so a line added meanwhile makes the next size differ
    // and is not missed.
    m_nCountedLogSize = nLogSize;
    m_nCountedLogInode = nLogInode;
    if (FormatTanksFile(State()) != strBefore)
        // Not from inside the queue's own call: the views and the held jobs hear of it next.
        QMetaObject::invokeMethod(
            this, [this] { Changed(); }, Qt::QueuedConnection);
}

void CServiceTanks::OnRunEnded(const SRunContext&) {
    CountRuns();
}

std::vector<std::string> CServiceTanks::LowInks() const {
    std::vector<const SInkTank*> tanks;
    for (const SInkTank& tank : State().tanks)
        tanks.push_back(&tank);
    // An ink that is not in the settings gets the position past the end and so sorts last. With
    // settings K, C and tanks C, X, K the order is K, C, X.
    const auto order = [this](const SInkTank* p) {
        const auto it = std::find(m_settings.inks.begin(), m_settings.inks.end(), p->strInk);
        return it - m_settings.inks.begin();
    };
    std::stable_sort(tanks.begin(), tanks.end(),
                     [&order](const SInkTank* a, const SInkTank* b) { return order(a) < order(b); });
    std::vector<std::string> low;
    // An ink without a warning level is not reported as low, and neither is one exactly at its
    // level.
    for (const SInkTank* p : tanks)
        if (const std::optional<double> warn = m_settings.WarnMl(p->strInk); warn && p->dLevelMl < *warn)
            low.push_back(p->strInk);
    return low;
}

void CServiceTanks::Changed() {
    if (m_bStopped)
        return;
    const std::vector<std::string> low = LowInks();
    for (const std::string& strInk : low) {
        if (m_low.count(strInk))
            continue;
        // The name came from the tanks themselves in LowInks, so Find has a tank to return.
        const double dLevel = State().Find(strInk)->dLevelMl;
        const double dWarn = m_settings.WarnMl(strInk).value_or(0);
        LogWarning(kLog, "tank " + strInk + " is low: " + TankMlText(dLevel) +
                             " ml left, the warning is at " + TankMlText(dWarn) + " ml");
        emit TankLow(QString::fromStdString(strInk), dLevel, dWarn);
    }
    // Replaced as a whole, so an ink filled above its level drops out and can warn again later.
    m_low = std::set<std::string>(low.begin(), low.end());
    // The refills recorded since the last one told, oldest first.
    const std::vector<SRefillRecord>& refills = State().refills;
    const auto same = [](const SRefillRecord& a, const SRefillRecord& b) {
        return a.nMs == b.nMs && a.strInk == b.strInk && a.dAfterMl == b.dAfterMl &&
               a.strSource == b.strSource;
    };
    // Walks back from the newest record to the last one told. With A, B, C on file and A told, it
    // stops at 1, and B and C go out. If none was told before, it reaches 0 and all go out.
    std::size_t nNew = refills.size();
    while (nNew > 0 && !(m_lastRefill && same(refills[nNew - 1], *m_lastRefill)))
        --nNew;
    if (nNew == 0 && m_lastRefill && !refills.empty() && !same(refills[0], *m_lastRefill))
        nNew = refills.size() - 1; // the last one told is gone from the file: only the newest
    for (std::size_t i = nNew; i < refills.size(); ++i)
        emit Refilled(refills[i]);
    if (!refills.empty())
        m_lastRefill = refills.back();
    emit TanksChanged();
    m_queue.RecheckHeldStarts();
}

Result<std::vector<SRefillRecord>> CServiceTanks::Refill(const std::vector<SRefill>& refills,
                                                         const std::string& strSource) {
    // Uses the profile as it is now instead of waiting for the next poll.
    ReloadSettings();
    Result<std::vector<SRefillRecord>> records = m_tanks.Refill(m_settings, refills, strSource);
    if (records)
        Changed();
    return records;
}

SFinishCheck CServiceTanks::WillFinish(const SQueueJob& job, const std::optional<SInkEstimate>& need) const {
    std::optional<std::int64_t> nStillNeeded;
    std::int64_t nFree = -1;
    std::optional<SNetJobProgress> progress;
    // Spool space matters only while the job is still arriving. Otherwise the need stays empty,
    // and the free space stays at -1, the value also used when nothing can supply it.
    if (m_queue.NetJobs().State(job.nId, progress) == ENetJobState::Arriving) {
        nStillNeeded = SpoolBytesStillNeeded(job.strPath, progress);
        nFree = m_fnSpoolFreeBytes ? m_fnSpoolFreeBytes() : -1;
    }
    return CheckWillFinish(need, State(), Ratios(), nStillNeeded, nFree);
}

void CServiceTanks::OnCountsReady(JobId nJob) {
    // Only the job on the machine is of interest: its counts became ready after its start, so the
    // check at the start may have had no ink estimate.
    const std::shared_ptr<const SRunContext> pRun = m_queue.CurrentRun();
    if (!pRun || pRun->nJob != nJob)
        return;
    const Result<SDotCounts> counts = ReadDotCountsFile(DotCountsPath(m_strHome, pRun->params.strPath));
    if (!counts)
        return;
    CountRuns();
    // Only unfinished copies need ink: with 5 asked and 2 done it estimates 3. The copy being
    // printed counts in full.
    const int nCopiesLeft = std::max(0, pRun->nCopies - pRun->nCopiesDone.load());
    const std::optional<SInkEstimate> need =
        EstimateInk(pRun->header, *counts, pRun->inkSettings, SInkUse::FromParams(pRun->params, nCopiesLeft));
    // The empty need and the -1 leave spool space out, so this check is about ink alone.
    const SFinishCheck check = CheckWillFinish(need, State(), Ratios(), std::nullopt, -1);
    if (check.WillFinish())
        return;
    const std::string strWhy = ShortfallText(check);
    LogWarning(kLog, "job " + std::to_string(nJob) + " " + pRun->params.strPath +
                         ", printing since before it arrived, will not finish: " + strWhy);
    emit RunWillRunShort(nJob, QString::fromStdString(strWhy));
}

// An empty answer lets the job start; any other text is the reason to hold it.
std::string CServiceTanks::CheckStart(const SStartCandidate& candidate) {
    // The runs that ended since count first: the levels are read as they are now.
    CountRuns();
    const SRunContext& run = candidate.run;
    std::optional<SInkEstimate> need;
    // Without a readable counts file the ink need stays empty, and the check goes on with no
    // estimate.
    if (auto counts = ReadDotCountsFile(DotCountsPath(m_strHome, run.params.strPath)))
        need =
            EstimateInk(run.header, *counts, run.inkSettings, SInkUse::FromParams(run.params, run.nCopies));
    std::optional<std::int64_t> nStillNeeded;
    std::int64_t nFree = -1;
    // The same rule as in WillFinish, but here the candidate says whether the job is arriving, and
    // the state from NetJobs is asked only for its progress.
    if (candidate.bArriving) {
        std::optional<SNetJobProgress> progress;
        m_queue.NetJobs().State(candidate.job.nId, progress);
        nStillNeeded = SpoolBytesStillNeeded(run.params.strPath, progress);
        nFree = m_fnSpoolFreeBytes ? m_fnSpoolFreeBytes() : -1;
    }
    const SFinishCheck check = CheckWillFinish(need, State(), Ratios(), nStillNeeded, nFree);
    return check.WillFinish() ? std::string() : ShortfallText(check);
}
