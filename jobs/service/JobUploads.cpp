/*
 * Lets the job intake read an uploaded job, on a thread of its own, while the sender's side pushes
 * the bytes in. Begin reserves the intake's turn, makes the upload and starts the thread, where
 * Run hands a CSource to Take. Push fills a ring buffer and the source empties it, both under the
 * upload's mutex: an empty buffer puts the reader to sleep, a full one makes the pusher wait for
 * the room callback. End reports the outcome through the ended callback. Begin refuses until
 * StartTaking has run; StopTaking comes before WaitStopped so that a running upload is cut short.
 */
#include "JobUploads.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

#include "Log.h"
#include "PrintService.h"

// The upload as the intake reads it, on the upload's thread.
class CJobUpload::CSource : public IJobByteSource {
public:
    CSource(CJobUpload& upload, std::atomic<bool>& bStop, std::atomic<bool>& bHint)
        : m_upload(upload), m_bStop(bStop), m_bHint(bHint) {}

    Status ReceiveAll(void* pBuffer, std::size_t n) override {
        auto* p = static_cast<char*>(pBuffer);
        for (std::size_t nGot = 0; nGot < n;) {
            Result<std::size_t> got = ReceiveSome(p + nGot, n - nGot);
            if (!got)
                return Status::Fail(got.Error());
            if (*got == 0)
                return Status::Fail("the upload ended after " + std::to_string(m_upload.m_nTaken) + " bytes");
            nGot += *got;
        }
        return Status::Ok();
    }

    Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n) override {
        CJobUpload& u = m_upload;
        std::unique_lock lock(u.m_mutex);
        m_bCancelled = false;
        u.m_cv.wait(lock, [&] {
            return u.m_nHeld > 0 || u.m_bEndOfBytes || u.m_bAbandoned || Stopping() || GiveUpHinted();
        });
        // Looked at before the held bytes, so a stop or a hint wins even when there is something
        // to read.
        if (Stopping() || GiveUpHinted()) {
            m_bCancelled = true;
            return Result<std::size_t>::Fail("cancelled");
        }
        // An end or a break-off is reported only once the buffer is empty, so the bytes pushed
        // before it are still read.
        if (u.m_nHeld == 0) {
            if (u.m_bAbandoned)
                return Result<std::size_t>::Fail("the upload broke off after " + std::to_string(u.m_nTaken) +
                                                 " bytes");
            m_bShort = true;
            return std::size_t(0);
        }
        auto* p = static_cast<char*>(pBuffer);
        const std::size_t nTake = std::min(n, u.m_nHeld);
        // The held bytes may run over the buffer's end, so they are copied in two parts. With a
        // buffer of 10, start 8, 5 held and n = 4, two bytes come from position 8 and two from 0;
        // the start becomes 2 and 1 byte stays held.
        const std::size_t nFirst = std::min(nTake, u.m_buffer.size() - u.m_nStart);
        std::memcpy(p, u.m_buffer.data() + u.m_nStart, nFirst);
        std::memcpy(p + nFirst, u.m_buffer.data(), nTake - nFirst);
        u.m_nStart = (u.m_nStart + nTake) % u.m_buffer.size();
        u.m_nHeld -= nTake;
        u.m_nTaken += nTake;
        // Told once half the buffer is free, not for every read.
        const bool bRoom = u.m_bPusherWaits && u.m_nHeld <= u.m_buffer.size() / 2;
        if (bRoom)
            u.m_bPusherWaits = false;
        // Let go before the callback, which may answer with a Push that takes the same mutex.
        lock.unlock();
        if (bRoom)
            u.CallRoom();
        return nTake;
    }

    bool WasCancelled() const override { return m_bCancelled; }
    bool Stopping() const override { return m_bStop.load(); }
    bool GiveUpHinted() const override { return m_bHint.load(); }
    void ClearGiveUpHint() override { m_bHint = false; }
    void Sleep(int nMs) override {
        std::unique_lock lock(m_upload.m_mutex);
        // Arriving bytes notify this too, but the condition sends it back to sleep; only a stop or
        // a hint shortens the time.
        m_upload.m_cv.wait_for(lock, std::chrono::milliseconds(nMs),
                               [&] { return Stopping() || GiveUpHinted(); });
    }

    // Every row is in: a body longer than its job is a mistake, and the job is not kept.
    Status CheckSenderStayed() override {
        std::lock_guard lock(m_upload.m_mutex);
        // Measured against the announced size, not against what was pushed, so surplus bytes still
        // on their way count too: 1000 announced and 900 taken fails with 100 more.
        if (m_upload.m_nTaken < m_upload.m_nBytes) {
            m_bLong = true;
            return Status::Fail("the upload holds " + std::to_string(m_upload.m_nBytes - m_upload.m_nTaken) +
                                " bytes more than the job its header describes");
        }
        return Status::Ok();
    }

    void End(const SIntakeOutcome& outcome) override {
        SUploadEnd end{outcome, SUploadEnd::EBody::Whole};
        {
            std::lock_guard lock(m_upload.m_mutex);
            // From here on Push accepts and drops what it is given, so the sender is not left
            // waiting for room.
            m_upload.m_bEnded = true;
            // Several reasons can hold at once and the first that fits is told: a stop during a
            // broken upload is Stopped. A failure with none of them stays Whole, as the body was
            // not the cause.
            if (outcome.eEnd != SIntakeOutcome::EEnd::Arrived) {
                if (Stopping())
                    end.eBody = SUploadEnd::EBody::Stopped;
                else if (m_bLong)
                    end.eBody = SUploadEnd::EBody::Long;
                else if (m_upload.m_bAbandoned)
                    end.eBody = SUploadEnd::EBody::Broken;
                else if (m_bShort)
                    end.eBody = SUploadEnd::EBody::Short;
            }
        }
        m_upload.CallEnded(end);
    }

private:
    CJobUpload& m_upload;
    std::atomic<bool>& m_bStop;
    std::atomic<bool>& m_bHint;
    bool m_bCancelled = false;
    bool m_bShort = false; // the bytes ended before the job
    bool m_bLong = false;  // bytes were left once the job was whole
};

// Takes what fits and returns how much; when that is less than n, the caller keeps the rest and
// pushes it again after the room callback.
std::size_t CJobUpload::Push(const char* p, std::size_t n) {
    std::lock_guard lock(m_mutex);
    if (m_bEnded || m_bAbandoned)
        return n; // nobody reads them any more
    const std::size_t nTake = std::min(n, m_buffer.size() - m_nHeld);
    const std::size_t nEnd = (m_nStart + m_nHeld) % m_buffer.size();
    const std::size_t nFirst = std::min(nTake, m_buffer.size() - nEnd);
    std::memcpy(m_buffer.data() + nEnd, p, nFirst);
    std::memcpy(m_buffer.data(), p + nFirst, nTake - nFirst);
    m_nHeld += nTake;
    m_nPushed += nTake;
    if (nTake < n)
        m_bPusherWaits = true;
    if (nTake > 0)
        m_cv.notify_all();
    return nTake;
}

void CJobUpload::EndOfBytes() {
    std::lock_guard lock(m_mutex);
    m_bEndOfBytes = true;
    m_cv.notify_all();
}

void CJobUpload::Abandon() {
    std::lock_guard lock(m_mutex);
    m_bAbandoned = true;
    m_cv.notify_all();
}

void CJobUpload::Detach() {
    // Callbacks run under this mutex, so one under way on another thread ends first, and neither
    // is called once this has returned.
    std::lock_guard lock(m_mutexCalls);
    m_fnRoom = nullptr;
    m_fnEnded = nullptr;
}

void CJobUpload::CallRoom() {
    std::lock_guard lock(m_mutexCalls);
    if (m_fnRoom)
        m_fnRoom();
}

void CJobUpload::CallEnded(const SUploadEnd& end) {
    std::lock_guard lock(m_mutexCalls);
    if (m_fnEnded)
        m_fnEnded(end);
}

CJobUploads::CJobUploads(CPrintService& service) : m_service(service) {}

CJobUploads::~CJobUploads() {
    StopTaking();
    WaitStopped();
}

void CJobUploads::StartTaking() {
    m_pIntake = &m_service.Intake();
}

void CJobUploads::StopTaking() {
    m_bStop = true;
    WakeUpload();
}

void CJobUploads::WaitStopped() {
    if (m_thread.joinable())
        m_thread.join();
}

void CJobUploads::NotifyGiveUp() {
    m_bGiveUpHint = true;
    WakeUpload();
}

void CJobUploads::WakeUpload() {
    std::shared_ptr<CJobUpload> pUpload;
    {
        std::lock_guard lock(m_mutex);
        pUpload = m_pCurrent.lock();
    }
    if (!pUpload)
        return;
    // Under its lock, so that a wait that has just looked at the flags cannot miss this.
    std::lock_guard lock(pUpload->m_mutex);
    pUpload->m_cv.notify_all();
}

CJobUploads::SBegun CJobUploads::Begin(const SJobOrigin& origin, std::uint64_t nBytes,
                                       std::function<void()> fnRoom,
                                       std::function<void(const SUploadEnd&)> fnEnded) {
    if (!m_pIntake || m_bStop)
        return {nullptr, false, "the console takes no jobs now"};
    // Reserved here and not on the thread, so that a busy intake is told to the caller at once.
    std::optional<CJobIntake::CReservedTurn> turn = m_pIntake->TryReserveTurn();
    if (!turn)
        return {nullptr, true, "another job is arriving; one job arrives at a time"};
    // The slot was free, so the last upload's thread is past its job and ends at once.
    WaitStopped();
    std::shared_ptr<CJobUpload> pUpload(new CJobUpload(nBytes, std::move(fnRoom), std::move(fnEnded)));
    {
        std::lock_guard lock(m_mutex);
        m_pCurrent = pUpload;
    }
    m_bGiveUpHint = false; // a hint for an earlier job means nothing to this one
    // Assigning to a std::thread that is still joinable would end the process, hence the
    // WaitStopped above. The thread holds its own share of the upload, which so outlives a caller
    // that drops it early.
    m_thread = std::thread(&CJobUploads::Run, this, pUpload, origin, std::move(*turn));
    return {pUpload, false, {}};
}

void CJobUploads::Run(std::shared_ptr<CJobUpload> pUpload, SJobOrigin origin,
                      CJobIntake::CReservedTurn turn) {
    pthread_setname_np(pthread_self(), "vantrel-upload");
    CJobUpload::CSource source(*pUpload, m_bStop, m_bGiveUpHint);
    const SIntakeOutcome outcome = m_pIntake->Take(source, origin, std::move(turn));
    if (outcome.eEnd == SIntakeOutcome::EEnd::Arrived)
        LogInfo("upload", "job " + std::to_string(outcome.nJob) + " uploaded from " + origin.strSender +
                              (origin.strName.empty() ? std::string() : " as " + origin.strName));
}
