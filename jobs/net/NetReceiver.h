#pragma once
// CNetReceiver: listens on the job port and takes one connection at a time on its one receive
// thread: whom it takes, how long a sender may stay silent and how the connection ends are the
// receiver's; the job itself (its folder, header checks, chunks, announcement, give-up) is the
// job intake's (CJobIntake), fed from the socket. Everything the print service does about a job
// is left to the INetReceiverHost, and the machine is asked only through it.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "JobIntake.h"
#include "ListenConfig.h"
#include "NetReceiverHost.h"
#include "Result.h"
#include "SpoolFolder.h"
#include "TcpSocket.h"

// Settings of section "Setup NetFile", as the receiver and the print run use them.
struct NetSettings {
    int nTcpPort = 9100;
    int nNetCopies = 1;
    bool bDeleteAfterPrint = false;
    bool bShowInkDialog = false;
    std::string strSpoolPath;            // ends with a separator
    std::array<int, 9> nPassByStep = {}; // by resolution step; 1, 5 and 7 stay 0
    SListenPolicy listen;                // BindAddress=, AllowFrom=, IdleSeconds=, HeaderSeconds=
    bool bListenFromCommandLine = false; // --listen set the port (and maybe the address)
};

// Reads the settings from settings::AppProfile(): TcpPort 0 or outside 1..65535 -> 9100 (logged),
// PrintCount 0 -> 1, an empty BufPath -> <strHome>/spool/, IdleSeconds below 0 -> 300 and
// HeaderSeconds below 0 -> 10 (logged); the spool folder is created with its missing parents; DPI
// keys that read 0 get their defaults, written back at once. The command line's --listen replaces the
// port (and the bind address when it names one). The listen policy read (BindAddress, AllowFrom,
// IdleSeconds, HeaderSeconds) becomes the process's default one (SetDefaultListenPolicy). Problems are
// logged.
NetSettings LoadNetSettings(const std::string& strHome);

// Dotted IPv4 address of this host (the last one its name resolves to), else "127.0.0.1".
std::string GetHostAddress();

class CNetReceiver {
public:
    // Rows above this are refused instead of allocated.
    static constexpr std::int64_t kMaxRowBytes = CJobIntake::kMaxRowBytes;

    // Takes its jobs through the intake given, the one every byte source of the console shares;
    // given a host only, it has an intake of its own.
    explicit CNetReceiver(CJobIntake& intake);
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
    class CSocketSource;
    // One job from accept to close, through the intake; the socket's deadline, when set, is the
    // header's (nHeaderSeconds after the accept).
    void ServeConnection(CTcpSocket& conn, const std::string& strPeer, int nHeaderSeconds);
    // Sleeps up to nMs; returns early on stop or give-up.
    void SleepInterruptible(int nMs);
    bool Stopping() const { return m_bStopReceiver.load(); }

    std::unique_ptr<CJobIntake> m_pOwnIntake;
    CJobIntake& m_intake;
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
};
