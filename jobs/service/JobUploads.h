#pragma once
// CJobUploads: jobs whose bytes another thread hands in piece by piece as they come (an upload
// over HTTP), taken through the print service's one intake as a network job is: the same folder,
// checks, chunks, counts and announcement. An upload takes the intake's one job slot when it
// begins, or is told at once that another job arrives; it never waits for its turn. Its bytes go
// through a bounded buffer to a thread of its own that feeds the intake, so the one who hands
// them in holds no more than the buffer and is told when there is room again: the rest stays
// with the sender. The service owns it (a job source) and stops it before the receiver.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "JobIntake.h"
#include "ServiceJobSource.h"

class CPrintService;

// How an upload ended, as the intake's thread tells it.
struct SUploadEnd {
    enum class EBody {
        Whole,   // every byte announced came, and the job took them all
        Short,   // the bytes ended before the job did
        Long,    // bytes were left over once the job had all its rows
        Stopped, // the console stopped while it arrived
        Broken,  // the one handing the bytes in gave up (the connection went)
    };
    SIntakeOutcome outcome;
    EBody eBody = EBody::Whole;
};

// One upload's bytes between the thread that hands them in and the intake's thread.
class CJobUpload {
public:
    static constexpr std::size_t kBufferBytes = std::size_t(2) << 20;

    // Takes as many of the n bytes as there is room for and returns how many: fewer than n once
    // the buffer is full, and fnRoom is called when it has room again. Bytes handed in after the
    // upload ended are taken and dropped.
    std::size_t Push(const char* p, std::size_t n);
    // Every byte announced has been handed in.
    void EndOfBytes();
    // The bytes will not come: the job is dropped (unless it arrived already).
    void Abandon();
    // From now on no call comes from the intake's thread; waits for one under way to return.
    void Detach();

private:
    friend class CJobUploads;
    class CSource;
    CJobUpload(std::uint64_t nBytes, std::function<void()> fnRoom,
               std::function<void(const SUploadEnd&)> fnEnded)
        : m_nBytes(nBytes), m_fnRoom(std::move(fnRoom)), m_fnEnded(std::move(fnEnded)) {}
    void CallRoom();
    void CallEnded(const SUploadEnd& end);

    const std::uint64_t m_nBytes; // announced
    std::mutex m_mutex;           // guards the buffer and the flags below
    std::condition_variable m_cv; // bytes came, the end, an abandon, a stop or a give-up hint
    std::vector<char> m_buffer = std::vector<char>(kBufferBytes);
    std::size_t m_nStart = 0, m_nHeld = 0; // a ring
    std::uint64_t m_nPushed = 0, m_nTaken = 0;
    bool m_bEndOfBytes = false, m_bAbandoned = false, m_bEnded = false;
    bool m_bPusherWaits = false; // a push was cut short: fnRoom is owed
    std::mutex m_mutexCalls;     // held while calling out, so that Detach can wait for a call
    std::function<void()> m_fnRoom;
    std::function<void(const SUploadEnd&)> m_fnEnded;
};

class CJobUploads : public IServiceJobSource {
public:
    explicit CJobUploads(CPrintService& service);
    ~CJobUploads() override; // StopTaking, WaitStopped
    CJobUploads(const CJobUploads&) = delete;
    CJobUploads& operator=(const CJobUploads&) = delete;

    struct SBegun {
        std::shared_ptr<CJobUpload> pUpload; // null when it did not begin
        bool bBusy = false;                  // another job arrives: later, perhaps
        std::string strWhy;
    };
    // The service's thread. An upload of nBytes begins in the intake's job slot, or does not:
    // the slot is taken, or the service takes no jobs now. fnRoom and fnEnded are called on the
    // intake's thread (fnEnded once, as soon as the job's end is known) until Detach.
    SBegun Begin(const SJobOrigin& origin, std::uint64_t nBytes, std::function<void()> fnRoom,
                 std::function<void(const SUploadEnd&)> fnEnded);

    void StartTaking() override;
    void StopTaking() override;
    void WaitStopped() override;
    void NotifyGiveUp() override;

private:
    void Run(std::shared_ptr<CJobUpload> pUpload, SJobOrigin origin, CJobIntake::CReservedTurn turn);
    void WakeUpload();

    CPrintService& m_service;
    CJobIntake* m_pIntake = nullptr; // from StartTaking
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bGiveUpHint{false};
    std::mutex m_mutex; // guards the two below
    std::weak_ptr<CJobUpload> m_pCurrent;
    std::thread m_thread;
};
