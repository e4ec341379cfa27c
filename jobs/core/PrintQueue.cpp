#include "PrintQueue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Clock.h"
#include "FileUtil.h"
#include "InkEstimate.h"
#include "LocalTime.h"
#include "Log.h"
#include "PassTable.h"
#include "PreviewPath.h"
#include "PrintProgress.h"
#include "PrnHeader.h"
#include "RecentJobCheck.h"
#include "RunChain.h"
#include "SettingsStore.h"
#include "SpoolLayout.h"
#include "StringIds.h"
#include "StringTable.h"

namespace {

constexpr const char* kLog = "print";

void RemoveQuietly(const std::string& strPath) {
    std::error_code ec;
    std::filesystem::remove(strPath, ec);
}

} // namespace

CPrintQueue::CPrintQueue(std::string strHome, CIniFile& profile, IMachine& machine, IQueuePrompts& prompts,
                         IQueueHost& host, IOwnerThread& owner)
    : m_strHome(WithTrailingSeparator(std::move(strHome))), m_profile(profile), m_machine(machine),
      m_prompts(prompts), m_host(host), m_owner(owner), m_run(machine),
      m_journal(m_strHome + kRunJournalName) {
    m_run.SetRecorder([this](const SRunContext& ctx) { RecordRun(ctx); });
}

CPrintQueue::~CPrintQueue() {
    Shutdown();
}

void CPrintQueue::AddRunObserver(IRunObserver* pObserver) {
    VERIFY_OWNER(m_ownerCheck);
    if (pObserver &&
        std::find(m_runObservers.begin(), m_runObservers.end(), pObserver) == m_runObservers.end())
        m_runObservers.push_back(pObserver);
}

void CPrintQueue::RemoveRunObserver(IRunObserver* pObserver) {
    VERIFY_OWNER(m_ownerCheck);
    m_runObservers.erase(std::remove(m_runObservers.begin(), m_runObservers.end(), pObserver),
                         m_runObservers.end());
}

void CPrintQueue::AbandonRun() {
    const ERunState eBefore = m_run.State();
    m_run.Abandon(true);
    m_ePausedBy = EPausedBy::None;
    if (eBefore != ERunState::Idle)
        for (IRunObserver* p : std::vector<IRunObserver*>(m_runObservers))
            p->OnRunStateChanged(ERunState::Idle);
}

void CPrintQueue::SetRunState(ERunState eState) {
    const bool bChanged = m_run.State() != eState;
    m_run.SetState(eState);
    if (bChanged)
        for (IRunObserver* p : std::vector<IRunObserver*>(m_runObservers))
            p->OnRunStateChanged(eState);
}

// --- jobs and the saved list ----------------------------------------------------------------

int CPrintQueue::BasePassCount(const std::string& strPath) const {
    auto header = ReadPrnHeader(strPath);
    if (!header)
        return 0;
    return ::BasePassCount(m_machine.PrinterType(), header->nYDpi);
}

JobId CPrintQueue::AddJob(const std::string& strPath, bool bBuildPreview, int nCopies, int nPasses,
                          const SJobOrigin& origin) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_jobs.ContainsPath(strPath))
        return kNoJob;
    if (nPasses == 0)
        nPasses = std::max(1, BasePassCount(strPath));
    const JobId nJob = m_jobs.Append(strPath, nCopies, nPasses, origin);
    if (bBuildPreview)
        m_host.BuildPreview(strPath);
    // Every change of the rows is kept at once: a crash must not lose the queue.
    if (!m_bRestoring)
        Save();
    return nJob;
}

void CPrintQueue::SetCopies(JobId nJob, int nCopies) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_jobs.Update(nJob, [nCopies](SQueueJob& job) { job.nCopies = nCopies; }))
        Save();
}

void CPrintQueue::SetPasses(JobId nJob, int nPasses) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_jobs.Update(nJob, [nPasses](SQueueJob& job) { job.nPasses = nPasses; }))
        Save();
}

namespace {

// A name as one profile value: a line break or NUL would fail the whole list's write.
std::string ProfileValueOf(std::string strName) {
    std::replace_if(
        strName.begin(), strName.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    return strName;
}

} // namespace

void CPrintQueue::Save() {
    // One replace of the profile for the whole list: a crash leaves the old list or the new one.
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back(settings::kFileCount.pszKey, std::to_string(m_jobs.Count()));
    for (int i = 0; i < m_jobs.Count(); ++i) {
        values.emplace_back(settings::RecentFileKey(i), m_jobs.At(i).strPath);
        values.emplace_back(settings::RecentPassnumKey(i), std::to_string(m_jobs.At(i).nPasses));
        values.emplace_back(settings::RecentCopiesKey(i), std::to_string(m_jobs.At(i).nCopies));
        values.emplace_back(settings::RecentNameKey(i), ProfileValueOf(m_jobs.At(i).origin.strName));
    }
    AddHoldValues(values);
    if (Status status = m_profile.WriteStrings(settings::kRecentFiles, values); !status)
        LogError("queue", "cannot save the job list: " + status.Error());
}

namespace {

// One job of the saved list as its keys give it.
struct SRecentEntry {
    int nIndex = 0;
    std::string strPath;
    int nPasses = 0;
    int nCopies = 1;
    std::string strName;       // where it came from; empty for none
    std::string strHeldTo;     // held: the state a release returns it to; empty when not held
    long long nHoldUntilS = 0; // held until then (seconds since the epoch); 0: by hand
    std::string strHoldWhy;    // held by a check: why; empty for a hold by hand
};

// n of a key "<prefix>n" (already folded) as the list writes it: digits without a leading zero.
bool ListedIndex(std::string_view key, std::string_view prefix, int& n) {
    if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix)
        return false;
    const std::string_view digits = key.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        (digits.size() > 1 && digits[0] == '0'))
        return false;
    return ini::ParseInt(digits, n);
}

// The listed jobs in index order, from one read of the profile: the File_n keys with n below
// the count (which alone never bounds anything, so a huge one costs nothing), each with its
// passes and copies, its name and its hold. As for any setting, the first line of a key wins.
// heldRows: every index with a hold key, listed or not, so that a save can blank those that no
// longer apply.
std::vector<SRecentEntry> ReadRecentEntries(const CIniFile& profile, int& nCount, std::set<int>& heldRows) {
    enum EKey { kFile, kPasses, kCopies, kName, kHeld, kHoldUntil, kHoldWhy };
    struct SKeyLine {
        int n;
        EKey eKey;
        std::string strValue;
    };
    const std::string strCountKey = ini::FoldKey(settings::kFileCount.pszKey);
    // "file_", "passnum_", "copies_": the keys of index 0 without their digit.
    const auto Prefix = [](const std::string& strKeyOf0) {
        return ini::FoldKey(strKeyOf0.substr(0, strKeyOf0.size() - 1));
    };
    const std::string strFileKey = Prefix(settings::RecentFileKey(0));
    const std::string strPassesKey = Prefix(settings::RecentPassnumKey(0));
    const std::string strCopiesKey = Prefix(settings::RecentCopiesKey(0));
    const std::string strNameKey = Prefix(settings::RecentNameKey(0));
    const std::string strHeldKey = Prefix(settings::RecentHeldKey(0));
    const std::string strHoldUntilKey = Prefix(settings::RecentHoldUntilKey(0));
    const std::string strHoldWhyKey = Prefix(settings::RecentHoldWhyKey(0));
    std::vector<SKeyLine> lines;
    std::optional<std::string> count;
    std::string strKey;
    profile.VisitSection(settings::kRecentFiles, [&](std::string_view key, std::string_view value) {
        strKey = ini::FoldKey(std::string(key));
        int n = 0;
        if (strKey == strCountKey) {
            if (!count)
                count.emplace(value);
        } else if (ListedIndex(strKey, strFileKey, n)) {
            lines.push_back({n, kFile, std::string(value)});
        } else if (ListedIndex(strKey, strPassesKey, n)) {
            lines.push_back({n, kPasses, std::string(value)});
        } else if (ListedIndex(strKey, strCopiesKey, n)) {
            lines.push_back({n, kCopies, std::string(value)});
        } else if (ListedIndex(strKey, strNameKey, n)) {
            lines.push_back({n, kName, std::string(value)});
        } else if (ListedIndex(strKey, strHeldKey, n)) {
            if (!value.empty())
                heldRows.insert(n);
            lines.push_back({n, kHeld, std::string(value)});
        } else if (ListedIndex(strKey, strHoldUntilKey, n)) {
            lines.push_back({n, kHoldUntil, std::string(value)});
        } else if (ListedIndex(strKey, strHoldWhyKey, n)) {
            lines.push_back({n, kHoldWhy, std::string(value)});
        }
    });
    nCount = settings::kFileCount.nDefault;
    if (count && !ini::ParseInt(*count, nCount))
        nCount = settings::kFileCount.nDefault;
    std::stable_sort(lines.begin(), lines.end(), [](const SKeyLine& a, const SKeyLine& b) {
        return a.n != b.n ? a.n < b.n : a.eKey < b.eKey;
    });
    std::vector<SRecentEntry> entries;
    for (std::size_t i = 0; i < lines.size();) {
        const int n = lines[i].n;
        std::size_t nEnd = i;
        while (nEnd < lines.size() && lines[nEnd].n == n)
            ++nEnd;
        const auto first = [&](EKey eKey) -> SKeyLine* {
            for (std::size_t j = i; j < nEnd; ++j)
                if (lines[j].eKey == eKey)
                    return &lines[j];
            return nullptr;
        };
        if (SKeyLine* pFile = first(kFile); pFile && n < nCount) {
            SRecentEntry& entry = entries.emplace_back();
            entry.nIndex = n;
            entry.strPath = std::move(pFile->strValue);
            int nValue = 0;
            if (const SKeyLine* p = first(kPasses); p && ini::ParseInt(p->strValue, nValue))
                entry.nPasses = nValue;
            if (const SKeyLine* p = first(kCopies); p && ini::ParseInt(p->strValue, nValue))
                entry.nCopies = std::max(1, nValue);
            if (SKeyLine* p = first(kName))
                entry.strName = std::move(p->strValue);
            if (SKeyLine* p = first(kHeld))
                entry.strHeldTo = std::move(p->strValue);
            if (const SKeyLine* p = first(kHoldUntil); p && !entry.strHeldTo.empty())
                entry.nHoldUntilS = std::max(0LL, std::atoll(p->strValue.c_str()));
            if (SKeyLine* p = first(kHoldWhy); p && !entry.strHeldTo.empty())
                entry.strHoldWhy = std::move(p->strValue);
        }
        i = nEnd;
    }
    return entries;
}

} // namespace

int CPrintQueue::LoadRecent() {
    VERIFY_OWNER(m_ownerCheck);
    CloseInterruptedRuns();
    int nCount = 0;
    std::vector<SRecentEntry> entries = ReadRecentEntries(m_profile, nCount, m_savedHoldRows);
    bool bDropped = int(entries.size()) != std::max(0, nCount);
    // The files first, all at once; then the jobs in their order.
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    for (SRecentEntry& entry : entries)
        paths.push_back(std::move(entry.strPath));
    const std::vector<SRecentFileCheck> checks = CheckRecentFiles(m_strHome, paths);
    const int nPrinterType = entries.empty() ? 0 : m_machine.PrinterType();
    int nRestored = 0;
    std::vector<std::string> rebuild;
    m_jobs.Reserve(std::size_t(m_jobs.Count()) + entries.size());
    m_bRestoring = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SRecentEntry& entry = entries[i];
        const std::string& strPath = paths[i];
        const SRecentFileCheck& check = checks[i];
        // Only a job whose file is gone or unusable is dropped: a missing picture is made again
        // (the preview folder may have been left out of a backup). A spool job that never arrived
        // whole is no job to keep without its picture.
        std::string strWhy = check.strWhy;
        const int nPasses =
            entry.nPasses != 0 ? entry.nPasses : std::max(1, ::BasePassCount(nPrinterType, check.nYDpi));
        const JobId nJob =
            strWhy.empty() ? AddJob(strPath, false, entry.nCopies, nPasses, SJobOrigin{{}, 0, entry.strName})
                           : kNoJob;
        if (strWhy.empty() && nJob == kNoJob)
            strWhy = "it is listed twice";
        if (!strWhy.empty()) {
            LogWarning("queue", "recent job " + std::to_string(entry.nIndex) + " not restored: " +
                                    (strPath.empty() ? std::string("no path") : strPath) + ": " + strWhy);
            bDropped = true;
            continue;
        }
        ++nRestored;
        if (!entry.strHeldTo.empty())
            RestoreHold(nJob, entry.strHeldTo, entry.nHoldUntilS, entry.strHoldWhy);
        if (check.bCompleteSpoolJob) {
            // Still a network job: printed with the spool setting, it leaves with its folder.
            m_netJobs.Add(nJob);
            m_netJobs.MarkArrived(nJob);
        }
        if (!check.bHasBitmap)
            rebuild.push_back(strPath);
    }
    m_bRestoring = false;
    // Nothing is written unless the list changed, so a crash during the restore loses nothing.
    if (bDropped)
        Save();
    for (const std::string& strPath : rebuild)
        m_host.BuildPreview(strPath);
    // A hold whose time passed while the console was not running ends now.
    ReleaseDueHolds();
    return nRestored;
}

std::vector<const SQueueJob*> CPrintQueue::Resolve(const std::vector<JobId>& ids) const {
    std::vector<const SQueueJob*> jobs;
    for (JobId nId : m_jobs.StillQueued(ids))
        jobs.push_back(m_jobs.Find(nId));
    return jobs;
}

// --- starting -------------------------------------------------------------------------------

Result<std::shared_ptr<SRunContext>> CPrintQueue::PrepareRun(const SQueueJob& job) const {
    auto header = ReadPrnHeader(job.strPath);
    if (!header)
        return Result<std::shared_ptr<SRunContext>>::Fail(header.Error());
    auto pContext = std::make_shared<SRunContext>();
    pContext->nJob = job.nId;
    pContext->nCopies = std::max(1, job.nCopies);
    pContext->params.strPath = job.strPath;
    pContext->params.nPasses = job.nPasses;
    pContext->strJobName = job.origin.strName;
    pContext->header = *header;
    pContext->nTotalLines = header->nLines;
    pContext->nAreaLines = header->nLines;
    pContext->nWidthPixels = header->nWidthPixels;
    pContext->nXDpi = header->nXDpi;
    pContext->nYDpi = header->nYDpi;
    pContext->dJobWidthMm = PrnWidthMm(*header);
    pContext->nUVLamp = settings::ReadInt(m_profile, settings::kUVLamp);
    pContext->inkSettings = LoadInkEstimateSettings(m_profile);
    return pContext;
}

bool CPrintQueue::LaunchRun(const std::shared_ptr<SRunContext>& pContext) {
    const bool bStarted = m_run.Start(pContext, [this](const std::shared_ptr<SRunContext>& pEnded) {
        // When the owner has closed, Shutdown records the run instead.
        m_owner.Call([this, &pEnded] { OnRunEnded(pEnded); });
    });
    if (!bStarted)
        return false;
    for (IRunObserver* p : std::vector<IRunObserver*>(m_runObservers))
        p->OnRunStateChanged(ERunState::Printing);
    m_jobs.SetState(pContext->nJob, EJobState::Printing);
    LogInfo(kLog, "printing " + pContext->params.strPath + " (" + std::to_string(pContext->nCopies) +
                      " copies, " + std::to_string(pContext->params.nPasses) + " passes)");
    return true;
}

bool CPrintQueue::CheckAndLaunch(const std::shared_ptr<SRunContext>& pContext, bool bByHand) {
    const SQueueJob* pJob = m_jobs.Find(pContext->nJob);
    if (!pJob)
        return false;
    const bool bAnyway = pJob->bStartAnyway;
    if (!bAnyway)
        if (std::string strWhy = CheckStart(*pJob, *pContext, bByHand); !strWhy.empty()) {
            HoldForCheck(pContext->nJob, strWhy, bByHand);
            return false;
        }
    if (!LaunchRun(pContext))
        return false;
    if (bAnyway) {
        m_jobs.Update(pContext->nJob, [](SQueueJob& job) { job.bStartAnyway = false; });
        LogInfo(kLog, "started anyway, as the operator said: " + pContext->params.strPath);
    }
    return true;
}

std::string CPrintQueue::CheckStart(const SQueueJob& job, const SRunContext& run, bool bByHand) const {
    const SStartCandidate candidate{job, run, bByHand, m_netJobs.State(job.nId) == ENetJobState::Arriving};
    for (IStartCheck* pCheck : m_startChecks)
        if (std::string strWhy = pCheck->CheckStart(candidate); !strWhy.empty())
            return strWhy;
    return {};
}

std::string CPrintQueue::CheckQueuedJob(const SQueueJob& job) const {
    if (m_startChecks.empty())
        return {};
    const Result<std::shared_ptr<SRunContext>> prepared = PrepareRun(job);
    return prepared ? CheckStart(job, **prepared, false) : std::string();
}

void CPrintQueue::HoldForCheck(JobId nJob, const std::string& strWhy, bool bByHand) {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob || !CanBeHeld(pJob->eState))
        return;
    LogWarning(kLog, "not started: job " + std::to_string(nJob) + " " + pJob->strPath +
                         " would not finish (" + strWhy + "); held" +
                         (bByHand ? ", the operator is asked whether to start it anyway" : std::string()));
    HoldJob(nJob, 0);
    m_jobs.Update(nJob, [&strWhy](SQueueJob& job) { job.strHoldReason = strWhy; });
    Save();
    m_host.OnStartHeld(nJob, strWhy, bByHand);
    if (bByHand)
        m_prompts.ConfirmStartAnyway({nJob}, strWhy);
}

void CPrintQueue::AddStartCheck(IStartCheck* pCheck) {
    VERIFY_OWNER(m_ownerCheck);
    if (pCheck && std::find(m_startChecks.begin(), m_startChecks.end(), pCheck) == m_startChecks.end())
        m_startChecks.push_back(pCheck);
}

void CPrintQueue::RemoveStartCheck(IStartCheck* pCheck) {
    VERIFY_OWNER(m_ownerCheck);
    m_startChecks.erase(std::remove(m_startChecks.begin(), m_startChecks.end(), pCheck), m_startChecks.end());
}

void CPrintQueue::Start(const std::vector<JobId>& selectedIds) {
    VERIFY_OWNER(m_ownerCheck);
    if (!m_machine.HeadSetupAllowsPrinting()) {
        LogWarning(kLog, "start refused: the machine's head set-up does not allow printing");
        return;
    }
    const std::vector<JobId> selected = m_jobs.StillQueued(selectedIds);
    // Held by a check: asked again first, since a refill may have come meanwhile.
    std::vector<JobId> heldByCheck;
    std::string strWhy;
    bool bHeldByHand = false;
    for (JobId nId : selected) {
        const SQueueJob& job = *m_jobs.Find(nId);
        if (job.eState != EJobState::Held)
            continue;
        if (job.strHoldReason.empty()) {
            bHeldByHand = true;
            continue;
        }
        if (std::string strNow = CheckQueuedJob(job); !strNow.empty()) {
            heldByCheck.push_back(nId);
            if (strWhy.empty())
                strWhy = std::move(strNow);
        } else if (ReleaseJob(nId, "it would finish now")) {
            Save();
        }
    }
    if (bHeldByHand) {
        // Held on purpose: started by hand only once the operator agrees to release it.
        m_prompts.ConfirmReleaseAndStart(selected);
        return;
    }
    if (!heldByCheck.empty()) {
        m_prompts.ConfirmStartAnyway(heldByCheck, strWhy);
        return;
    }
    if (m_machine.IsPausedOnMachine() && !IsPaused())
        m_machine.Resume();
    const SQueueJob* pBusy = m_jobs.FirstOnMachine();
    const JobId nBusy = pBusy ? pBusy->nId : kNoJob;
    for (JobId nId : selected)
        if (nId != nBusy)
            m_jobs.SetState(nId, EJobState::Waiting);
    if (nBusy != kNoJob || selected.empty() || m_run.State() != ERunState::Idle || m_bHeld ||
        m_nConfirmJob != kNoJob)
        return;

    const JobId nJob = selected.front();
    const SQueueJob job = *m_jobs.Find(nJob);
    Result<std::shared_ptr<SRunContext>> prepared = PrepareRun(job);
    if (!prepared) {
        LogError(kLog, "cannot start " + job.strPath + ": " + prepared.Error());
        m_prompts.ShowError("File Not Exist", "ERROR", true);
        return;
    }
    std::shared_ptr<SRunContext> pContext = *prepared;
    const double dLongestM = m_machine.LongestImageMetres();
    if (dLongestM * 1000.0 < pContext->dJobWidthMm) {
        char szWhy[160];
        std::snprintf(szWhy, sizeof szWhy, "the job is %.2f m long, the machine prints at most %.2f m",
                      pContext->dJobWidthMm / 1000, dLongestM);
        LogError(kLog, "cannot start " + job.strPath + ": " + szWhy);
        char sz[256];
        std::snprintf(sz, sizeof sz, LoadResString(kStrTooLongFormat), dLongestM);
        m_prompts.ShowError(sz, "Error", false);
        return;
    }
    m_strStartingPath = job.strPath;
    SPrintParams& p = pContext->params;
    p.bContinue = m_machine.ContinuesInterruptedPrint(job.strPath, p.nPasses, p) ? 1 : 0;
    if (p.bContinue) {
        p.bApplySettings = 1;
        m_host.ShowAreaPreview();
    } else if (m_settings.bShowInkDialog) {
        // Nothing else starts until the answer comes (OnInkAnswer); jobs arriving meanwhile wait.
        SetRunState(ERunState::AskingInks);
        m_bArrivedDuringQuestion = false;
        m_nAskedJob = nJob;
        m_pAskedRun = pContext;
        m_prompts.AskInkAndArea(nJob, job.strPath);
        return;
    } else {
        // Without the question the job prints with the machine's own settings.
        p.bApplySettings = 0;
        static_cast<SInkAndArea&>(p) = SInkAndArea{};
        std::fill(std::begin(p.nInk), std::end(p.nInk), 0);
    }
    pContext->nAreaLines = p.nEndLine - p.nStartLine;
    if (pContext->nAreaLines == 0)
        pContext->nAreaLines = pContext->nTotalLines;
    CheckAndLaunch(pContext, true);
}

void CPrintQueue::OnInkAnswer(JobId nJob, const std::optional<SInkAndArea>& choice) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown || m_run.State() != ERunState::AskingInks || nJob != m_nAskedJob)
        return;
    std::shared_ptr<SRunContext> pContext = std::move(m_pAskedRun);
    m_nAskedJob = kNoJob;
    SetRunState(ERunState::Idle);
    const SQueueJob* pAsked = m_jobs.Find(nJob);
    const bool bStillQueued = pAsked != nullptr;
    // Stopped meanwhile (back to ready): the answer no longer starts it.
    if (!choice || !bStillQueued || pAsked->eState != EJobState::Waiting) {
        // Cancelled: its row is ready again; one stopped or held meanwhile stays as it is now.
        if (bStillQueued && pAsked->eState == EJobState::Waiting)
            m_jobs.SetState(nJob, EJobState::Ready);
        // A job that arrived meanwhile starts now, behind any job that already waited.
        if (m_bArrivedDuringQuestion)
            StartNextWaitingJob();
        return;
    }
    SPrintParams& p = pContext->params;
    p.bApplySettings = 1;
    static_cast<SInkAndArea&>(p) = *choice;
    m_host.ShowAreaPreview();
    pContext->nAreaLines = p.nEndLine - p.nStartLine;
    if (pContext->nAreaLines == 0)
        pContext->nAreaLines = pContext->nTotalLines;
    CheckAndLaunch(pContext, true);
}

bool CPrintQueue::StartNow(JobId nJob) {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob)
        return false;
    Result<std::shared_ptr<SRunContext>> prepared = PrepareRun(*pJob);
    if (!prepared) {
        // Its turn came and its file is gone: the row says so and the jobs behind it go on.
        LogError(kLog, "cannot start " + pJob->strPath + ": " + prepared.Error());
        m_jobs.SetState(nJob, EJobState::Missing);
        return false;
    }
    return CheckAndLaunch(*prepared, false);
}

void CPrintQueue::SetHold(bool bHold) {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bHeld == bHold)
        return;
    m_bHeld = bHold;
    LogInfo(kLog, bHold ? "held: jobs wait while the carriage is driven by hand" : "hold lifted");
    if (!bHold)
        StartNextWaitingJob();
}

void CPrintQueue::StartNextWaitingJob() {
    if (!MayStartByItself())
        return;
    while (const SQueueJob* pWaiting = m_jobs.First(EJobState::Waiting)) {
        if (!m_machine.HeadSetupAllowsPrinting()) {
            LogWarning(kLog, "waiting jobs not started: the machine's head set-up does not allow printing");
            return;
        }
        const JobId nJob = pWaiting->nId;
        if (m_settings.bConfirmBeforeNext && !pWaiting->bStartAnyway) {
            // Held before anyone is asked to ready the bed for a job that would not finish.
            if (std::string strWhy = CheckQueuedJob(*pWaiting); !strWhy.empty()) {
                HoldForCheck(nJob, strWhy, false);
                continue;
            }
        }
        if (m_settings.bConfirmBeforeNext) {
            // Nothing starts until the operator has answered (OnConfirmNextAnswer).
            m_nConfirmJob = nJob;
            const std::string strPath = pWaiting->strPath;
            LogInfo(kLog, "asking before job " + std::to_string(nJob) + " starts: " + strPath);
            m_prompts.ConfirmNextJob(nJob, strPath, pWaiting->nCopies);
            return;
        }
        if (StartNow(nJob))
            return;
        const SQueueJob* pJob = m_jobs.Find(nJob);
        if (pJob && pJob->eState == EJobState::Waiting)
            return; // no print thread: it keeps waiting
    }
}

void CPrintQueue::ResumeFirstPausedJob() {
    if (m_jobs.First(EJobState::Printing))
        return;
    const SQueueJob* pPaused = m_jobs.First(EJobState::Paused);
    if (pPaused && m_machine.Resume())
        MarkResumed(pPaused);
}

void CPrintQueue::MarkResumed(const SQueueJob* pPaused) {
    m_ePausedBy = EPausedBy::None;
    if (!pPaused)
        return;
    const JobId nJob = pPaused->nId;
    const std::string strPath = pPaused->strPath;
    m_jobs.SetState(nJob, EJobState::Printing);
    if (m_run.CurrentJob() == nJob)
        SetRunState(ERunState::Printing);
    LogInfo(kLog, "resumed " + strPath);
}

// --- the end of a run -----------------------------------------------------------------------

SRunLogEntry CPrintQueue::RunLogEntryOf(const SRunContext& ctx, ERunResult eResult, const std::string& strEnd,
                                        int nCutLines) const {
    SRunLogEntry entry;
    entry.strStart = ctx.strLogStart;
    entry.strEnd = strEnd;
    entry.strPath = ctx.params.strPath;
    entry.strJobName = ctx.strJobName;
    entry.nCopiesAsked = ctx.nCopies;
    entry.nCopiesDone = ctx.nCopiesDone;
    entry.eResult = eResult;
    entry.dWidthMm = ctx.nXDpi > 0 ? ctx.nWidthPixels * 25.4 / ctx.nXDpi : 0;
    entry.dHeightMm = ctx.nYDpi > 0 ? ctx.nAreaLines * 25.4 / ctx.nYDpi : 0;
    // Copies side by side are copies too, as they are for the ink and the time.
    const int nAcross = std::max(1, ctx.params.nCopiesAcross);
    entry.dAreaM2 = entry.dWidthMm * entry.dHeightMm * entry.nCopiesDone * nAcross / 1e6;
    entry.nPasses = ctx.params.nPasses;
    // The machine's lines: of each copy done the print area, of the copy cut off what it took.
    nCutLines = std::clamp(nCutLines, 0, ctx.nAreaLines);
    entry.nLinesPrinted = std::int64_t(entry.nCopiesDone) * ctx.nAreaLines + nCutLines;
    entry.dAreaPrintedM2 =
        ctx.nYDpi > 0 ? entry.dWidthMm * (double(entry.nLinesPrinted) * 25.4 / ctx.nYDpi) * nAcross / 1e6 : 0;
    // What the copies actually printed used, by the counts kept for the job (a job that printed
    // while it arrived has them by now).
    if (auto counts = ReadDotCountsFile(DotCountsPath(m_strHome, ctx.params.strPath))) {
        entry.ink = EstimateInk(ctx.header, *counts, ctx.inkSettings,
                                SInkUse::FromParams(ctx.params, entry.nCopiesDone));
        entry.inkPrinted =
            EstimatePrinted(ctx.header, *counts, ctx.inkSettings, ctx.params, entry.nCopiesDone, nCutLines);
    }
    return entry;
}

PrintedJobRecord CPrintQueue::HistoryRecordOf(const SRunContext& ctx, const std::string& strFinish) {
    PrintedJobRecord record;
    record.strFile = ctx.params.strPath;
    record.strStartTime = ctx.strStartTime;
    record.strFinishTime = strFinish;
    record.nCount = ctx.nCopiesDone;
    return record;
}

void CPrintQueue::RecordRun(const SRunContext& ctx, int nCutLines) {
    std::lock_guard lock(m_csRecord);
    // Lines of a copy count while it is the one printing: once it completed, the print thread
    // records it whole.
    if (nCutLines > 0 && ctx.nCopyIndex != ctx.nCopiesDone)
        return;
    const SRunLogEntry entry =
        RunLogEntryOf(ctx, ERunResult::Interrupted, LocalTimeText("%Y-%m-%d %H:%M:%S"), nCutLines);
    if (Status st = m_journal.Record(ctx.nRunId, FormatRunLogLine(entry),
                                     HistoryRecordOf(ctx, LocalTimeText("%Y%m%d,%H:%M:%S")));
        !st)
        LogError(kLog, "cannot keep how far " + ctx.params.strPath + " got: " + st.Error());
}

void CPrintQueue::RecordCopyInProgress(SRunContext& ctx, int nSentLines) {
    // Now and then, so that a crash loses a few seconds of a copy and the journal stays small.
    // Before the print thread has begun (its start time set) the count is the print before's; a
    // count at the area's end is that of a copy just completed.
    constexpr long long kEveryMs = 5000;
    const long long nNow = TickMs();
    if (ctx.nStartTickMs == 0 || nSentLines <= 0 || nSentLines >= ctx.nAreaLines ||
        nSentLines == ctx.nJournalLines || (ctx.nJournalTickMs != 0 && nNow - ctx.nJournalTickMs < kEveryMs))
        return;
    ctx.nJournalTickMs = nNow;
    ctx.nJournalLines = nSentLines;
    RecordRun(ctx, nSentLines);
}

void CPrintQueue::CloseInterruptedRuns() {
    // A chain broken since the last start (a line changed or removed) is kept as it is: the
    // lines from now on chain on from the last line's hash, and --verify-runs names the break.
    const std::string strRunLog = RunLogPath(m_strHome);
    if (auto check = CheckRunLogFile(strRunLog); check && !check->Intact()) {
        std::string strLines;
        for (int nLine : check->brokenLines)
            strLines += (strLines.empty() ? "" : ", ") + std::to_string(nLine);
        LogWarning(kLog, "the hash chain of " + strRunLog + " breaks at line " + strLines +
                             "; the file is kept as it is and the next runs chain on after it");
    }
    for (const SInterruptedRun& run : m_journal.TakeInterrupted()) {
        LogWarning(kLog, "a run of " + run.record.strFile + " was cut off by the end of the program after " +
                             std::to_string(run.record.nCount) + " copies; recorded as interrupted");
        if (Status st = AppendRunLogLine(strRunLog, run.strRunLogLine); !st)
            LogError(kLog, "cannot write the run log: " + st.Error());
        m_host.AddHistoryRecord(run.record);
    }
}

void CPrintQueue::FinishRun(const std::shared_ptr<SRunContext>& pContext) {
    const SRunContext& ctx = *pContext;
    m_host.AddHistoryRecord(HistoryRecordOf(ctx, ctx.strFinishTime));
    SRunLogEntry entry = RunLogEntryOf(ctx, ctx.eResult, ctx.strLogFinish, ctx.nCutCopyLines);
    // Set on this thread only: the print thread's journal lines never read it.
    if (ctx.eResult == ERunResult::Stopped)
        entry.strStoppedBy = ctx.strStoppedBy;
    if (Status status = AppendRunLog(RunLogPath(m_strHome), entry); !status)
        LogError(kLog, "cannot write the run log: " + status.Error());
    if (Status st = m_journal.MarkEnded(ctx.nRunId); !st)
        LogError(kLog, "cannot mark the run of " + ctx.params.strPath + " ended: " + st.Error());
    const long long nSeconds = ctx.nStartTickMs ? (TickMs() - ctx.nStartTickMs) / 1000 : 0;
    LogInfo(kLog, std::string(RunResultName(ctx.eResult)) + " " + ctx.params.strPath + ": " +
                      std::to_string(ctx.nCopiesDone) + " of " + std::to_string(ctx.nCopies) + " copies, " +
                      std::to_string(entry.nLinesPrinted) + " lines printed, " + std::to_string(nSeconds) +
                      " s");
    if (ctx.bRemoveFolderWhenDone) {
        m_host.RemoveSpoolFolder(FolderOfPath(ctx.params.strPath));
        RemovePreviewFiles(m_strHome, ctx.params.strPath);
    }
}

void CPrintQueue::RemoveJobWithFolder(JobId nJob) {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob)
        return;
    const std::string strPath = pJob->strPath;
    m_netJobs.Remove(nJob);
    m_jobs.Remove(nJob);
    Save();
    m_host.RemoveSpoolFolder(FolderOfPath(strPath));
    // A network job that leaves with its spool folder takes its picture along.
    RemovePreviewFiles(m_strHome, strPath);
}

void CPrintQueue::OnRunEnded(const std::shared_ptr<SRunContext>& pContext) {
    VERIFY_OWNER(m_ownerCheck);
    pContext->bEndHandled = true;
    FinishRun(pContext);
    for (IRunObserver* p : std::vector<IRunObserver*>(m_runObservers))
        p->OnRunEnded(*pContext);
    if (m_run.Current() != pContext) {
        // A run the queue had let go of (stopped, deleted, broken off) ends here.
        if (pContext->bStartNextWhenDone)
            StartNextWaitingJob();
        return;
    }
    const bool bPrinted = pContext->eResult == ERunResult::Printed;
    const JobId nJob = pContext->nJob;
    if (bPrinted)
        m_host.ReloadSelectedPreview();
    m_ePausedBy = EPausedBy::None;
    SetRunState(ERunState::Idle);
    if (m_jobs.Find(nJob)) {
        m_jobs.Update(nJob, [](SQueueJob& job) { job.strRemaining = "00:00:00"; });
        if (bPrinted && m_settings.bDeleteAfterPrint && m_netJobs.Contains(nJob)) {
            RemoveJobWithFolder(nJob);
        } else {
            // A print the machine broke off is not done: the row keeps how far it got.
            const int nCopies = pContext->nCopies;
            m_jobs.Update(nJob, [bPrinted, nCopies](SQueueJob& job) {
                if (bPrinted)
                    job.strProgress = FinishedProgressText(nCopies);
                job.eState = EJobState::Ready;
            });
        }
    }
    ResumeFirstPausedJob();
    if (bPrinted)
        StartNextWaitingJob();
}

// --- progress -------------------------------------------------------------------------------

void CPrintQueue::Tick() {
    VERIFY_OWNER(m_ownerCheck);
    const std::shared_ptr<SRunContext>& pContext = m_run.Current();
    if (m_run.State() != ERunState::Printing || !pContext)
        return;
    const SRunContext& ctx = *pContext;
    PrintProgressInput in;
    in.nSentLines = m_machine.SentLines();
    in.nTotalLines = ctx.nTotalLines;
    in.nCopies = ctx.nCopies;
    in.nCopyIndex = ctx.nCopyIndex;
    in.nWidthPixels = ctx.nWidthPixels;
    in.nXDpi = ctx.nXDpi;
    in.nYDpi = ctx.nYDpi;
    in.nAreaLines = ctx.nAreaLines;
    in.nElapsedMs = ctx.nStartTickMs ? TickMs() - ctx.nStartTickMs : 0;
    const PrintProgressTexts texts = ComputePrintProgress(in);
    m_jobs.Update(ctx.nJob, [&texts](SQueueJob& job) {
        job.strProgress = texts.strProgress;
        job.strRemaining = texts.strRemaining;
    });
    m_host.OnPrintProgress(ctx.nJob, texts.dFraction);
    RecordCopyInProgress(*pContext, in.nSentLines);
}

// --- stop, pause, resume --------------------------------------------------------------------

ENetJobState CPrintQueue::LetGoOfNetJob(const SQueueJob& job, const std::shared_ptr<SRunContext>& pContext,
                                        bool bRemoveFolder) {
    const ENetJobState eState = m_netJobs.State(job.nId);
    switch (eState) {
    case ENetJobState::Arrived:
        m_netJobs.Remove(job.nId);
        if (!bRemoveFolder)
            break;
        // The folder goes once the machine has let go of it, when the run's thread ends.
        if (pContext)
            pContext->bRemoveFolderWhenDone = true;
        else
            m_host.RemoveSpoolFolder(FolderOfPath(job.strPath));
        break;
    case ENetJobState::Arriving:
        // The receiver must not go on for a row that is gone. Its spool folder stays to it.
        m_netJobs.RequestGiveUp(job.nId);
        m_host.NotifyReceiverGiveUp();
        break;
    case ENetJobState::NotNetwork:
        break;
    }
    return eState;
}

void CPrintQueue::Stop(const std::vector<JobId>& selected, const std::string& strBy) {
    VERIFY_OWNER(m_ownerCheck);
    bool bRemoved = false;
    for (JobId nJob : m_jobs.StillQueued(selected)) {
        const SQueueJob job = *m_jobs.Find(nJob);
        if (job.eState == EJobState::Waiting) {
            m_jobs.Update(nJob, [](SQueueJob& j) {
                j.eState = EJobState::Ready;
                j.bStartAnyway = false; // a later start is a new one
            });
            continue;
        }
        if (!IsOnMachine(job.eState))
            continue;
        // The row keeps the progress it last showed: a stopped print is no finished one.
        std::shared_ptr<SRunContext> pContext = m_run.CurrentJob() == nJob ? m_run.Current() : nullptr;
        if (pContext)
            pContext->strStoppedBy = strBy;
        AbandonRun();
        m_jobs.SetState(nJob, EJobState::Ready);
        LogInfo(kLog, "stopped " + job.strPath + " (" + strBy + ")");
        if (job.eState != EJobState::Printing)
            continue;
        // A stopped network job leaves the queue; a job from disk stays.
        if (LetGoOfNetJob(job, pContext, true) == ENetJobState::NotNetwork)
            continue;
        m_jobs.Remove(nJob);
        bRemoved = true;
    }
    if (bRemoved)
        Save();
    ResumeFirstPausedJob();
}

void CPrintQueue::Pause(const std::vector<JobId>& selected, EPausedBy eBy) {
    VERIFY_OWNER(m_ownerCheck);
    for (JobId nJob : m_jobs.StillQueued(selected)) {
        const SQueueJob* pJob = m_jobs.Find(nJob);
        if (pJob->eState == EJobState::Printing && m_machine.Pause()) {
            const std::string strPath = pJob->strPath;
            m_ePausedBy = eBy;
            m_jobs.SetState(nJob, EJobState::Paused);
            if (m_run.CurrentJob() == nJob)
                SetRunState(ERunState::Paused);
            LogInfo(kLog, "paused " + strPath);
            return;
        }
    }
}

void CPrintQueue::Resume() {
    VERIFY_OWNER(m_ownerCheck);
    if (m_machine.Resume())
        MarkResumed(m_jobs.First(EJobState::Paused));
}

void CPrintQueue::CancelRunningJob() {
    VERIFY_OWNER(m_ownerCheck);
    const JobId nJob = m_run.CurrentJob();
    if (m_run.State() != ERunState::Printing && m_run.State() != ERunState::Paused)
        return;
    AbandonRun();
    m_jobs.SetState(nJob, EJobState::Ready);
}

// --- deletion -------------------------------------------------------------------------------

void CPrintQueue::Delete(const std::vector<JobId>& selected) {
    VERIFY_OWNER(m_ownerCheck);
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    if (jobs.empty())
        return;
    const bool bAllIdle =
        std::all_of(jobs.begin(), jobs.end(), [](const SQueueJob* p) { return IsIdle(p->eState); });
    const std::vector<JobId> asked = m_jobs.StillQueued(selected);
    if (bAllIdle)
        m_prompts.ConfirmDeleteReady(asked);
    else
        m_prompts.ConfirmDeleteActive(asked);
}

void CPrintQueue::OnDeleteReadyAnswer(const std::vector<JobId>& asked, bool bConfirmed, bool bDeleteRipFile) {
    VERIFY_OWNER(m_ownerCheck);
    if (!bConfirmed || m_bShutDown)
        return;
    // The jobs chosen when the question was asked; one that left meanwhile is not deleted, and
    // no other job takes its place.
    for (JobId nJob : m_jobs.StillQueued(asked)) {
        const SQueueJob job = *m_jobs.Find(nJob);
        if (!IsIdle(job.eState))
            continue; // started meanwhile: not what the operator agreed to delete
        m_jobs.Remove(nJob);
        LetGoOfNetJob(job, nullptr, false);
        if (bDeleteRipFile)
            RemoveQuietly(job.strPath); // of a network job, its first chunk
        RemovePreviewFiles(m_strHome, job.strPath);
    }
    m_host.ClearShownJob();
    Save();
}

void CPrintQueue::OnDeleteActiveAnswer(const std::vector<JobId>& asked, bool bConfirmed) {
    VERIFY_OWNER(m_ownerCheck);
    if (!bConfirmed || m_bShutDown)
        return;
    for (JobId nJob : m_jobs.StillQueued(asked)) {
        const SQueueJob job = *m_jobs.Find(nJob);
        std::shared_ptr<SRunContext> pContext;
        if (m_run.CurrentJob() == nJob) {
            // As a stop does: a run still waiting for the one before must not print the job.
            pContext = m_run.Current();
            pContext->strStoppedBy = kStoppedByOperator; // the window's deletion question
            AbandonRun();
        }
        m_jobs.Remove(nJob);
        // Only a spool job's own folder is ever removed whole.
        LetGoOfNetJob(job, pContext, m_settings.bDeleteAfterPrint && LooksLikeFirstChunk(job.strPath));
    }
    m_host.ClearShownJob();
    Save();
    ResumeFirstPausedJob();
}

// --- the receiver's hand-over ---------------------------------------------------------------

JobId CPrintQueue::OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) {
    VERIFY_OWNER(m_ownerCheck);
    const JobId nJob = AddJob(strPath, false, m_settings.nNetCopies, nPasses, origin);
    if (nJob == kNoJob) {
        LogWarning("queue", "job " + strPath + " not queued: its path is listed already");
        return kNoJob;
    }
    m_netJobs.Add(nJob);
    // The id is what the status page and the API know the job by.
    LogInfo("queue", "queued job " + std::to_string(nJob) + " " + strPath + " from " +
                         (origin.strSender.empty() ? std::string("an unknown sender") : origin.strSender) +
                         (origin.strName.empty() ? std::string() : ", named " + origin.strName));
    // It joins the jobs that already wait, in row order, and never starts ahead of them.
    m_jobs.SetState(nJob, EJobState::Waiting);
    if (m_settings.bHoldArrivals) {
        // Collected for later: it goes on arriving, and waits held.
        const std::int64_t nUntilMs = m_settings.nHoldArrivalsUntil >= 0
                                          ? NextLocalOccurrenceMs(NowMs(), m_settings.nHoldArrivalsUntil)
                                          : 0;
        HoldJob(nJob, nUntilMs);
        Save();
    }
    if (m_run.State() == ERunState::AskingInks)
        m_bArrivedDuringQuestion = true;
    StartNextWaitingJob();
    return nJob;
}

void CPrintQueue::OnNetJobAborted(JobId nJob) {
    VERIFY_OWNER(m_ownerCheck);
    m_netJobs.Remove(nJob);
    const SQueueJob* pJob = m_jobs.Find(nJob);
    if (!pJob)
        return;
    const std::string strPath = pJob->strPath;
    if (m_run.CurrentJob() == nJob) {
        // Only the job on the machine is cancelled; an aborted job that merely waited must not
        // stop another job's print. The jobs behind it go on once its run has ended.
        const std::shared_ptr<SRunContext> pContext = m_run.Current();
        pContext->bArrivalBrokeOff = true;
        pContext->bStartNextWhenDone = true;
        AbandonRun();
    }
    m_jobs.Remove(nJob);
    Save();
    m_host.RemoveSpoolFolder(FolderOfPath(strPath));
    ResumeFirstPausedJob();
}

// --- shutdown -------------------------------------------------------------------------------

void CPrintQueue::Shutdown() {
    VERIFY_OWNER(m_ownerCheck);
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_nAskedJob = kNoJob;
    m_pAskedRun.reset();
    m_nConfirmJob = kNoJob;
    if (m_run.State() == ERunState::Printing || m_run.State() == ERunState::Paused)
        m_run.Abandon(true);
    // Threads waiting to report their end are let go first, so that they can be joined.
    m_owner.Close();
    m_run.JoinAll();
    for (const std::shared_ptr<SRunContext>& pContext : m_run.Unhandled()) {
        pContext->bEndHandled = true;
        FinishRun(pContext);
    }
}

// --- enabled rules --------------------------------------------------------------------------

bool CPrintQueue::CanStart(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    if (jobs.size() == 1) {
        const EJobState s = jobs[0]->eState;
        return !(IsPrinting() || IsPaused()) ||
               (s != EJobState::Paused && s != EJobState::Printing && s != EJobState::Waiting);
    }
    return std::any_of(jobs.begin(), jobs.end(), [](const SQueueJob* p) { return IsIdle(p->eState); });
}

bool CPrintQueue::CanStop(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return std::any_of(jobs.begin(), jobs.end(), [](const SQueueJob* p) { return !IsIdle(p->eState); });
}

bool CPrintQueue::CanPause(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return std::any_of(jobs.begin(), jobs.end(),
                       [](const SQueueJob* p) { return p->eState == EJobState::Printing; });
}

bool CPrintQueue::CanResume(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return jobs.size() == 1 && IsPaused() && jobs[0]->eState == EJobState::Paused;
}

bool CPrintQueue::CanDelete(const std::vector<JobId>& selected) const {
    const std::vector<const SQueueJob*> jobs = Resolve(selected);
    return !jobs.empty() &&
           std::all_of(jobs.begin(), jobs.end(), [](const SQueueJob* p) { return IsIdle(p->eState); });
}

bool CPrintQueue::CanEdit(JobId nJob) const {
    const SQueueJob* pJob = m_jobs.Find(nJob);
    return pJob && pJob->eState != EJobState::Printing;
}
