#include "JobIntake.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>

#include "ChunkWriter.h"
#include "FileUtil.h"
#include "Log.h"
#include "PrnHeader.h"
#include "SpoolFolder.h"
#include "SpoolLayout.h"
#include "StringTable.h"

namespace {

constexpr int kStringTooLong = 46;
constexpr int kStringDiskFull = 47;
constexpr std::int64_t kBatchBytes = std::int64_t(1) << 20;
constexpr int kLinesAheadPerStep = 3072;
// A source's stop wakes no condition variable: a source waiting for its turn looks this often.
constexpr int kTurnCheckMs = 50;
// How often a held-back intake looks at the printer: at first often, so it goes on within a
// few ms once the printer has caught up; a printer that stays behind is looked at less often.
constexpr int kPrinterPollMs = 2;
constexpr int kSlowPrinterPollMs = 20;
constexpr auto kSlowPrinterAfter = std::chrono::milliseconds(200);
// Holds longer than this are counted apart in the job's log line.
constexpr auto kLongHold = std::chrono::milliseconds(20);

void LogProblem(const std::string& strLine) {
    LogWarning("receiver", strLine);
}

std::string FormatLengthMessage(double dMetres) {
    char sz[256];
    std::snprintf(sz, sizeof sz, LoadResString(kStringTooLong), dMetres);
    return sz;
}

} // namespace

const char* RefusalName(ERefusal eRefusal) {
    switch (eRefusal) {
    case ERefusal::None:
        return "none";
    case ERefusal::NoFolder:
        return "no-folder";
    case ERefusal::NoHeader:
        return "no-header";
    case ERefusal::BadHeader:
        return "bad-header";
    case ERefusal::TooLong:
        return "too-long";
    case ERefusal::DiskFull:
        return "disk-full";
    case ERefusal::RowTooLarge:
        return "row-too-large";
    case ERefusal::NotAllowed:
        return "not-allowed";
    }
    return "unknown";
}

// One job while it arrives, the steps of Take in their order.
class CJobIntake::CJobRun {
public:
    CJobRun(CJobIntake& intake, IJobByteSource& source, const SJobOrigin& origin,
            std::optional<CReservedTurn> reserved = std::nullopt)
        : m_intake(intake), m_host(intake.m_host), m_source(source), m_origin(origin),
          m_reserved(std::move(reserved)) {}

    SIntakeOutcome Run();

private:
    enum class EState { Accepted, Receiving, Announced, Finished };

    // Reads and checks the header; a refusal sets m_strWhy.
    void CheckHeader();
    // Takes the rows into the chunks: announces the job once its first chunk is complete and
    // holds back while the printer is far behind. A failure sets m_strWhy.
    void ReceiveRows(CChunkWriter& writer);
    // While the job prints and row nIndex is more than nAhead lines ahead of the printer: waits
    // until the printer is back within that, the job no longer prints, or a stop or give-up hint
    // comes. Answers whether the job still prints.
    bool WaitForPrinter(std::int64_t nIndex, std::int64_t nAhead);
    // One line about the holds of a job that was held back at all.
    void LogHolds() const;
    // Completes an arrived job (listed, marked arrived, previewed) or says why it did not arrive.
    void FinishReceive(CChunkWriter& writer);
    // After the source has ended: log line, operator message, the queue told, folder removed.
    void ClearAway(bool bHeaderAccepted);
    // True (job back to accepted) when the queue gave the announced job up.
    bool CheckReceiveCancelled();
    // Once announced: what its chunks hold now, for whoever shows the job's size.
    void ReportProgress(const CChunkWriter& writer);
    bool Stopping() const { return m_source.Stopping(); }

    CJobIntake& m_intake;
    INetReceiverHost& m_host;
    IJobByteSource& m_source;
    const SJobOrigin m_origin;               // the sender's address and when it was taken
    std::optional<CReservedTurn> m_reserved; // the slot, when the source took it ahead
    std::string m_strSpool;                  // ends with a separator
    std::string m_strStamp;                  // the folder's name
    std::string m_strFolder;                 // ends with a separator
    std::string m_strFirstChunk;             // the job's path in the queue: <folder><stamp>.prn
    unsigned char m_headerBytes[kPrnHeaderSize] = {};
    PRNHEADER m_header;
    std::int64_t m_nRowSize = 0;
    std::int64_t m_nChunkSize = 0;
    std::int64_t m_nLine = 0; // rows taken so far
    EState m_eState = EState::Accepted;
    JobId m_nJob = kNoJob;    // from the announcement on
    std::string m_strWhy;     // why the job did not arrive; empty while all is well
    std::string m_strMessage; // for the operator, once the sender has been refused
    ERefusal m_eRefusal = ERefusal::None;
    std::optional<CDotCounter> m_dots; // the drops of each plane, counted as the rows pass
    struct SHolds {
        int nCount = 0;
        int nLong = 0; // longer than kLongHold
        std::chrono::steady_clock::duration total{}, longest{};
    } m_holds;
};

// The intake's one job at a time, held from the job's folder to the end of Take.
class CJobIntake::CTurn {
public:
    // The slot a source reserved ahead.
    CTurn(CJobIntake& intake, CReservedTurn reserved) : m_intake(intake), m_bTaken(true) {
        reserved.m_pIntake = nullptr; // this turn frees it now
    }
    // Waits while another job arrives, unless the source stops first.
    CTurn(CJobIntake& intake, const IJobByteSource& source) : m_intake(intake) {
        std::unique_lock lock(intake.m_mutexTurn);
        while (intake.m_bJobArriving && !source.Stopping())
            intake.m_cvTurn.wait_for(lock, std::chrono::milliseconds(kTurnCheckMs));
        m_bTaken = !intake.m_bJobArriving;
        if (m_bTaken)
            intake.m_bJobArriving = true;
    }
    ~CTurn() {
        if (m_bTaken)
            m_intake.ReleaseTurn();
    }
    CTurn(const CTurn&) = delete;
    CTurn& operator=(const CTurn&) = delete;
    bool Taken() const { return m_bTaken; }

private:
    CJobIntake& m_intake;
    bool m_bTaken = false;
};

SIntakeOutcome CJobIntake::Take(IJobByteSource& source, const SJobOrigin& origin) {
    SIntakeOutcome outcome = CJobRun(*this, source, origin).Run();
    if (m_fnEnded)
        m_fnEnded(outcome, origin);
    return outcome;
}

SIntakeOutcome CJobIntake::Take(IJobByteSource& source, const SJobOrigin& origin, CReservedTurn turn) {
    return CJobRun(*this, source, origin, std::move(turn)).Run();
}

std::optional<CJobIntake::CReservedTurn> CJobIntake::TryReserveTurn() {
    std::lock_guard lock(m_mutexTurn);
    if (m_bJobArriving)
        return std::nullopt;
    m_bJobArriving = true;
    return CReservedTurn(this);
}

CJobIntake::CReservedTurn::~CReservedTurn() {
    if (m_pIntake)
        m_pIntake->ReleaseTurn();
}

void CJobIntake::ReleaseTurn() {
    {
        std::lock_guard lock(m_mutexTurn);
        m_bJobArriving = false;
    }
    m_cvTurn.notify_one();
}

Result<std::string> CJobIntake::MakeJobFolder(const std::string& strSpool) {
    // Jobs accepted in the same second get "_1", "_2", ... even when the earlier one's folder is
    // gone already: its path may still name a row or a print being cancelled. A folder left from
    // before is skipped the same way.
    std::lock_guard lock(m_mutexStamp);
    const std::time_t tAccepted = std::time(nullptr);
    const int nFirstSuffix = tAccepted == m_tLastAccepted ? m_nLastSuffix + 1 : 0;
    bool bSpoolMadeAgain = false;
    for (int nSuffix = nFirstSuffix; nSuffix < nFirstSuffix + 1000; ++nSuffix) {
        const std::string strTry = FormatJobStamp(tAccepted, nSuffix);
        const std::string strTryFolder = JobFolderPath(strSpool, strTry);
        if (::mkdir(strTryFolder.c_str(), 0755) == 0) {
            m_tLastAccepted = tAccepted;
            m_nLastSuffix = nSuffix;
            return strTry;
        }
        const int nError = errno;
        // The spool folder itself is gone (removed while the console runs): it is made again.
        if (nError == ENOENT && !bSpoolMadeAgain) {
            bSpoolMadeAgain = true;
            if (PrepareSpoolFolder(strSpool)) {
                --nSuffix; // the same name once more
                continue;
            }
        }
        if (nError != EEXIST)
            return Result<std::string>::Fail("cannot create its folder " + strTryFolder + ": " +
                                             std::strerror(nError));
    }
    return Result<std::string>::Fail("no free folder name in " + strSpool);
}

SIntakeOutcome CJobIntake::CJobRun::Run() {
    SIntakeOutcome outcome;
    std::optional<CTurn> turn;
    if (m_reserved)
        turn.emplace(m_intake, std::move(*m_reserved));
    else
        turn.emplace(m_intake, m_source);
    if (!turn->Taken()) {
        outcome.strWhy = "stopped while another job arrived";
        LogProblem("refused a job from " + m_origin.strSender + ": " + outcome.strWhy);
        m_source.End(outcome);
        return outcome;
    }
    m_source.ClearGiveUpHint(); // a hint for an earlier job means nothing to this one
    m_strSpool = WithTrailingSeparator(m_host.GetSpoolFolder());
    Result<std::string> stamp = m_intake.MakeJobFolder(m_strSpool);
    if (!stamp) {
        outcome.strWhy = stamp.Error();
        outcome.eRefusal = ERefusal::NoFolder;
        m_intake.CountRefusal(outcome.eRefusal);
        LogProblem("refused a job from " + m_origin.strSender + ": " + outcome.strWhy);
        m_source.End(outcome);
        return outcome;
    }
    m_strStamp = *stamp;
    m_strFolder = JobFolderPath(m_strSpool, m_strStamp);
    m_strFirstChunk = FirstChunkPath(m_strFolder, m_strStamp, true);

    if (Status begun = m_source.Begin(m_strFirstChunk); !begun)
        m_strWhy = begun.Error();
    else
        CheckHeader();
    const bool bHeaderAccepted = m_strWhy.empty();
    if (bHeaderAccepted) {
        CChunkWriter writer(m_strFolder, m_strStamp, m_nChunkSize, m_intake.m_fnSyncHook);
        ReceiveRows(writer);
        FinishReceive(writer);
        writer.Abandon();
        LogHolds();
    }
    outcome.eEnd = m_eState == EState::Finished ? SIntakeOutcome::EEnd::Arrived
                   : bHeaderAccepted            ? SIntakeOutcome::EEnd::Dropped
                                                : SIntakeOutcome::EEnd::Refused;
    outcome.strPath = m_strFirstChunk;
    outcome.nJob = m_nJob;
    outcome.strWhy = m_strWhy;
    outcome.strMessage = m_strMessage;
    if (!bHeaderAccepted) {
        outcome.eRefusal = m_eRefusal;
        m_intake.CountRefusal(m_eRefusal);
    }
    outcome.bGivenUp = bHeaderAccepted && m_eState == EState::Accepted; // only a give-up goes back
    // The sender hears first: a refusal must not wait for the queue or for the folder to go.
    m_source.End(outcome);
    if (outcome.eEnd != SIntakeOutcome::EEnd::Arrived)
        ClearAway(bHeaderAccepted);
    return outcome;
}

bool CJobIntake::CJobRun::CheckReceiveCancelled() {
    if (m_eState != EState::Announced || !m_host.TakeGiveUpRequest(m_nJob))
        return false;
    m_eState = EState::Accepted;
    return true;
}

void CJobIntake::CJobRun::ReportProgress(const CChunkWriter& writer) {
    if (m_nJob != kNoJob)
        m_host.OnNetJobProgress(m_nJob, {std::int64_t(sizeof m_headerBytes) + m_nLine * m_nRowSize, m_nLine,
                                         writer.CompletedChunks(),
                                         std::int64_t(sizeof m_headerBytes) + m_header.nLines * m_nRowSize});
}

void CJobIntake::CJobRun::CheckHeader() {
    if (Status st = m_source.ReceiveAll(m_headerBytes, sizeof m_headerBytes); !st) {
        m_strWhy = "no complete header: " + st.Error();
        m_eRefusal = ERefusal::NoHeader;
        return;
    }
    m_intake.m_nBytesTaken.fetch_add(sizeof m_headerBytes, std::memory_order_relaxed);
    m_eRefusal = ERefusal::BadHeader; // until it passes every check
    m_header = DecodePrnHeader(m_headerBytes);
    const PRNHEADER& header = m_header;
    Result<PrnGeometry> geometry = CheckPrnHeader(header);
    Result<std::int64_t> chunkSize = geometry ? SpoolChunkSize(geometry->nRowSize, header.nYDpi)
                                              : Result<std::int64_t>::Fail(geometry.Error());
    if (!HasPrnMark(header)) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "bad file mark 0x%08x", unsigned(header.dwMagic));
        m_strWhy = sz;
        return;
    }
    if (!geometry) {
        m_strWhy = geometry.Error();
        return;
    }
    if (!chunkSize) {
        m_strWhy = "invalid header: " + chunkSize.Error();
        return;
    }
    const double dLongestM = m_host.LongestImageMetres();
    const float fLongestMm = float(dLongestM * 1000);
    const float fJobMm = float(header.nWidthPixels) / float(header.nXDpi) * 25.4f;
    std::int64_t nRequired = 0;
    const bool bHuge = __builtin_add_overflow(geometry->nFileSize, kSpaceMargin, &nRequired);
    const Result<std::uint64_t> freeBytes = GetSpoolFreeBytes(m_strSpool);
    if (fLongestMm < fJobMm) {
        char sz[160];
        std::snprintf(sz, sizeof sz, "the job is %.2f m long, the machine prints at most %.2f m",
                      double(fJobMm) / 1000, double(fLongestMm) / 1000);
        m_strWhy = sz;
        m_strMessage = FormatLengthMessage(dLongestM);
        m_eRefusal = ERefusal::TooLong;
    } else if (bHuge || !freeBytes || *freeBytes < std::uint64_t(nRequired)) {
        m_strWhy = freeBytes ? "too little free space in " + m_strSpool + " (" + std::to_string(*freeBytes) +
                                   " bytes free)"
                             : freeBytes.Error();
        m_strMessage = LoadResString(kStringDiskFull);
        m_eRefusal = ERefusal::DiskFull;
    } else if (geometry->nRowSize > kMaxRowBytes) {
        m_strWhy = "a row of " + std::to_string(geometry->nRowSize) + " bytes is too large to hold";
        m_eRefusal = ERefusal::RowTooLarge;
    } else {
        m_eRefusal = ERefusal::None;
        m_nRowSize = geometry->nRowSize;
        m_nChunkSize = *chunkSize;
        LogInfo("receiver", "accepted job " + m_strFirstChunk + " from " + m_origin.strSender + ": " +
                                std::to_string(header.nWidthPixels) + " x " + std::to_string(header.nLines) +
                                " pixels, " + std::to_string(geometry->nFileSize) + " bytes, folder " +
                                m_strFolder);
    }
}

void CJobIntake::CJobRun::ReceiveRows(CChunkWriter& writer) {
    m_eState = EState::Receiving;
    const std::int64_t nRowSize = m_nRowSize;
    const std::int64_t nLines = m_header.nLines;
    const int nStep = SpoolResolutionStep(m_header.nYDpi);
    const std::int64_t nAhead = std::int64_t(nStep) * kLinesAheadPerStep;
    const int nPasses = Stopping() ? 0 : PassesForStep(m_host.GetPassByStep(), PrnResolutionStep(m_header));
    // Whole rows fill the buffer from its start; the rows queued in the writer point into it, so
    // it starts over only once every row in it is taken and written. Whatever size the sender's
    // pieces, the chunks are written in pieces of the buffer's size.
    const std::int64_t nCapacity = nRowSize * std::max<std::int64_t>(1, kBatchBytes / nRowSize);
    std::unique_ptr<unsigned char[]> pBuffer(new (std::nothrow) unsigned char[std::size_t(nCapacity)]);
    if (!pBuffer) {
        m_strWhy = "no memory for a row of " + std::to_string(nRowSize) + " bytes";
        return;
    }
    if (Status st = writer.Begin(m_headerBytes, sizeof m_headerBytes); !st) {
        m_strWhy = st.Error();
        return;
    }
    m_dots.emplace(m_header);
    auto flush = [&]() -> bool {
        if (Status st = writer.Flush(); !st)
            m_strWhy = st.Error();
        else
            ReportProgress(writer);
        return m_strWhy.empty();
    };

    std::int64_t nHave = 0, nPos = 0; // bytes in the buffer, start of the next row
    // Asked of the queue once per read, not per row: whether the print run works on this job.
    bool bPrinting = false;
    while (m_strWhy.empty() && m_nLine < nLines && !Stopping()) {
        if (nHave - nPos < nRowSize) {
            if (nPos == nCapacity) {
                if (!flush())
                    return;
                nHave = nPos = 0;
            }
            const std::int64_t nWant =
                std::min(nCapacity - nHave, (nLines - m_nLine) * nRowSize - (nHave - nPos));
            Result<std::size_t> got = m_source.ReceiveSome(pBuffer.get() + nHave, std::size_t(nWant));
            if (!got) {
                if (m_source.WasCancelled() && !Stopping()) {
                    m_source.ClearGiveUpHint();
                    if (CheckReceiveCancelled())
                        return;
                    continue;
                }
                m_strWhy = Stopping() ? "the receiver stopped"
                                      : "transfer broke off after " + std::to_string(m_nLine) + " of " +
                                            std::to_string(nLines) + " lines: " + got.Error();
                return;
            }
            if (*got == 0) {
                m_strWhy = "the sender closed after " + std::to_string(m_nLine) + " of " +
                           std::to_string(nLines) + " lines";
                return;
            }
            nHave += std::int64_t(*got);
            m_intake.m_nBytesTaken.fetch_add(*got, std::memory_order_relaxed);
            // The queue's give-up request is looked at once per read; between reads only when
            // the queue has raised the hint, as it does with every request.
            if (CheckReceiveCancelled())
                return;
            bPrinting = m_eState == EState::Announced && m_host.IsJobPrinting(m_nJob);
            continue;
        }

        if (Status st = writer.Append(pBuffer.get() + nPos, std::size_t(nRowSize)); !st) {
            m_strWhy = st.Error();
            return;
        }
        m_dots->Feed(pBuffer.get() + nPos, std::size_t(nRowSize));
        const std::int64_t nIndex = m_nLine++;
        nPos += nRowSize;

        if (m_eState != EState::Announced) {
            // Announced once the first chunk is complete, so the print can start on it.
            if (writer.CompletedChunks() > 0) {
                if (!flush())
                    return;
                m_eState = EState::Announced;
                if (!Stopping()) {
                    LogInfo("receiver", "announced job " + m_strFirstChunk + " after its first chunk");
                    m_nJob = m_host.OnNetJobReady(m_strFirstChunk, nPasses, m_origin);
                    ReportProgress(writer);
                }
                bPrinting = m_host.IsJobPrinting(m_nJob);
            }
        } else if (bPrinting && nIndex - m_host.SentLines() > nAhead) {
            if (!flush())
                return;
            bPrinting = WaitForPrinter(nIndex, nAhead);
        }
        if (m_source.GiveUpHinted()) {
            // Cleared before the queue is asked: a hint for another job must not cut the next
            // hold short. A request made after the question raises the hint again.
            m_source.ClearGiveUpHint();
            if (CheckReceiveCancelled())
                return;
        }
    }
    flush();
}

bool CJobIntake::CJobRun::WaitForPrinter(std::int64_t nIndex, std::int64_t nAhead) {
    const auto tStart = std::chrono::steady_clock::now();
    bool bPrinting = true;
    while (!Stopping() && !m_source.GiveUpHinted()) {
        const bool bSlow = std::chrono::steady_clock::now() - tStart >= kSlowPrinterAfter;
        m_source.Sleep(bSlow ? kSlowPrinterPollMs : kPrinterPollMs);
        bPrinting = m_host.IsJobPrinting(m_nJob);
        if (!bPrinting || nIndex - m_host.SentLines() <= nAhead)
            break;
    }
    const auto held = std::chrono::steady_clock::now() - tStart;
    ++m_holds.nCount;
    m_holds.nLong += held > kLongHold ? 1 : 0;
    m_holds.total += held;
    m_holds.longest = std::max(m_holds.longest, held);
    return bPrinting;
}

void CJobIntake::CJobRun::LogHolds() const {
    if (m_holds.nCount == 0)
        return;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    LogInfo("receiver", "job " + m_strFirstChunk + " was held back for the printer " +
                            std::to_string(m_holds.nCount) + " times, " +
                            std::to_string(duration_cast<milliseconds>(m_holds.total).count()) +
                            " ms in all, the longest " +
                            std::to_string(duration_cast<milliseconds>(m_holds.longest).count()) + " ms, " +
                            std::to_string(m_holds.nLong) + " over " +
                            std::to_string(duration_cast<milliseconds>(kLongHold).count()) + " ms");
}

void CJobIntake::CJobRun::FinishReceive(CChunkWriter& writer) {
    // A job given up on its last line has all its lines, but no row to print it any more.
    if (m_strWhy.empty() && m_nLine == m_header.nLines && m_eState != EState::Accepted) {
        if (Status st = writer.Finish(); !st) {
            m_strWhy = st.Error();
        } else if (Status stayed = m_source.CheckSenderStayed(); !stayed) {
            m_strWhy = stayed.Error();
        } else if (m_eState == EState::Receiving && Stopping()) {
            m_strWhy = "the receiver stopped before the job was listed"; // nothing would list it
        } else {
            if (m_eState == EState::Receiving) {
                LogInfo("receiver", "announced job " + m_strFirstChunk + " (one chunk)");
                m_nJob = m_host.OnNetJobReady(m_strFirstChunk, 0, m_origin);
            }
            ReportProgress(writer); // with its last chunk complete
            if (!m_host.MarkArrived(m_nJob)) {
                m_eState = EState::Accepted;
                m_strWhy = "given up by the queue";
            } else {
                // Every network job gets its counts, also one that is never previewed.
                if (!Stopping() && m_dots && m_dots->IsComplete())
                    m_host.OnNetJobCounted(m_nJob, m_strFirstChunk, m_dots->Counts());
                if (!Stopping() && !m_host.GetDeleteAfterPrint())
                    m_host.RequestPreview(m_nJob, m_strFirstChunk);
                m_eState = EState::Finished;
                LogInfo("receiver", "job " + m_strFirstChunk + " arrived whole: " + std::to_string(m_nLine) +
                                        " lines from " + m_origin.strSender);
            }
        }
    } else if (m_strWhy.empty()) {
        m_strWhy = m_eState == EState::Accepted ? "given up by the queue" : "the receiver stopped";
    }
}

void CJobIntake::CJobRun::ClearAway(bool bHeaderAccepted) {
    LogProblem((bHeaderAccepted ? "dropped job " : "refused job ") + m_strFirstChunk + " from " +
               m_origin.strSender + ": " + m_strWhy);
    if (!m_strMessage.empty() && !Stopping())
        m_host.ShowMessage(m_strMessage, "Error");
    if (m_eState == EState::Announced && !Stopping())
        m_host.OnNetJobAborted(m_nJob);
    DeleteFolderTree(m_strFolder);
}
