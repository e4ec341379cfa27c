#pragma once
// CJobIntake: the one way bytes become a queued job, whatever brings them (a TCP connection, an
// upload, a file dropped in a folder). For each job it makes the spool folder, reads and checks
// the header (mark, geometry, the machine's length, free space), takes the rows into chunk files
// while counting the drops of each plane, announces the job to the queue once its first chunk is
// complete, holds back while the printer is far behind on it, makes the job durable, marks it
// arrived and asks for its counts and preview; a job that does not arrive is given up with the
// queue, logged, told to the operator and its folder removed.
//
// Left to the caller: where the bytes come from and whom it takes them from, how long a sender may
// stay silent, and how its transport ends (IJobByteSource::End). Take runs on the caller's thread
// and calls the host there. One job arrives at a time, whichever source brings it: a source whose
// job comes while another one's arrives waits for its turn, as a second sender waits at the port.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "ChunkWriter.h"
#include "NetReceiverHost.h"
#include "QueueJob.h"
#include "Result.h"

// Why a job was refused before any of its rows was taken. NotAllowed is the receiver's: a sender
// outside its allow-list, turned away before a byte was read.
enum class ERefusal { None, NoFolder, NoHeader, BadHeader, TooLong, DiskFull, RowTooLarge, NotAllowed };
inline constexpr std::size_t kRefusalCount = std::size_t(ERefusal::NotAllowed) + 1;
// "no-folder", "no-header", "bad-header", "too-long", "disk-full", "row-too-large", "not-allowed".
const char* RefusalName(ERefusal eRefusal);

// How a job ended, as Take returns it and hands it to the source's End.
struct SIntakeOutcome {
    enum class EEnd {
        Arrived, // stored whole and listed
        Refused, // no folder for it, or its header failed the checks: no row was taken
        Dropped, // ended after its header was accepted, without arriving
    };
    EEnd eEnd = EEnd::Refused;
    std::string strPath;    // the job's path in the queue, <folder><stamp>.prn; empty without a folder
    JobId nJob = kNoJob;    // from the announcement on
    std::string strWhy;     // why it did not arrive (logged)
    std::string strMessage; // for the operator, empty when there is none
    ERefusal eRefusal = ERefusal::None; // why it was Refused
    bool bGivenUp = false;              // dropped because the queue let go of it (the operator deleted it)
};

// Where one job's bytes come from, and how the owner of the source stops or hurries the intake.
class IJobByteSource {
public:
    virtual ~IJobByteSource() = default;

    // Until n bytes have arrived; an early end, an error or a cancelled wait fails.
    virtual Status ReceiveAll(void* pBuffer, std::size_t n) = 0;
    // What has arrived, at most n bytes (n > 0), once something has; 0: no more bytes will come.
    virtual Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n) = 0;
    // The last receive failed because a stop or a give-up hint cancelled its wait.
    virtual bool WasCancelled() const = 0;

    // The owner is stopping: the job is given up, and the host hears only the calls it allows
    // once stopping.
    virtual bool Stopping() const = 0;
    // The queue said it asked to give a job up: the intake then asks the host whether it is this
    // one. A hint stays until cleared; while it does, receives are cancelled.
    virtual bool GiveUpHinted() const = 0;
    virtual void ClearGiveUpHint() = 0;
    // Waits up to nMs; returns early on a stop or a give-up hint.
    virtual void Sleep(int nMs) = 0;

    // Called once the job's turn has come and its folder is made, before its first byte is read:
    // strPath is the path the job will have in the queue. A failure refuses the job.
    virtual Status Begin(const std::string& strPath) {
        (void)strPath;
        return Status::Ok();
    }

    // Asked once every row is in, before the job is listed as arrived: fails when the sender has
    // given the job up meanwhile (a TCP sender's reset), though all its bytes came first. Such a
    // sender sends the job again, so this copy must not print.
    virtual Status CheckSenderStayed() { return Status::Ok(); }

    // Called once, as soon as the end is known and before a job that did not arrive is cleared
    // away: an arrived job is confirmed to the sender, any other refused.
    virtual void End(const SIntakeOutcome& outcome) = 0;
};

class CJobIntake {
public:
    // Rows above this are refused instead of allocated.
    static constexpr std::int64_t kMaxRowBytes = std::int64_t(64) << 20;
    // Kept free on the spool's disk beyond the job itself; a job that would eat into it is refused.
    static constexpr std::int64_t kSpaceMargin = 1000000000;

    explicit CJobIntake(INetReceiverHost& host) : m_host(host) {}
    CJobIntake(const CJobIntake&) = delete;
    CJobIntake& operator=(const CJobIntake&) = delete;

    // One job from its first byte to its end; origin names the sender and when it was taken.
    // Waits while another source's job arrives; a stop of the source ends the wait, and the job
    // is refused without a folder.
    SIntakeOutcome Take(IJobByteSource& source, const SJobOrigin& origin);
    // Told of every job's end on the thread that took it, after its source heard it and its
    // folder went; it must only record or post what it hears. Set before the first job.
    using FnEnded = std::function<void(const SIntakeOutcome& outcome, const SJobOrigin& origin)>;
    void SetOnEnded(FnEnded fn) { m_fnEnded = std::move(fn); }

    // The one job slot taken ahead, by a source that answers "busy" rather than wait for it (an
    // upload): Take then runs in it. Dropped unused, it frees the slot again.
    class CReservedTurn {
    public:
        CReservedTurn(CReservedTurn&& other) noexcept : m_pIntake(std::exchange(other.m_pIntake, nullptr)) {}
        CReservedTurn& operator=(CReservedTurn&&) = delete;
        ~CReservedTurn();

    private:
        friend class CJobIntake;
        explicit CReservedTurn(CJobIntake* pIntake) : m_pIntake(pIntake) {}
        CJobIntake* m_pIntake;
    };
    // Any thread; none while another source's job arrives.
    std::optional<CReservedTurn> TryReserveTurn();
    SIntakeOutcome Take(IJobByteSource& source, const SJobOrigin& origin, CReservedTurn turn);

    // Counts for the metrics, kept since the start, read from any thread: the bytes every source
    // brought (headers and rows) and the jobs refused by why. A source that turns a sender away
    // before the intake sees it counts that here too.
    std::uint64_t BytesTaken() const { return m_nBytesTaken.load(std::memory_order_relaxed); }
    std::uint64_t RefusedCount(ERefusal eRefusal) const {
        return m_nRefused[std::size_t(eRefusal)].load(std::memory_order_relaxed);
    }
    void CountRefusal(ERefusal eRefusal) {
        m_nRefused[std::size_t(eRefusal)].fetch_add(1, std::memory_order_relaxed);
    }

    // Asked before each sync that makes an arriving job durable (see ChunkSyncHook); set before
    // the first Take.
    void SetSyncHook(ChunkSyncHook fnHook) { m_fnSyncHook = std::move(fnHook); }

private:
    class CJobRun;
    class CTurn;
    void ReleaseTurn();
    // Makes a new job folder in strSpool and answers its name (the stamp), or why none was made.
    Result<std::string> MakeJobFolder(const std::string& strSpool);

    INetReceiverHost& m_host;
    FnEnded m_fnEnded;
    ChunkSyncHook m_fnSyncHook;
    std::mutex m_mutexStamp; // guards the two below
    std::time_t m_tLastAccepted = 0;
    int m_nLastSuffix = 0;
    std::atomic<std::uint64_t> m_nBytesTaken{0};
    std::array<std::atomic<std::uint64_t>, kRefusalCount> m_nRefused{};
    std::mutex m_mutexTurn; // guards the flag below
    std::condition_variable m_cvTurn;
    bool m_bJobArriving = false;
};
