#include "NetReceiver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "FileUtil.h"
#include "Log.h"
#include "NetAddress.h"
#include "PrnHeader.h"
#include "SettingsStore.h"

namespace {

// Senders beyond the one served wait here instead of being turned away by the kernel.
constexpr int kListenBacklog = 16;
// What a sender may still send after its job: read and dropped for up to a second.
constexpr int kDrainMs = 1000;
constexpr std::size_t kDrainBytes = std::size_t(4) << 20;
// Read beside IdleSeconds=; 0 means no limit.
constexpr settings::IntKey kHeaderSeconds{settings::kSetupNetFile, "HeaderSeconds",
                                          SListenPolicy::kDefaultHeaderSeconds};
// A vanished sender is noticed about two minutes after its last byte.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

void LogProblem(const std::string& strLine) {
    LogWarning("receiver", strLine);
}

} // namespace

// ---- settings and helpers ----

NetSettings LoadNetSettings(const std::string& strHome) {
    CIniFile& profile = settings::AppProfile();
    NetSettings s;
    s.nTcpPort = settings::ReadInt(profile, settings::kTcpPort);
    if (s.nTcpPort == 0)
        s.nTcpPort = 9100;
    if (s.nTcpPort < 1 || s.nTcpPort > 65535) {
        LogError("receiver", "TcpPort=" + std::to_string(s.nTcpPort) +
                                 " of [Setup NetFile] is no TCP port (1 to 65535); 9100 is used");
        s.nTcpPort = 9100;
    }
    s.nNetCopies = settings::ReadInt(profile, settings::kPrintCount);
    if (s.nNetCopies == 0)
        s.nNetCopies = 1;
    s.bDeleteAfterPrint = settings::ReadInt(profile, settings::kDeleteFile) != 0;
    s.bShowInkDialog = settings::ReadInt(profile, settings::kDisplayDlg) != 0;

    s.strSpoolPath = profile.GetString(settings::kSetupNetFile, settings::kBufPath, "");
    if (s.strSpoolPath.empty())
        s.strSpoolPath = WithTrailingSeparator(strHome) + "spool/";
    s.strSpoolPath = WithTrailingSeparator(s.strSpoolPath);
    if (Status st = PrepareSpoolFolder(s.strSpoolPath); !st)
        LogProblem(st.Error());

    // Defaults are written back in one replace of the profile (a long job list makes it large).
    std::vector<std::pair<std::string, std::string>> defaults;
    for (const settings::DpiPassKey& key : settings::kDpiPasses) {
        int nPasses = profile.GetInt(settings::kSetupNetFile, key.pszKey, 0);
        if (nPasses == 0) {
            nPasses = key.nStartDefault;
            defaults.emplace_back(key.pszKey, std::to_string(nPasses));
        }
        s.nPassByStep[std::size_t(key.nResolution / 180)] = nPasses;
    }
    if (!defaults.empty())
        if (const Status st = profile.WriteStrings(settings::kSetupNetFile, defaults); !st) {
            std::string strKeys;
            for (const auto& [strKey, strValue] : defaults)
                strKeys += (strKeys.empty() ? "" : ", ") + strKey;
            LogProblem("cannot write " + strKeys + ": " + st.Error());
        }

    const std::string strBind = profile.GetString(settings::kSetupNetFile, settings::kBindAddress, "");
    if (Result<std::optional<SIpAddress>> bind = ParseBindAddress(strBind))
        s.listen.bindAddress = *bind;
    else
        s.listen.strError = "BindAddress of [Setup NetFile]: " + bind.Error();
    const std::string strAllow = profile.GetString(settings::kSetupNetFile, settings::kAllowFrom, "");
    if (Result<CAllowList> allow = CAllowList::Parse(strAllow))
        s.listen.allowFrom = *allow;
    else if (s.listen.strError.empty())
        s.listen.strError = allow.Error() + " in [Setup NetFile]";
    s.listen.nIdleSeconds = settings::ReadInt(profile, settings::kIdleSeconds);
    if (s.listen.nIdleSeconds < 0) {
        LogError("receiver", "IdleSeconds=" + std::to_string(s.listen.nIdleSeconds) +
                                 " of [Setup NetFile] is below 0; " +
                                 std::to_string(SListenPolicy::kDefaultIdleSeconds) + " is used");
        s.listen.nIdleSeconds = SListenPolicy::kDefaultIdleSeconds;
    }
    s.listen.nHeaderSeconds = settings::ReadInt(profile, kHeaderSeconds);
    if (s.listen.nHeaderSeconds < 0) {
        LogError("receiver", "HeaderSeconds=" + std::to_string(s.listen.nHeaderSeconds) +
                                 " of [Setup NetFile] is below 0; " +
                                 std::to_string(SListenPolicy::kDefaultHeaderSeconds) + " is used");
        s.listen.nHeaderSeconds = SListenPolicy::kDefaultHeaderSeconds;
    }
    if (const std::optional<SListenAddress>& listen = ListenOverride()) {
        s.nTcpPort = listen->nPort;
        if (listen->address)
            s.listen.bindAddress = listen->address;
        s.bListenFromCommandLine = true;
    }
    if (!s.listen.strError.empty())
        LogError("receiver", s.listen.strError + "; no job is taken until it is mended");
    SetDefaultListenPolicy(s.listen);
    return s;
}

std::string GetHostAddress() {
    std::string strAddress = "127.0.0.1";
    char szName[129] = {};
    if (::gethostname(szName, sizeof szName - 1) != 0)
        return strAddress;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pList = nullptr;
    if (::getaddrinfo(szName, nullptr, &hints, &pList) != 0)
        return strAddress;
    for (const addrinfo* p = pList; p; p = p->ai_next) {
        char szDotted[INET_ADDRSTRLEN] = {};
        const auto* pAddr = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
        if (::inet_ntop(AF_INET, &pAddr->sin_addr, szDotted, sizeof szDotted))
            strAddress = szDotted; // the last one stays
    }
    ::freeaddrinfo(pList);
    return strAddress;
}

// ---- the receiver ----

// A listening socket with its own hook: its accept also ends when a newer listener replaces it.
struct CNetReceiver::SListener {
    class CHook : public cancel_interface {
    public:
        CHook(const CNetReceiver& receiver, unsigned nGen) : m_receiver(receiver), m_nGen(nGen) {}
        bool IsCancelled() const override {
            return m_receiver.Stopping() || m_receiver.m_nListenerGen.load() != m_nGen;
        }
        int WakeFd() const override { return m_receiver.m_wake.Fd(); }

    private:
        const CNetReceiver& m_receiver;
        unsigned m_nGen;
    };
    SListener(const CNetReceiver& receiver, unsigned nGen, int nRequestedPort,
              const SListenPolicy& listenPolicy)
        : hook(receiver, nGen), socket(&hook), nPort(nRequestedPort), policy(listenPolicy) {}
    CHook hook;
    CTcpSocket socket;
    int nPort;
    SListenPolicy policy;
};

namespace {

// Binds at the policy's address; every interface is one dual-stack socket, or IPv4 alone on a
// host without IPv6.
Status BindListener(CTcpSocket& socket, const std::optional<SIpAddress>& address, int nPort) {
    sockaddr_storage storage{};
    socklen_t nLength = 0;
    const bool bV6 = !address || address->bV6;
    Status st = bV6 ? socket.CreateV6(address.has_value()) : socket.Create();
    if (!st && !address && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT))
        return BindListener(socket, SIpAddress{}, nPort); // 0.0.0.0
    if (!st)
        return st;
    if (bV6) {
        auto* p = reinterpret_cast<sockaddr_in6*>(&storage);
        p->sin6_family = AF_INET6;
        p->sin6_port = htons(std::uint16_t(nPort));
        if (address)
            std::memcpy(&p->sin6_addr, address->bytes.data(), 16);
        nLength = sizeof *p;
    } else {
        auto* p = reinterpret_cast<sockaddr_in*>(&storage);
        p->sin_family = AF_INET;
        p->sin_port = htons(std::uint16_t(nPort));
        std::memcpy(&p->sin_addr, address->bytes.data(), 4);
        nLength = sizeof *p;
    }
    if (Status stBind = socket.Bind(reinterpret_cast<const sockaddr*>(&storage), nLength); !stBind)
        return Status::Fail("cannot listen on " + FormatListenAddress(address, nPort) + ": " +
                            stBind.Error());
    return Status::Ok();
}

} // namespace

bool CNetReceiver::CStopHook::IsCancelled() const {
    return m_receiver.Stopping() || m_receiver.m_bGiveUpHint.load();
}

int CNetReceiver::CStopHook::WakeFd() const {
    return m_receiver.m_wake.Fd();
}

CNetReceiver::CNetReceiver(CJobIntake& intake) : m_intake(intake) {}

CNetReceiver::CNetReceiver(INetReceiverHost& host)
    : m_pOwnIntake(std::make_unique<CJobIntake>(host)), m_intake(*m_pOwnIntake) {}

CNetReceiver::~CNetReceiver() {
    Stop();
}

Status CNetReceiver::StartListening(int nPort) {
    if (nPort < 0 || nPort > 65535)
        return Status::Fail("port " + std::to_string(nPort) + " is out of range");
    if (!m_wake.IsValid())
        return Status::Fail("no wake-up descriptor");
    std::lock_guard lockStart(m_mutexStart);
    const SListenPolicy policy = m_policy ? *m_policy : DefaultListenPolicy();
    bool bListening = false;
    {
        std::lock_guard lock(m_mutex);
        bListening = m_pListener != nullptr;
        // Same place and still listening: the socket in place is the one a new one would be.
        if (m_pListener && nPort != 0 && m_pListener->nPort == nPort &&
            m_pListener->policy.bindAddress == policy.bindAddress && m_thread.joinable()) {
            m_pListener->policy.allowFrom = policy.allowFrom;
            m_pListener->policy.nIdleSeconds = policy.nIdleSeconds;
            m_pListener->policy.nHeaderSeconds = policy.nHeaderSeconds;
            return Status::Ok();
        }
    }
    // Made before the old one goes: a port that cannot be bound leaves the old listener working.
    const unsigned nGen = m_nListenerGen.load() + 1;
    auto pNew = std::make_shared<SListener>(*this, nGen, nPort, policy);
    Status st = policy.strError.empty() ? BindListener(pNew->socket, policy.bindAddress, nPort)
                                        : Status::Fail(policy.strError);
    if (st)
        st = pNew->socket.Listen(kListenBacklog);
    if (!st) {
        if (!bListening)
            WriteStatusFile("failed " + std::to_string(::getpid()) + " " + st.Error());
        return st;
    }
    const std::string strWhere = FormatListenAddress(policy.bindAddress, pNew->socket.BoundPort());
    LogInfo("receiver", "listening on " + strWhere + ", taking jobs from " + policy.allowFrom.Text());
    WriteStatusFile("listening " + std::to_string(::getpid()) + " " + strWhere);
    {
        std::lock_guard lock(m_mutex);
        m_pListener = std::move(pNew);
        m_nListenerGen.store(nGen);
    }
    m_wake.Raise(); // a running accept gives up the old socket and takes this one

    if (!m_thread.joinable()) {
        m_bStopReceiver = false;
        m_bGiveUpHint = false;
        m_wake.Drain();
        {
            std::lock_guard lock(m_mutexExit);
            m_bThreadEnded = false;
        }
        m_thread = std::thread(&CNetReceiver::ReceiveThread, this);
    }
    return Status::Ok();
}

void CNetReceiver::SetListenPolicy(const SListenPolicy& policy) {
    std::lock_guard lockStart(m_mutexStart);
    m_policy = policy;
}

void CNetReceiver::WriteStatusFile(const std::string& strLine) {
    const std::string& strPath = ListenStatusFile();
    if (strPath.empty())
        return;
    if (Status st = WriteFileAtomically(strPath, strLine + "\n"); !st)
        LogProblem(st.Error());
    m_bWroteStatus = true;
}

int CNetReceiver::ListeningPort() const {
    std::lock_guard lock(m_mutex);
    return m_pListener ? m_pListener->socket.BoundPort() : -1;
}

void CNetReceiver::RequestStop() {
    m_bStopReceiver = true;
    m_wake.Raise();
}

void CNetReceiver::Stop(const std::function<void()>& fnServeHostCalls) {
    std::lock_guard lockStart(m_mutexStart);
    RequestStop();
    if (m_thread.joinable()) {
        std::unique_lock lock(m_mutexExit);
        while (!m_bThreadEnded) {
            if (fnServeHostCalls) {
                lock.unlock();
                fnServeHostCalls();
                lock.lock();
            }
            m_cvExit.wait_for(lock, std::chrono::milliseconds(10));
        }
        lock.unlock();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    m_pListener.reset();
    if (m_bWroteStatus)
        ::unlink(ListenStatusFile().c_str());
    m_bWroteStatus = false;
}

void CNetReceiver::NotifyGiveUp() {
    m_bGiveUpHint = true;
    m_wake.Raise();
}

void CNetReceiver::SleepInterruptible(int nMs) {
    m_wake.SleepUnless(nMs, [this] { return Stopping() || m_bGiveUpHint.load(); });
}

void CNetReceiver::ReceiveThread() {
    pthread_setname_np(pthread_self(), "vantrel-recv"); // shows in ps and debuggers
    while (!Stopping()) {
        std::shared_ptr<SListener> pListener;
        {
            std::lock_guard lock(m_mutex);
            pListener = m_pListener;
        }
        if (!pListener)
            break;
        sockaddr_storage peer{};
        Result<int> accepted = pListener->socket.Accept(&peer);
        const auto tAccepted = std::chrono::steady_clock::now();
        if (!accepted) {
            // A replaced listener or a stop ends the wait; other failures (out of handles, a
            // connection reset before it was taken) are retried after a pause, not in a spin.
            const int nError = pListener->socket.LastError();
            if (!pListener->socket.WasCancelled() && nError != EAGAIN && nError != EWOULDBLOCK &&
                nError != ECONNABORTED && nError != EINTR)
                SleepInterruptible(100);
            continue;
        }
        CAllowList allow;
        int nIdleSeconds = 0, nHeaderSeconds = 0;
        {
            // StartListening may widen the list of a listener in place, under this lock.
            std::lock_guard lock(m_mutex);
            allow = pListener->policy.allowFrom;
            nIdleSeconds = pListener->policy.nIdleSeconds;
            nHeaderSeconds = pListener->policy.nHeaderSeconds;
        }
        // Not held while the job arrives: a listener replaced meanwhile closes now, so the
        // operator can move the port back to it at once.
        pListener.reset();
        CTcpSocket conn(&m_connectionHook);
        conn.Attach(*accepted);
        // Until the job is stored whole, any end of ours, a crash included, is a reset.
        if (Status st = conn.ArmReset(); !st)
            LogProblem(st.Error());
        if (Stopping()) {
            conn.CloseWithReset();
            break;
        }
        std::string strPeer;
        if (!AdmitPeer(conn, peer, allow, strPeer))
            continue;
        // One connection at a time: a sender that vanished must not hold the port for ever.
        if (Status st = conn.EnableKeepAlive(kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveProbes); !st)
            LogProblem(st.Error());
        // Nor one that stays connected and sends nothing; a slow sender's every byte restarts it.
        conn.SetIdleTimeout(nIdleSeconds);
        // Nor one that trickles its header: the clock runs from the accept, not from its last byte.
        if (nHeaderSeconds > 0)
            conn.SetDeadline(tAccepted + std::chrono::seconds(nHeaderSeconds));
        ServeConnection(conn, strPeer, nHeaderSeconds);
    }
    std::lock_guard lock(m_mutexExit);
    m_bThreadEnded = true;
    m_cvExit.notify_all();
}

bool CNetReceiver::AdmitPeer(CTcpSocket& conn, const sockaddr_storage& peer, const CAllowList& allow,
                             std::string& strPeer) {
    const std::optional<SIpAddress> address = IpAddressOf(reinterpret_cast<const sockaddr*>(&peer));
    strPeer = address ? FormatIpAddress(*address) : std::string("an unknown address");
    if (address && allow.Allows(*address))
        return true;
    conn.CloseWithReset();
    m_intake.CountRefusal(ERefusal::NotAllowed);
    LogWarning("receiver",
               "refused a connection from " + strPeer + ": not in AllowFrom (" + allow.Text() + ")");
    return false;
}

// The connection as the intake reads it; the receiver's stop and give-up hint cancel its waits.
// The socket's deadline bounds the header and is lifted once the header's bytes are in.
class CNetReceiver::CSocketSource : public IJobByteSource {
public:
    CSocketSource(CNetReceiver& receiver, CTcpSocket& conn, int nHeaderSeconds)
        : m_receiver(receiver), m_conn(conn), m_nHeaderSeconds(nHeaderSeconds) {}

    Status ReceiveAll(void* pBuffer, std::size_t n) override {
        const Status st = m_conn.ReceiveAll(pBuffer, n);
        if (!st)
            return m_conn.DeadlinePassed() ? Status::Fail(HeaderLateText()) : st;
        Taken(n);
        return st;
    }
    Result<std::size_t> ReceiveSome(void* pBuffer, std::size_t n) override {
        Result<std::size_t> got = m_conn.ReceiveSome(pBuffer, n);
        if (!got && m_conn.DeadlinePassed())
            return Result<std::size_t>::Fail(HeaderLateText());
        if (got)
            Taken(*got);
        return got;
    }
    // The header's clock runs from the job's turn: the accept, unless a job from another source
    // was arriving then.
    Status Begin(const std::string&) override {
        if (m_nHeaderSeconds > 0)
            m_conn.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(m_nHeaderSeconds));
        return Status::Ok();
    }
    bool WasCancelled() const override { return m_conn.WasCancelled(); }
    bool Stopping() const override { return m_receiver.Stopping(); }
    bool GiveUpHinted() const override { return m_receiver.m_bGiveUpHint.load(std::memory_order_relaxed); }
    void ClearGiveUpHint() override { m_receiver.m_bGiveUpHint = false; }
    void Sleep(int nMs) override { m_receiver.SleepInterruptible(nMs); }
    // The kernel keeps what a sender sent before its reset readable, so a job whose sender gave up
    // while it waited in the backlog can arrive whole; the reset is still pending then.
    Status CheckSenderStayed() override {
        if (const int nError = m_conn.TakePendingError(); nError != 0)
            return Status::Fail(std::string("the sender gave the job up: it reset the connection (") +
                                std::strerror(nError) + ")");
        return Status::Ok();
    }

    void End(const SIntakeOutcome& outcome) override {
        if (outcome.eEnd == SIntakeOutcome::EEnd::Arrived) {
            // An orderly end tells the sender the job arrived; bytes it sent after the job are
            // read first, or the kernel would answer them with a reset.
            if (Status st = m_conn.DisarmReset(); !st)
                LogProblem(st.Error());
            m_conn.CloseAfterDraining(kDrainMs, kDrainBytes);
            return;
        }
        // A reset, so the sender does not take the job for printed.
        m_conn.CloseWithReset();
    }

private:
    void Taken(std::size_t n) {
        m_nTaken += n;
        if (m_nTaken >= kPrnHeaderSize)
            m_conn.SetDeadline(std::nullopt);
    }
    std::string HeaderLateText() const {
        return "not within " + std::to_string(m_nHeaderSeconds) + " s of the accept (HeaderSeconds=)";
    }

    CNetReceiver& m_receiver;
    CTcpSocket& m_conn;
    const int m_nHeaderSeconds;
    std::size_t m_nTaken = 0;
};

void CNetReceiver::ServeConnection(CTcpSocket& conn, const std::string& strPeer, int nHeaderSeconds) {
    const std::int64_t nAcceptedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count();
    CSocketSource source(*this, conn, nHeaderSeconds);
    (void)m_intake.Take(source, {strPeer, nAcceptedMs});
}
