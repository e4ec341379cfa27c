#pragma once
// CNetReceiver: listens on the job port and spools each job arriving over TCP into a folder of
// chunk files, one connection at a time on its one receive thread. Everything the print service
// does about a job (list it, print it, show a message) is left to the INetReceiverHost, and the
// machine is asked only through it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "DotCounts.h"
#include "ListenConfig.h"
#include "QueueJob.h"
#include "Result.h"
#include "TcpSocket.h"

// What the receiver needs from the print service, called on the receive thread. The calls marked
// "owner thread" must run synchronously on the queue's owner thread (the receiver waits); the
// others may answer directly and must then be safe from any thread. A job is named by the id
// OnNetJobReady gave it from then on; its path only names its files. Once a stop is requested the
// receiver calls only TakeGiveUpRequest, MarkArrived, IsJobPrinting, LongestImageMetres and
// SentLines.
class INetReceiverHost {
public:
    virtual ~INetReceiverHost() = default;

    // Settings, read once per connection.
    virtual std::string GetSpoolFolder() = 0;
    // Default passes by resolution step (vertical dpi / 180), 0 to 8.
    virtual std::array<int, 9> GetPassByStep() = 0;
    virtual bool GetDeleteAfterPrint() = 0;

    // Owner thread: the job's first chunk is complete (passes from the table), or a job that
    // fits in one chunk has arrived (passes 0: derive them from the header). The origin is the
    // sender's address and the time its connection was accepted. Returns the job's id, kNoJob
    // when it was not listed.
    virtual JobId OnNetJobReady(const std::string& strPath, int nPasses, const SJobOrigin& origin) = 0;
    // Owner thread: an announced job ends without arriving completely.
    virtual void OnNetJobAborted(JobId nJob) = 0;
    // A message for the operator (a refused job); returns at once, without waiting for anyone to
    // read it, so the next sender is served meanwhile.
    virtual void ShowMessage(const std::string& strText, const std::string& strCaption) = 0;

    // Under the registry's lock: when the queue asked to give the job up, its entry goes and the
    // answer is true.
    virtual bool TakeGiveUpRequest(JobId nJob) = 0;
    // Under the registry's lock: the job, if listed, is marked arrived whole, and the answer is
    // true; when the queue asked to give it up instead, its entry goes and the answer is false:
    // the queue let go of the job while its last bytes came in.
    virtual bool MarkArrived(JobId nJob) = 0;
    // Starts a preview build for the job (not waited for).
    virtual void RequestPreview(JobId nJob, const std::string& strPath) = 0;
    // The job arrived whole and listed: the drops of its planes, to keep for its estimate.
    virtual void OnNetJobCounted(JobId nJob, const std::string& strPath, const SDotCounts& counts) {
        (void)nJob;
        (void)strPath;
        (void)counts;
    }
    // True while this job is the one the print run works on (printing or paused); only then does
    // the machine's sent-line count count its lines, so only then is the receiver held back.
    virtual bool IsJobPrinting(JobId nJob) = 0;

    // The machine, as far as the receiver asks it: the longest job it prints, and the lines of
    // the copy now printing.
    virtual double LongestImageMetres() = 0;
    virtual int SentLines() = 0;
};

// Settings of section "Setup NetFile", as the receiver and the print run use them.
struct NetSettings {
    int nTcpPort = 9100;
    int nNetCopies = 1;
    bool bDeleteAfterPrint = false;
    bool bShowInkDialog = false;
    std::string strSpoolPath;            // ends with a separator
    std::array<int, 9> nPassByStep = {}; // by resolution step; 1, 5 and 7 stay 0
    SListenPolicy listen;                // BindAddress=, AllowFrom= and IdleSeconds=
    bool bListenFromCommandLine = false; // --listen set the port (and maybe the address)
};

// Reads the settings from settings::AppProfile(): TcpPort 0 or outside 1..65535 -> 9100 (logged),
// PrintCount 0 -> 1, an empty BufPath -> <strHome>/spool/, IdleSeconds below 0 -> 300 (logged); the
// spool folder is created (one level) when missing; DPI keys that read 0 get their defaults, written
// back at once. The command line's --listen replaces the port (and the bind address when it names
// one). The listen policy read (BindAddress, AllowFrom, IdleSeconds) becomes the process's default one
// (SetDefaultListenPolicy). Problems are logged.
NetSettings LoadNetSettings(const std::string& strHome);

// The pass table's value for a resolution step; steps outside 0..8 get 0.
int PassesForStep(const std::array<int, 9>& nPassByStep, int nStep);

// Dotted IPv4 address of this host (the last one its name resolves to), else "127.0.0.1".
std::string GetHostAddress();

// Creates the spool folder (one level) when it is missing, then checks that job folders can be
// made in it; the failure names the folder. A folder made is logged.
Status PrepareSpoolFolder(const std::string& strSpoolPath);

// Free space of the file system holding the spool folder.
Result<std::uint64_t> GetSpoolFreeBytes(const std::string& strSpoolPath);
Result<std::uint64_t> GetSpoolFreeMB(const std::string& strSpoolPath); // truncated

// Removes the job folders under the spool folder that still hold a ".dat" chunk or no file at
// all: jobs whose arrival was cut off by a crash, which can never print. Returns how many were
// removed.
int RemoveUnfinishedSpoolJobs(const std::string& strSpoolPath);

class CChunkWriter;

class CNetReceiver {
public:
    // Receiving states of one connection.
    enum class EJobState { Accepted, Receiving, Announced, Finished };
    // Rows above this are refused instead of allocated.
    static constexpr std::int64_t kMaxRowBytes = std::int64_t(64) << 20;

    explicit CNetReceiver(INetReceiverHost& host);
    ~CNetReceiver(); // Stop()
    CNetReceiver(const CNetReceiver&) = delete;
    CNetReceiver& operator=(const CNetReceiver&) = delete;

    // Where to listen and whom to take from now on; until it is called, the default policy of
    // the process (as LoadNetSettings read it) is used at each StartListening.
    void SetListenPolicy(const SListenPolicy& policy);

    // Listens on nPort (0 = a free port, for tests) at the policy's address (none: every address,
    // IPv6 and IPv4) with a backlog of 16 and starts the receive thread if it is not running. A new port
    // replaces the listening socket; the running thread takes it at its next accept. When the new port cannot
    // be bound, the old listener stays as it was and the failure is returned.
    Status StartListening(int nPort);
    // The port actually listened on, or -1.
    int ListeningPort() const;

    // Ends every wait of the receive thread at once, without waiting for it.
    void RequestStop();
    // RequestStop, then waits for the thread. While waiting it calls fnServeHostCalls now and
    // then: the window passes a function that serves pending synchronous calls, so a call the
    // receiver made just before the stop cannot dead-lock. After a stop requested the receiver
    // makes no more window-thread calls; an unfinished job's folder is deleted.
    void Stop(const std::function<void()>& fnServeHostCalls = {});

    // The queue calls this after it asked to give a job up: a receive that waits for data wakes
    // up and gives the job up without waiting for the sender's next bytes.
    void NotifyGiveUp();

private:
    struct SListener;
    class CStopHook : public cancel_interface {
    public:
        explicit CStopHook(const CNetReceiver& receiver) : m_receiver(receiver) {}
        bool IsCancelled() const override;
        int WakeFd() const override;

    private:
        const CNetReceiver& m_receiver;
    };

    void ReceiveThread();
    // False (logged, reset) for a peer the allow-list does not take.
    bool AdmitPeer(CTcpSocket& conn, const sockaddr_storage& peer, const CAllowList& allow,
                   std::string& strPeer);
    void WriteStatusFile(const std::string& strLine);
    struct SIncomingJob;
    // One job from accept to close; the steps below in their order.
    void ServeConnection(CTcpSocket& conn, const std::string& strPeer);
    // Makes the job's folder; false (logged) when none can be made.
    bool MakeJobFolder(SIncomingJob& job);
    // Reads and checks the header; a refusal sets job.strWhy.
    void CheckHeader(CTcpSocket& conn, SIncomingJob& job);
    // Takes the rows into the chunks: announces the job once its first chunk is complete and
    // holds back while the printer is far behind. A failure sets job.strWhy.
    void ReceiveRows(CTcpSocket& conn, SIncomingJob& job, CChunkWriter& writer);
    // Completes an arrived job (listed, marked arrived, previewed) or says why it did not arrive.
    void FinishReceive(SIncomingJob& job, CChunkWriter& writer);
    // Closes the connection: orderly for an arrived job, else a reset, log line and folder removal.
    void EndConnection(CTcpSocket& conn, const SIncomingJob& job, bool bHeaderAccepted);
    // True (job back to accepted) when the queue gave the announced job up.
    bool CheckReceiveCancelled(SIncomingJob& job);
    // Sleeps up to nMs; returns early on stop or give-up.
    void SleepInterruptible(int nMs);
    bool Stopping() const { return m_bStopReceiver.load(); }

    INetReceiverHost& m_host;
    CWakeSignal m_wake;
    CStopHook m_connectionHook{*this};
    std::atomic<bool> m_bStopReceiver{false};
    std::atomic<bool> m_bGiveUpHint{false};
    std::atomic<unsigned> m_nListenerGen{0};

    mutable std::mutex m_mutex; // guards m_pListener
    std::shared_ptr<SListener> m_pListener;
    std::mutex m_mutexStart;               // one StartListening or Stop at a time
    std::optional<SListenPolicy> m_policy; // guarded by m_mutexStart
    bool m_bWroteStatus = false;           // guarded by m_mutexStart

    std::thread m_thread;
    std::mutex m_mutexExit;
    std::condition_variable m_cvExit;
    bool m_bThreadEnded = true;

    std::time_t m_tLastAccepted = 0;
    int m_nLastSuffix = 0;
};
