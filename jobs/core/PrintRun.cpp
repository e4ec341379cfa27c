/*
 * Runs a job's copies on a thread of its own and keeps the queue's view of the current run apart
 * from threads still on their way out. The owner thread starts, abandons and joins; the print
 * thread sends the copies, holding m_csPrint from begin to end. Both sides share the run's
 * context, whose atomics carry a stop one way and progress the other. A thread is joined without
 * waiting for a print once it has set bThreadDone as its last act.
 */
#include "PrintRun.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

#include "Clock.h"
#include "Log.h"

void CPrintRun::SetState(ERunState eState) {
    VERIFY_OWNER(m_owner);
    m_eState = eState;
    // Printing and Paused keep the context. Letting go of it here does not destroy it under an
    // abandoned run, whose thread holds its own reference.
    if (eState == ERunState::Idle || eState == ERunState::AskingInks) {
        m_pCurrent.reset();
        m_nCurrentJob.store(kNoJob, std::memory_order_release);
    }
}

bool CPrintRun::Start(std::shared_ptr<SRunContext> pContext, FnEnded fnEnded) {
    VERIFY_OWNER(m_owner);
    JoinFinished();
    // Numbered before the thread exists, so the thread never reads a half-written id. A failed
    // start uses up its number.
    pContext->nRunId = ++m_nLastRunId;
    SThread entry;
    entry.pContext = pContext;
    try {
        entry.thread = std::thread([this, pContext, fnEnded] { ThreadMain(pContext, fnEnded); });
    } catch (const std::system_error& e) {
        LogError("print", "cannot start " + pContext->params.strPath + ": no print thread: " + e.what());
        return false;
    }
    m_threads.push_back(std::move(entry));
    m_pCurrent = std::move(pContext);
    m_eState = ERunState::Printing;
    m_nCurrentJob.store(m_pCurrent->nJob, std::memory_order_release);
    return true;
}

void CPrintRun::Abandon(bool bCancelMachine) {
    VERIFY_OWNER(m_owner);
    if (m_pCurrent) {
        // Set before the cancel: when PrintCopy then returns false, ThreadMain finds the flag and
        // records Stopped, not MachineBrokeOff.
        m_pCurrent->bStop = true;
        if (bCancelMachine)
            m_machine.Cancel();
    }
    SetState(ERunState::Idle);
}

void CPrintRun::ThreadMain(const std::shared_ptr<SRunContext>& pContext, const FnEnded& fnEnded) {
    SRunContext& ctx = *pContext;
    {
        // A run started while the one before it still ends waits for it, its end handled
        // included: the machine prints one job at a time, and a stop given meanwhile is seen
        // before the next copy begins.
        std::lock_guard run(m_csPrint);
        ctx.strStartTime = LocalTimeText("%Y%m%d, %H:%M:%S");
        ctx.strLogStart = LocalTimeText("%Y-%m-%d %H:%M:%S");
        ctx.uvLamps = m_machine.UVLampsOn();
        ctx.nStartTickMs = TickMs();
        m_machine.SetUVLamp(ctx.nUVLamp);
        ctx.eResult = ERunResult::Printed;
        if (m_fnRecord)
            m_fnRecord(ctx); // begun, nothing printed yet
        for (int nCopy = 0; nCopy < ctx.nCopies; ++nCopy) {
            ctx.nCopyIndex = nCopy;
            // A run stopped while it waited for the one before prints nothing: the cancel it
            // got went to that run's copy.
            if (ctx.bStop) {
                ctx.eResult = ERunResult::Stopped;
                break;
            }
            const int nLinesBefore = m_machine.SentLines();
            if (!m_machine.PrintCopy(ctx.params)) {
                // A copy the machine refused leaves its count where the print before left it.
                const int nLines = m_machine.SentLines();
                // With 800 lines before, 300 after and an area of 1000, 300 are kept; an unchanged
                // 800 gives 0, and 1200 is cut to 1000.
                ctx.nCutCopyLines = nLines == nLinesBefore ? 0 : std::clamp(nLines, 0, ctx.nAreaLines);
                ctx.eResult = ctx.bStop ? ERunResult::Stopped : ERunResult::MachineBrokeOff;
                break;
            }
            ++ctx.nCopiesDone;
            if (m_fnRecord)
                m_fnRecord(ctx);
            // A stop during the last copy, if that copy still completes, leaves the result at
            // Printed.
            if (ctx.bStop && nCopy + 1 < ctx.nCopies) {
                ctx.eResult = ERunResult::Stopped;
                break;
            }
        }
        // Overrides Stopped and MachineBrokeOff too.
        if (ctx.bArrivalBrokeOff)
            ctx.eResult = ERunResult::ArrivalBrokenOff;
        ctx.strFinishTime = LocalTimeText("%Y%m%d,%H:%M:%S");
        ctx.strLogFinish = LocalTimeText("%Y-%m-%d %H:%M:%S");
        fnEnded(pContext);
    }
    // Set after the lock is released, so a join that follows has only the thread's return to wait
    // for.
    ctx.bThreadDone = true;
}

bool CPrintRun::ThreadsRunning() const {
    for (const SThread& t : m_threads)
        if (!t.pContext->bThreadDone)
            return true;
    return false;
}

void CPrintRun::JoinFinished() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->pContext->bThreadDone) {
            it->thread.join();
            if (!it->pContext->bEndHandled)
                m_finished.push_back(it->pContext);
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

// Waits for runs still printing and stops none. A thread waiting in the owner's Call must be let
// go first, or this never returns.
void CPrintRun::JoinAll() {
    for (SThread& t : m_threads) {
        t.thread.join();
        if (!t.pContext->bEndHandled)
            m_finished.push_back(t.pContext);
    }
    m_threads.clear();
}

std::vector<std::shared_ptr<SRunContext>> CPrintRun::Unhandled() const {
    std::vector<std::shared_ptr<SRunContext>> out;
    // Asked again, as an end can be handled after its context was put here.
    for (const auto& p : m_finished)
        if (!p->bEndHandled)
            out.push_back(p);
    return out;
}
