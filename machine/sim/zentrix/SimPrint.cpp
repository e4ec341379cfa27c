// CZentrixSim, print engine: TestPrint, pause, resume, cancel, continuation and patterns.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "JobRasterReader.h"
#include "SimClock.h"
#include "SimMachine.h"
#include "SpoolLayout.h"

namespace {
// Upper bound for one read; a smaller print area gets a buffer of its own size.
constexpr std::size_t kPrintBuffer = 1 << 20;

// 64-bit FNV-1a, fed piece by piece.
class CFnv1a64 {
public:
    void Add(const unsigned char* p, std::size_t n) {
        // The product wraps modulo 2^64 as the hash requires. The result depends only on the byte
        // sequence, not on how the reads divide it.
        for (std::size_t i = 0; i < n; ++i)
            m_nHash = (m_nHash ^ p[i]) * 1099511628211ULL;
    }
    std::uint64_t Value() const { return m_nHash; }

private:
    std::uint64_t m_nHash = 14695981039346656037ULL;
};
} // namespace

// Reads an atomic, so polling it never waits for the lock. The count is relative to the first line
// of the print area, not of the job.
int CZentrixSim::SendLine() const {
    return m_nSendLine.load();
}

int CZentrixSim::HeadsReady() {
    std::lock_guard lock(m_mutex);
    return m_bConnected && m_bHeadsReady ? 1 : 0;
}

int CZentrixSim::SetUVLightNum(int nLamp) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected)
        return 0;
    // Print copies this into its record at the start, so a change during a print does not show in
    // that print's record.
    m_nUVLightNum = nLamp;
    return 1;
}

int CZentrixSim::Pause() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting || m_bCancelRequest)
        return 0;
    if (m_bPaused)
        return 1;
    // A planned refusal is used up only by a pause that would otherwise take effect, not by one
    // without a print or during a pause.
    if (m_nRefusePauses > 0) {
        --m_nRefusePauses;
        return 0;
    }
    // The flag is atomic, yet it is set under m_mutex: the print loop tests it under the same lock
    // before it sleeps, so the notification cannot slip in between test and sleep.
    m_bPaused = true;
    m_cv.notify_all();
    return 1;
}

int CZentrixSim::Resume() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting || !m_bPaused)
        return 0;
    m_bPaused = false;
    m_cv.notify_all();
    return 1;
}

// Only asks for the stop and returns at once; the thread inside Print ends the copy. It also works
// during a pause, since that wait tests StopRequested too.
int CZentrixSim::Cancel() {
    std::lock_guard lock(m_mutex);
    if (!m_bPrinting)
        return 0;
    m_bCancelRequest = true;
    m_cv.notify_all();
    return 1;
}

// Must not take m_mutex, because the wait conditions in RunPrint call it with the lock held. A
// generation other than the one noted at the start means that the print was aborted since.
bool CZentrixSim::StopRequested(unsigned nGeneration) const {
    return m_bCancelRequest || m_bShutdown || !m_bConnected || m_nAbortGeneration != nGeneration;
}

// Call it only after a stop was seen, since disconnection is the fallback answer. An abort
// outranks a cancel, which matters in Print: a cancelled copy can be continued, an aborted one
// cannot.
int CZentrixSim::StopResult(unsigned nGeneration) const {
    if (m_bShutdown || m_nAbortGeneration != nGeneration)
        return ZXSIM_PRINT_ABORTED;
    if (m_bCancelRequest)
        return ZXSIM_PRINT_CANCELLED;
    return ZXSIM_PRINT_DISCONNECTED;
}

// Blocks the caller for the whole copy. It claims the machine under the lock, runs without it so
// that Pause, Cancel and status calls get through, then takes it again to publish the outcome.
// Returns 1 only for a complete copy.
int CZentrixSim::Print(const SimPrintRequest& request) {
    ZxSimPrintRecord record{};
    record.nHash = CFnv1a64().Value(); // of no bytes, for a copy refused before it takes any
    std::snprintf(record.szPath, sizeof record.szPath, "%s", request.strPath.c_str());
    record.nPasses = request.nPasses;
    record.nFixed100 = request.nFixed100;
    record.bApplySettings = request.bApplySettings;
    record.bFlipVertical = request.bFlipVertical;
    record.bFlipHorizontal = request.bFlipHorizontal;
    record.nStartByte = request.nStartByte;
    record.nStartLine = request.nStartLine;
    record.nEndByte = request.nEndByte;
    record.nEndLine = request.nEndLine;
    std::copy(std::begin(request.nInk), std::end(request.nInk), record.nInk);
    record.bContinue = request.bContinue;
    record.nCopiesAcross = request.nCopiesAcross;
    record.nGap = request.nGap;

    unsigned nGeneration = 0;
    bool bHash = true;
    std::string strRefusal;
    {
        std::lock_guard lock(m_mutex);
        record.nUVLightNum = m_nUVLightNum;
        if (!m_bConnected || m_bSwitchedOff) {
            record.nResult = ZXSIM_PRINT_DISCONNECTED;
            strRefusal = "the board is not connected";
        } else if (m_bPrinting || PatternActiveLocked(Clock::now())) {
            record.nResult = ZXSIM_PRINT_BUSY;
            strRefusal = "another print is running";
        } else {
            m_bPrinting = true;
            m_bPaused = false;
            m_bCancelRequest = false;
            m_nSendLine = 0;
            // Noted together with the claim, so an abort at any later moment is recognised by this
            // print.
            nGeneration = m_nAbortGeneration;
            bHash = m_config.bHashRaster;
        }
    }
    // A result set this early means the machine was not claimed. The refusal goes to the log only;
    // the last print and the print count keep their values.
    if (record.nResult != ZXSIM_PRINT_NONE) {
        // A refused start leaves the running print alone.
        AppendPrintLog(record, true, strRefusal);
        return 0;
    }

    std::string strReason;
    try {
        RunPrint(request, nGeneration, bHash, record);
    } catch (const std::exception& e) { // out of memory for the buffer
        // Caught here so that the code below still runs and clears m_bPrinting; otherwise later
        // prints would be refused as busy.
        record.nResult = ZXSIM_PRINT_IO_ERROR;
        strReason = e.what();
    }
    AppendPrintLog(record, bHash, strReason);
    {
        std::lock_guard lock(m_mutex);
        if (record.nResult == ZXSIM_PRINT_COMPLETE) {
            // Completing a file withdraws the offer to continue it; an offer for another path
            // stays.
            if (m_bHaveInterrupted && m_interrupted.strPath == request.strPath)
                m_bHaveInterrupted = false;
        } else if (record.nLines > 0 &&
                   (record.nResult == ZXSIM_PRINT_CANCELLED || record.nResult == ZXSIM_PRINT_DISCONNECTED)) {
            // The machine remembers where it stopped, to offer a continuation.
            m_interrupted = request;
            // Without this RunPrint would ignore the start and end line and print the whole job.
            m_interrupted.bApplySettings = 1;
            m_interrupted.nStartLine = record.nStartLine + int(record.nLines);
            m_interrupted.nEndLine = record.nEndLine;
            m_bHaveInterrupted = true;
        }
        m_lastPrint = record;
        m_bHaveLastPrint = true;
        ++m_nPrints;
        // Cleared in the same locked section that stores the record, so whoever sees the machine
        // idle under the lock also finds the finished print.
        m_bPrinting = false;
        m_bPaused = false;
        m_bCancelRequest = false;
    }
    m_cv.notify_all();
    return record.nResult == ZXSIM_PRINT_COMPLETE ? 1 : 0;
}

// Takes the lines of the print area at LinesPerSecond. The record's start and end line are
// set to the area actually printed; its counters to what was taken.
void CZentrixSim::RunPrint(const SimPrintRequest& request, unsigned nGeneration, bool bHash,
                           ZxSimPrintRecord& record) {
    CJobRasterReader::Options options;
    // The reader gets the same stop test as the loop below, so a stop can also end a wait inside
    // the reader.
    options.fnShouldStop = [this, nGeneration] { return StopRequested(nGeneration); };
    options.nPollMs = 20;
    auto opened = CJobRasterReader::Open(request.strPath, options);
    if (!opened) {
        record.nResult = ZXSIM_PRINT_INVALID;
        std::fprintf(stderr, "zentrix-sim: print refused: %s\n", opened.Error().c_str());
        return;
    }
    CJobRasterReader& reader = **opened;
    const std::int64_t nRowSize = reader.Geometry().nRowSize;
    const std::int64_t nJobLines = reader.Header().nLines;

    // The area runs from nFirst up to but not including nLast. Start 100 and end 5000 on a job of
    // 3000 lines give 100 to 3000; an end line of 0 or less means the whole job.
    std::int64_t nFirst = 0, nLast = nJobLines;
    if (request.bApplySettings && request.nEndLine > 0) {
        nFirst = std::clamp<std::int64_t>(request.nStartLine, 0, nJobLines);
        nLast = std::clamp<std::int64_t>(request.nEndLine, 0, nJobLines);
    }
    // Stored before the check for an empty area, so a refused record shows the clamped lines too.
    record.nStartLine = int(nFirst);
    record.nEndLine = int(nLast);
    if (nFirst >= nLast) {
        record.nResult = ZXSIM_PRINT_INVALID;
        std::fprintf(stderr, "zentrix-sim: print refused: empty print area %d..%d of %s\n",
                     request.nStartLine, request.nEndLine, request.strPath.c_str());
        return;
    }

    auto finish = [&](CJobRasterReader::ReadState state) {
        switch (state) {
        case CJobRasterReader::ReadState::Stopped:
            record.nResult = StopResult(nGeneration);
            break;
        case CJobRasterReader::ReadState::Gone:
            record.nResult = ZXSIM_PRINT_GONE;
            break;
        case CJobRasterReader::ReadState::Truncated:
            record.nResult = ZXSIM_PRINT_TRUNCATED;
            break;
        // This includes the end of the data coming before the area was complete.
        default:
            record.nResult = ZXSIM_PRINT_IO_ERROR;
            break;
        }
    };

    if (nFirst > 0) {
        const auto skipped = reader.Skip(nFirst * nRowSize);
        // End is accepted here; if lines are still due, the read loop finds out and sets the
        // result.
        if (skipped.state != CJobRasterReader::ReadState::Data &&
            skipped.state != CJobRasterReader::ReadState::End) {
            finish(skipped.state);
            return;
        }
    }

    // A spool job is read no further than the end of its current chunk at a time, so the
    // line count is current while the machine waits for the next chunk.
    std::int64_t nChunkSize = 0;
    if (reader.IsSpoolJob()) {
        auto chunk = SpoolChunkSize(nRowSize, reader.Header().nYDpi);
        // 0 turns off the chunk limit below, as for a job that is not a spool job.
        nChunkSize = chunk ? *chunk : 0;
    }
    const std::int64_t nTotal = (nLast - nFirst) * nRowSize;
    std::vector<unsigned char> buffer(std::size_t(std::min<std::int64_t>(nTotal, kPrintBuffer)));
    CFnv1a64 hash;
    std::int64_t nTaken = 0;
    double dCredit = 0; // bytes the printer may take now
    auto tLast = Clock::now();

    // Pacing works by credit: elapsed time earns bytes, and reads spend them. Each turn tests for
    // stop and pause first, then either sleeps briefly or reads what the credit covers.
    while (nTaken < nTotal) {
        if (StopRequested(nGeneration)) {
            record.nResult = StopResult(nGeneration);
            break;
        }
        if (m_bPaused) {
            std::unique_lock lock(m_mutex);
            // A stop ends this wait as well, and the continue leads back to the stop test, which
            // sets the result.
            m_cv.wait(lock, [&] { return !m_bPaused || StopRequested(nGeneration); });
            tLast = Clock::now(); // a pause earns no credit
            continue;
        }
        const auto now = Clock::now();
        const double dBytesPerSecond = m_dLinesPerSecond.load() * double(nRowSize);
        // At 500 lines per second and 1000 bytes per line, 10 ms earn 5000 bytes. The cap below is
        // 50 ms of output, here 25000 bytes or 25 lines, but never less than one line, or a slow
        // pace could not save up for it.
        dCredit += SecondsOf(now - tLast) * dBytesPerSecond;
        tLast = now;
        // After a stall (waiting for a chunk) the printer goes on at its pace, it does not race.
        dCredit = std::min(dCredit, std::max({double(nRowSize), dBytesPerSecond * 0.05, 1.0}));
        const std::int64_t nAffordable =
            std::min<std::int64_t>({std::int64_t(dCredit), nTotal - nTaken, std::int64_t(buffer.size())});
        const std::int64_t nNextLine = std::min<std::int64_t>(nRowSize, nTotal - nTaken);
        // The second condition is for lines longer than the buffer: the affordable amount can
        // never reach a whole line there, so a full buffer is enough to go on. Without it the loop
        // would wait forever.
        if (nAffordable < nNextLine && nAffordable < std::int64_t(buffer.size())) {
            // Not yet a line's worth: wait for it, but wake for pause, cancel and reset.
            const double dWait = std::clamp((double(nNextLine) - dCredit) / dBytesPerSecond, 0.0002, 0.01);
            std::unique_lock lock(m_mutex);
            // The wait is at most 10 ms, so a new LinesPerSecond soon takes effect, and at least
            // 0.2 ms, so the loop does not spin. A missing 1000 bytes at 500000 bytes per second
            // take 2 ms.
            m_cv.wait_for(lock, DurationOf(dWait), [&] { return m_bPaused || StopRequested(nGeneration); });
            continue;
        }
        std::int64_t nWant = nAffordable;
        if (nChunkSize > 0) {
            // Chunks are counted from the start of the file, so the header is added to the raster
            // position. At file offset 10000 with chunks of 4096 bytes, 2288 bytes remain to the
            // boundary. The remainder is never 0, so the loop still advances.
            const std::int64_t nFileOffset = std::int64_t(kPrnHeaderSize) + reader.Position();
            nWant = std::min(nWant, nChunkSize - nFileOffset % nChunkSize);
        }
        const auto outcome = reader.Read(buffer.data(), std::size_t(nWant));
        if (bHash)
            hash.Add(buffer.data(), outcome.nBytes);
        // The bytes are counted before the state is examined, so data delivered along with a stop
        // or an error still enters the hash and the counters.
        nTaken += std::int64_t(outcome.nBytes);
        dCredit -= double(outcome.nBytes);
        m_nSendLine = int(nTaken / nRowSize);
        // End is a success only when this read completed the area.
        if (outcome.state != CJobRasterReader::ReadState::Data &&
            !(outcome.state == CJobRasterReader::ReadState::End && nTaken == nTotal)) {
            finish(outcome.state);
            break;
        }
    }
    if (nTaken == nTotal && record.nResult == ZXSIM_PRINT_NONE)
        record.nResult = ZXSIM_PRINT_COMPLETE;
    // Makes sure that no record leaves here without a result.
    if (record.nResult == ZXSIM_PRINT_NONE)
        record.nResult = ZXSIM_PRINT_IO_ERROR;
    // Bytes may include part of a line, while the line count is rounded down. The hash covers
    // exactly these bytes of the print area.
    record.nBytes = nTaken;
    record.nLines = nTaken / nRowSize;
    record.nHash = bHash ? hash.Value() : 0;
}

// The path must match the interrupted request character for character. Asking does not use up the
// offer, so repeated calls give the same answer until the stored state changes.
int CZentrixSim::FileIsContinue(const char* pszPath, int* pValues[16]) {
    std::lock_guard lock(m_mutex);
    if (!m_bConnected || !m_bOfferContinue || !m_bHaveInterrupted || !pszPath ||
        m_interrupted.strPath != pszPath)
        return 0;
    const SimPrintRequest& r = m_interrupted;
    // Order of AdjustFileIsContinue: start byte, end byte, start line, end line, flips, inks,
    // copies across, gap.
    const int values[16] = {r.nStartByte,
                            r.nEndByte,
                            r.nStartLine,
                            r.nEndLine,
                            r.bFlipVertical,
                            r.bFlipHorizontal,
                            r.nInk[0],
                            r.nInk[1],
                            r.nInk[2],
                            r.nInk[3],
                            r.nInk[4],
                            r.nInk[5],
                            r.nCopiesAcross,
                            r.nGap,
                            0,
                            0};
    // The last two entries are left untouched at the caller, and null pointers are skipped.
    for (int i = 0; i < 14; ++i)
        if (pValues[i])
            *pValues[i] = values[i];
    return 1;
}

// Returns at once and needs no thread: the pattern counts as running until m_tPatternEnd passes.
// Until then Print reports busy and another pattern is refused.
int CZentrixSim::PrintPattern(const char* pszName) {
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (!m_bConnected || m_bSwitchedOff || m_bPrinting || PatternActiveLocked(now))
        return 0;
    // The pattern prints in the background; the printing bit shows it meanwhile.
    m_tPatternEnd = now + DurationOf(m_config.dPatternSeconds);
    // Copies the text, so the caller's buffer need not outlive the call; pszName must not be null.
    m_strLastPattern = pszName;
    ++m_nPatterns;
    return 1;
}

void CZentrixSim::RefuseNextPause() {
    std::lock_guard lock(m_mutex);
    // Calls add up: two of them refuse two pauses.
    ++m_nRefusePauses;
}

void CZentrixSim::SetHeadsReady(bool bReady) {
    std::lock_guard lock(m_mutex);
    m_bHeadsReady = bReady;
}

void CZentrixSim::SetOfferContinue(bool bOffer) {
    std::lock_guard lock(m_mutex);
    m_bOfferContinue = bOffer;
}

int CZentrixSim::SetLinesPerSecond(double d) {
    // Written as a negation so that NaN is rejected along with zero and negative values.
    if (!(d > 0) || !std::isfinite(d))
        return 0;
    // The print loop loads this atomic on each pacing turn, so a running print changes speed
    // without a restart.
    m_dLinesPerSecond = ClampLinesPerSecond(d);
    return 1;
}

// Gives the last copy that was accepted and has ended, whatever its result. Before the first one,
// or for a null pointer, it returns 0.
int CZentrixSim::LastPrint(ZxSimPrintRecord* pRecord) {
    std::lock_guard lock(m_mutex);
    if (!pRecord || !m_bHaveLastPrint)
        return 0;
    *pRecord = m_lastPrint;
    return 1;
}
