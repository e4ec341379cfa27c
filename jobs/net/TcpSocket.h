#pragma once
// CTcpSocket: one POSIX stream socket whose every wait is a poll on the socket and on a wake-up
// descriptor, so that whoever owns the wake-up can end all waits at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/socket.h>

#include "Result.h"

// Asked before every wait. WakeFd() is polled beside the socket; when it turns readable the
// wait drains it and asks IsCancelled() again.
class cancel_interface {
public:
    virtual ~cancel_interface() = default;
    virtual bool IsCancelled() const = 0;
    virtual int WakeFd() const { return -1; }
};

// The hook used when none is given: never cancelled, nothing to wake.
class cancel_no final : public cancel_interface {
public:
    bool IsCancelled() const override { return false; }
    static cancel_no& Shared();
};

// An eventfd that stays readable once raised, until drained.
class CWakeSignal {
public:
    CWakeSignal();
    ~CWakeSignal();
    CWakeSignal(const CWakeSignal&) = delete;
    CWakeSignal& operator=(const CWakeSignal&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Raise();
    void Drain();
    // Sleeps nMs, waking (and draining) at each raise to ask fnWake whether to end early.
    void SleepUnless(int nMs, const std::function<bool()>& fnWake);

private:
    int m_fd = -1;
};

enum class EWaitResult { Ready, Cancelled, Failed, TimedOut };

// Waits until fd is readable (or has an error or hang-up) or the hook cancels; with nTimeoutMs
// above 0, also until that much time has passed.
EWaitResult WaitReadable(int fd, const cancel_interface& cancel, int nTimeoutMs = 0);

class CTcpSocket {
public:
    CTcpSocket() = default;
    explicit CTcpSocket(cancel_interface* pCancel) : m_pCancel(pCancel) {}
    ~CTcpSocket();
    CTcpSocket(const CTcpSocket&) = delete;
    CTcpSocket& operator=(const CTcpSocket&) = delete;

    void SetCancel(cancel_interface* pCancel) { m_pCancel = pCancel; }
    int Handle() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }

    // New IPv4 stream socket: address reuse, non-blocking, no send or receive time-outs.
    Status Create();
    // The same for IPv6; bV6Only false also takes IPv4 connections (as ::ffff:a.b.c.d).
    Status CreateV6(bool bV6Only);
    // nAddress in host byte order (0 = any); nPort 0 picks a free port (see BoundPort).
    Status Bind(std::uint32_t nAddress, int nPort);
    // Any address of the socket's family; its port 0 picks a free port.
    Status Bind(const sockaddr* pAddress, socklen_t nLength);
    Status Listen(int nBacklog);
    // The local port of a bound socket, or -1.
    int BoundPort() const;

    // Waits for a connection and accepts it; the new handle is non-blocking. The peer's address
    // goes to *pPeer when given.
    Result<int> Accept(sockaddr_storage* pPeer = nullptr);
    // Until n bytes have arrived; an early close, an error or a cancelled wait fails.
    Status ReceiveAll(void* pBuffer, std::size_t n);
    // Whatever has arrived, at most n bytes (> 0) once something is there; 0 = closed by peer.
    Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n);
    // Why the last ReceiveAll / ReceiveSome / Accept failed: the hook cancelled the wait.
    bool WasCancelled() const { return m_bCancelled; }
    // A receive that waits nSeconds for a byte fails (TimedOut); 0 waits for ever.
    void SetIdleTimeout(int nSeconds) { m_nIdleSeconds = nSeconds; }
    // A receive that would wait past this time fails (TimedOut, DeadlinePassed) however recent the
    // last byte; none: only the idle time-out holds.
    void SetDeadline(std::optional<std::chrono::steady_clock::time_point> tDeadline) {
        m_tDeadline = tDeadline;
    }
    bool TimedOut() const { return m_bTimedOut; }
    bool DeadlinePassed() const { return m_bDeadlinePassed; }
    // The connection's pending error (SO_ERROR), cleared by asking; 0 = none. A peer's reset shows
    // here even while bytes it sent before are still to be read.
    int TakePendingError();
    // errno of the last failed system call of Accept, ReceiveSome or ReceiveAll (0 = none).
    int LastError() const { return m_nLastError; }

    void Attach(int fd);
    int Detach();
    // Closes the handle if valid; true when one was closed.
    bool Close();
    // Closes with a reset (SO_LINGER 0): the peer sees an error, not an orderly end.
    bool CloseWithReset();
    // A connection is reset when its socket is closed, by us or by the kernel for a process
    // that died, until DisarmReset: armed at accept, lifted once the job is safely stored.
    Status ArmReset();
    Status DisarmReset();
    // The orderly end of a connection: our side is shut, then what the peer has sent or sends
    // within nWaitMs (up to nMaxBytes) is read and dropped, so the close needs no reset; a peer
    // that waits for our end closes at once and is not held up.
    bool CloseAfterDraining(int nWaitMs, std::size_t nMaxBytes);
    // TCP keep-alive probes after nIdleS seconds without traffic, every nIntervalS seconds, nCount
    // of them: a peer that vanished (power lost, cable pulled) then fails the wait, which
    // otherwise lasts for ever. A live peer that is merely slow answers the probes.
    Status EnableKeepAlive(int nIdleS, int nIntervalS, int nCount);

private:
    Status Create(int nFamily, bool bV6Only);
    EWaitResult Wait(int nTimeoutMs);
    const cancel_interface& Cancel() const { return m_pCancel ? *m_pCancel : cancel_no::Shared(); }

    int m_fd = -1;
    cancel_interface* m_pCancel = nullptr;
    bool m_bCancelled = false;
    bool m_bTimedOut = false;
    bool m_bDeadlinePassed = false;
    int m_nIdleSeconds = 0;
    std::optional<std::chrono::steady_clock::time_point> m_tDeadline;
    int m_nLastError = 0;
};
