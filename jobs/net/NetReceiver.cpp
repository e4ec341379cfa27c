#include "NetReceiver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "ChunkWriter.h"
#include "FileUtil.h"
#include "Log.h"
#include "NetAddress.h"
#include "PrnHeader.h"
#include "SettingsStore.h"
#include "SpoolLayout.h"
#include "StringTable.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStringTooLong = 46;
constexpr int kStringDiskFull = 47;
constexpr std::int64_t kSpaceMargin = 1000000000; // kept free beyond the job itself
// Senders beyond the one served wait here instead of being turned away by the kernel.
constexpr int kListenBacklog = 16;
// What a sender may still send after its job: read and dropped for up to a second.
constexpr int kDrainMs = 1000;
constexpr std::size_t kDrainBytes = std::size_t(4) << 20;
constexpr std::int64_t kBatchBytes = std::int64_t(1) << 20;
constexpr int kLinesAheadPerStep = 3072;
// A vanished sender is noticed about two minutes after its last byte.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

void LogProblem(const std::string& strLine) {
    LogWarning("receiver", strLine);
}

std::string WithSeparator(std::string strFolder) {
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

std::string FormatLengthMessage(double dMetres) {
    char sz[256];
    std::snprintf(sz, sizeof sz, LoadResString(kStringTooLong), dMetres);
    return sz;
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
        s.strSpoolPath = WithSeparator(strHome) + "spool/";
    s.strSpoolPath = WithSeparator(s.strSpoolPath);
    if (Status st = PrepareSpoolFolder(s.strSpoolPath); !st)
        LogProblem(st.Error());

    for (const settings::DpiPassKey& key : settings::kDpiPasses) {
        int nPasses = profile.GetInt(settings::kSetupNetFile, key.pszKey, 0);
        if (nPasses == 0) {
            nPasses = key.nStartDefault;
            if (const Status st = profile.WriteInt(settings::kSetupNetFile, key.pszKey, nPasses); !st)
                LogProblem(std::string("cannot write ") + key.pszKey + ": " + st.Error());
        }
        s.nPassByStep[std::size_t(key.nResolution / 180)] = nPasses;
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

int PassesForStep(const std::array<int, 9>& nPassByStep, int nStep) {
    if (nStep < 0 || nStep >= int(nPassByStep.size()))
        return 0;
    return nPassByStep[std::size_t(nStep)];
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

Status PrepareSpoolFolder(const std::string& strSpoolPath) {
    std::string strFolder = strSpoolPath;
    while (strFolder.size() > 1 && strFolder.back() == '/')
        strFolder.pop_back(); // "a file/" would read as missing, not as a file
    std::error_code ec;
    if (!fs::exists(strFolder, ec) && !ec) {
        // One level, as the folder above must exist.
        if (fs::create_directory(strFolder, ec); ec)
            return Status::Fail("cannot create the spool folder " + strSpoolPath + ": " + ec.message());
        LogInfo("receiver", "created the spool folder " + strSpoolPath);
    }
    if (!fs::is_directory(strFolder, ec))
        return Status::Fail("the spool folder " + strSpoolPath + " is no folder" +
                            (ec ? ": " + ec.message() : std::string()));
    if (::access(strFolder.c_str(), W_OK | X_OK) != 0)
        return Status::Fail("cannot write into the spool folder " + strSpoolPath + ": " +
                            std::strerror(errno));
    return Status::Ok();
}

Result<std::uint64_t> GetSpoolFreeBytes(const std::string& strSpoolPath) {
    std::error_code ec;
    const fs::space_info info = fs::space(strSpoolPath, ec);
    if (ec)
        return Result<std::uint64_t>::Fail("free space of " + strSpoolPath + ": " + ec.message());
    return std::uint64_t(info.available);
}

Result<std::uint64_t> GetSpoolFreeMB(const std::string& strSpoolPath) {
    Result<std::uint64_t> bytes = GetSpoolFreeBytes(strSpoolPath);
    if (!bytes)
        return bytes;
    return *bytes / (1024 * 1024);
}

int RemoveUnfinishedSpoolJobs(const std::string& strSpoolPath) {
    // Only folders named like a job stamp are looked at: the spool folder may be a shared one.
    static const std::regex stampName("[0-9]{14}(_[0-9]+)?");
    int nRemoved = 0;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(strSpoolPath, ec)) {
        std::error_code ecEntry;
        if (!entry.is_directory(ecEntry) || entry.is_symlink(ecEntry) ||
            !std::regex_match(entry.path().filename().string(), stampName))
            continue;
        bool bUnfinished = false, bEmpty = true;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ecEntry)) {
            bEmpty = false;
            if (file.path().extension() == ".dat")
                bUnfinished = true;
        }
        const std::string strFolder = entry.path().string() + "/";
        // A crash between making the folder and its first chunk leaves it empty.
        if (bEmpty && !ecEntry) {
            if (::rmdir(entry.path().c_str()) == 0) {
                ++nRemoved;
                LogProblem("removed empty job folder " + strFolder + ": its arrival was cut off");
            }
            continue;
        }
        if (!bUnfinished)
            continue;
        if (DeleteFolderTree(strFolder)) {
            ++nRemoved;
            LogProblem("removed unfinished job " + strFolder + ": its arrival was cut off");
        } else {
            LogProblem("cannot remove unfinished job " + strFolder);
        }
    }
    return nRemoved;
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

CNetReceiver::CNetReceiver(INetReceiverHost& host) : m_host(host) {}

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
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    while (!Stopping() && !m_bGiveUpHint.load()) {
        const auto nLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now())
                .count();
        if (nLeft <= 0)
            return;
        pollfd fd{m_wake.Fd(), POLLIN, 0};
        if (::poll(&fd, 1, int(nLeft)) > 0)
            m_wake.Drain();
    }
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
        int nIdleSeconds = 0;
        {
            // StartListening may widen the list of a listener in place, under this lock.
            std::lock_guard lock(m_mutex);
            allow = pListener->policy.allowFrom;
            nIdleSeconds = pListener->policy.nIdleSeconds;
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
        ServeConnection(conn, strPeer);
    }
    std::lock_guard lock(m_mutexExit);
    m_bThreadEnded = true;
    m_cvExit.notify_all();
}

// One connection's job while it arrives.
struct CNetReceiver::SIncomingJob {
    std::string strSpool;      // ends with a separator
    std::string strStamp;      // the folder's name
    std::string strFolder;     // ends with a separator
    std::string strFirstChunk; // the job's path in the queue: <folder><stamp>.prn
    std::string strPeer;       // the sender's address
    std::int64_t nAcceptedMs = 0;
    unsigned char headerBytes[kPrnHeaderSize] = {};
    PRNHEADER header;
    std::int64_t nRowSize = 0;
    std::int64_t nChunkSize = 0;
    std::int64_t nLine = 0; // rows taken so far
    EJobState nState = EJobState::Accepted;
    JobId nJob = kNoJob;             // from the announcement on
    std::string strWhy;              // why the job did not arrive; empty while all is well
    std::string strMessage;          // for the operator, once the sender has its reset
    std::optional<CDotCounter> dots; // the drops of each plane, counted as the rows pass
};

bool CNetReceiver::AdmitPeer(CTcpSocket& conn, const sockaddr_storage& peer, const CAllowList& allow,
                             std::string& strPeer) {
    const std::optional<SIpAddress> address = IpAddressOf(reinterpret_cast<const sockaddr*>(&peer));
    strPeer = address ? FormatIpAddress(*address) : std::string("an unknown address");
    if (address && allow.Allows(*address))
        return true;
    conn.CloseWithReset();
    LogWarning("receiver",
               "refused a connection from " + strPeer + ": not in AllowFrom (" + allow.Text() + ")");
    return false;
}

bool CNetReceiver::CheckReceiveCancelled(SIncomingJob& job) {
    if (job.nState != EJobState::Announced || !m_host.TakeGiveUpRequest(job.nJob))
        return false;
    job.nState = EJobState::Accepted;
    return true;
}

void CNetReceiver::ServeConnection(CTcpSocket& conn, const std::string& strPeer) {
    m_bGiveUpHint = false; // a hint for an earlier job means nothing to this one
    SIncomingJob job;
    job.strPeer = strPeer;
    job.nAcceptedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    job.strSpool = WithSeparator(m_host.GetSpoolFolder());
    if (!MakeJobFolder(job)) {
        conn.CloseWithReset();
        return;
    }
    CheckHeader(conn, job);
    const bool bHeaderAccepted = job.strWhy.empty();
    if (bHeaderAccepted) {
        CChunkWriter writer(job.strFolder, job.strStamp, job.nChunkSize);
        ReceiveRows(conn, job, writer);
        FinishReceive(job, writer);
        writer.Abandon();
    }
    EndConnection(conn, job, bHeaderAccepted);
}

bool CNetReceiver::MakeJobFolder(SIncomingJob& job) {
    // Jobs accepted in the same second get "_1", "_2", ... even when the earlier one's folder is
    // gone already: its path may still name a row or a print being cancelled. A folder left from
    // before is skipped the same way.
    const std::time_t tAccepted = std::time(nullptr);
    const int nFirstSuffix = tAccepted == m_tLastAccepted ? m_nLastSuffix + 1 : 0;
    bool bSpoolMadeAgain = false;
    for (int nSuffix = nFirstSuffix; nSuffix < nFirstSuffix + 1000; ++nSuffix) {
        const std::string strTry = FormatJobStamp(tAccepted, nSuffix);
        const std::string strTryFolder = JobFolderPath(job.strSpool, strTry);
        if (::mkdir(strTryFolder.c_str(), 0755) == 0) {
            job.strStamp = strTry;
            job.strFolder = strTryFolder;
            job.strFirstChunk = FirstChunkPath(job.strFolder, job.strStamp, true);
            m_tLastAccepted = tAccepted;
            m_nLastSuffix = nSuffix;
            return true;
        }
        const int nError = errno;
        // The spool folder itself is gone (removed while the console runs): it is made again.
        if (nError == ENOENT && !bSpoolMadeAgain) {
            bSpoolMadeAgain = true;
            if (PrepareSpoolFolder(job.strSpool)) {
                --nSuffix; // the same name once more
                continue;
            }
        }
        if (nError != EEXIST) {
            LogProblem("refused a job from " + job.strPeer + ": cannot create its folder " + strTryFolder +
                       ": " + std::strerror(nError));
            return false;
        }
    }
    LogProblem("refused a job from " + job.strPeer + ": no free folder name in " + job.strSpool);
    return false;
}

void CNetReceiver::CheckHeader(CTcpSocket& conn, SIncomingJob& job) {
    if (Status st = conn.ReceiveAll(job.headerBytes, sizeof job.headerBytes); !st) {
        job.strWhy = "no complete header: " + st.Error();
        return;
    }
    job.header = DecodePrnHeader(job.headerBytes);
    const PRNHEADER& header = job.header;
    Result<PrnGeometry> geometry = CheckPrnHeader(header);
    Result<std::int64_t> chunkSize = geometry ? SpoolChunkSize(geometry->nRowSize, header.nYDpi)
                                              : Result<std::int64_t>::Fail(geometry.Error());
    if (!HasPrnMark(header)) {
        char sz[64];
        std::snprintf(sz, sizeof sz, "bad file mark 0x%08x", unsigned(header.dwMagic));
        job.strWhy = sz;
        return;
    }
    if (!geometry) {
        job.strWhy = geometry.Error();
        return;
    }
    if (!chunkSize) {
        job.strWhy = "invalid header: " + chunkSize.Error();
        return;
    }
    const double dLongestM = m_host.LongestImageMetres();
    const float fLongestMm = float(dLongestM * 1000);
    const float fJobMm = float(header.nWidthPixels) / float(header.nXDpi) * 25.4f;
    std::int64_t nRequired = 0;
    const bool bHuge = __builtin_add_overflow(geometry->nFileSize, kSpaceMargin, &nRequired);
    const Result<std::uint64_t> freeBytes = GetSpoolFreeBytes(job.strSpool);
    if (fLongestMm < fJobMm) {
        job.strWhy = "the job is " + std::to_string(fJobMm) + " mm long, the machine prints at most " +
                     std::to_string(fLongestMm) + " mm";
        job.strMessage = FormatLengthMessage(dLongestM);
    } else if (bHuge || !freeBytes || *freeBytes < std::uint64_t(nRequired)) {
        job.strWhy = freeBytes ? "too little free space in " + job.strSpool + " (" +
                                     std::to_string(*freeBytes) + " bytes free)"
                               : freeBytes.Error();
        job.strMessage = LoadResString(kStringDiskFull);
    } else if (geometry->nRowSize > kMaxRowBytes) {
        job.strWhy = "a row of " + std::to_string(geometry->nRowSize) + " bytes is too large to hold";
    } else {
        job.nRowSize = geometry->nRowSize;
        job.nChunkSize = *chunkSize;
        LogInfo("receiver", "accepted job " + job.strFirstChunk + " from " + job.strPeer + ": " +
                                std::to_string(header.nWidthPixels) + " x " + std::to_string(header.nLines) +
                                " pixels, " + std::to_string(geometry->nFileSize) + " bytes, folder " +
                                job.strFolder);
    }
}

void CNetReceiver::ReceiveRows(CTcpSocket& conn, SIncomingJob& job, CChunkWriter& writer) {
    job.nState = EJobState::Receiving;
    const std::int64_t nRowSize = job.nRowSize;
    const std::int64_t nLines = job.header.nLines;
    const int nStep = SpoolResolutionStep(job.header.nYDpi);
    const int nPasses = Stopping() ? 0 : PassesForStep(m_host.GetPassByStep(), PrnResolutionStep(job.header));
    // Rows are taken from the socket in batches; a partial row waits at the front.
    const std::int64_t nCapacity = nRowSize * std::max<std::int64_t>(1, kBatchBytes / nRowSize);
    std::unique_ptr<unsigned char[]> pBuffer(new (std::nothrow) unsigned char[std::size_t(nCapacity)]);
    if (!pBuffer) {
        job.strWhy = "no memory for a row of " + std::to_string(nRowSize) + " bytes";
        return;
    }
    if (Status st = writer.Begin(job.headerBytes, sizeof job.headerBytes); !st) {
        job.strWhy = st.Error();
        return;
    }
    job.dots.emplace(job.header);
    auto flush = [&]() -> bool {
        if (Status st = writer.Flush(); !st)
            job.strWhy = st.Error();
        return job.strWhy.empty();
    };

    std::int64_t nHave = 0, nPos = 0; // bytes in the buffer, start of the next row
    // Asked of the queue once per read, not per row: whether the print run works on this job.
    bool bPrinting = false;
    while (job.strWhy.empty() && job.nLine < nLines && !Stopping()) {
        if (nHave - nPos < nRowSize) {
            if (!flush())
                return;
            std::memmove(pBuffer.get(), pBuffer.get() + nPos, std::size_t(nHave - nPos));
            nHave -= nPos;
            nPos = 0;
            const std::int64_t nWant = std::min(nCapacity, (nLines - job.nLine) * nRowSize) - nHave;
            Result<std::size_t> got = conn.ReceiveSome(pBuffer.get() + nHave, std::size_t(nWant));
            if (!got) {
                if (conn.WasCancelled() && !Stopping()) {
                    m_bGiveUpHint = false;
                    if (CheckReceiveCancelled(job))
                        return;
                    continue;
                }
                job.strWhy = Stopping() ? "the receiver stopped"
                                        : "transfer broke off after " + std::to_string(job.nLine) + " of " +
                                              std::to_string(nLines) + " lines: " + got.Error();
                return;
            }
            if (*got == 0) {
                job.strWhy = "the sender closed after " + std::to_string(job.nLine) + " of " +
                             std::to_string(nLines) + " lines";
                return;
            }
            nHave += std::int64_t(*got);
            // The queue's give-up request is looked at once per read; between reads only when
            // the queue has raised the hint, as it does with every request.
            if (CheckReceiveCancelled(job))
                return;
            bPrinting = job.nState == EJobState::Announced && m_host.IsJobPrinting(job.nJob);
            continue;
        }

        if (Status st = writer.Append(pBuffer.get() + nPos, std::size_t(nRowSize)); !st) {
            job.strWhy = st.Error();
            return;
        }
        job.dots->Feed(pBuffer.get() + nPos, std::size_t(nRowSize));
        const std::int64_t nIndex = job.nLine++;
        nPos += nRowSize;

        if (job.nState != EJobState::Announced) {
            // Announced once the first chunk is complete, so the print can start on it.
            if (writer.CompletedChunks() > 0) {
                if (!flush())
                    return;
                job.nState = EJobState::Announced;
                if (!Stopping()) {
                    LogInfo("receiver", "announced job " + job.strFirstChunk + " after its first chunk");
                    job.nJob =
                        m_host.OnNetJobReady(job.strFirstChunk, nPasses, {job.strPeer, job.nAcceptedMs});
                }
                bPrinting = m_host.IsJobPrinting(job.nJob);
            }
        } else if (bPrinting && nIndex - m_host.SentLines() > std::int64_t(nStep) * kLinesAheadPerStep) {
            if (!flush())
                return;
            SleepInterruptible(1000); // one line a second while this far ahead
            bPrinting = m_host.IsJobPrinting(job.nJob);
        }
        if (m_bGiveUpHint.load(std::memory_order_relaxed) && CheckReceiveCancelled(job))
            return;
    }
    flush();
}

void CNetReceiver::FinishReceive(SIncomingJob& job, CChunkWriter& writer) {
    // A job given up on its last line has all its lines, but no row to print it any more.
    if (job.strWhy.empty() && job.nLine == job.header.nLines && job.nState != EJobState::Accepted) {
        if (Status st = writer.Finish(); !st) {
            job.strWhy = st.Error();
        } else if (job.nState == EJobState::Receiving && Stopping()) {
            job.strWhy = "the receiver stopped before the job was listed"; // nothing would list it
        } else {
            if (job.nState == EJobState::Receiving) {
                LogInfo("receiver", "announced job " + job.strFirstChunk + " (one chunk)");
                job.nJob = m_host.OnNetJobReady(job.strFirstChunk, 0, {job.strPeer, job.nAcceptedMs});
            }
            if (!m_host.MarkArrived(job.nJob)) {
                job.nState = EJobState::Accepted;
                job.strWhy = "given up by the queue";
            } else {
                // Every network job gets its counts, also one that is never previewed.
                if (!Stopping() && job.dots && job.dots->IsComplete())
                    m_host.OnNetJobCounted(job.nJob, job.strFirstChunk, job.dots->Counts());
                if (!Stopping() && !m_host.GetDeleteAfterPrint())
                    m_host.RequestPreview(job.nJob, job.strFirstChunk);
                job.nState = EJobState::Finished;
                LogInfo("receiver", "job " + job.strFirstChunk + " arrived whole: " +
                                        std::to_string(job.nLine) + " lines from " + job.strPeer);
            }
        }
    } else if (job.strWhy.empty()) {
        job.strWhy = job.nState == EJobState::Accepted ? "given up by the queue" : "the receiver stopped";
    }
}

void CNetReceiver::EndConnection(CTcpSocket& conn, const SIncomingJob& job, bool bHeaderAccepted) {
    if (job.nState == EJobState::Finished) {
        // An orderly end tells the sender the job arrived; bytes it sent after the job are
        // read first, or the kernel would answer them with a reset.
        if (Status st = conn.DisarmReset(); !st)
            LogProblem(st.Error());
        conn.CloseAfterDraining(kDrainMs, kDrainBytes);
        return;
    }
    // A reset, so the sender does not take the job for printed.
    conn.CloseWithReset();
    LogProblem((bHeaderAccepted ? "dropped job " : "refused job ") + job.strFirstChunk + " from " +
               job.strPeer + ": " + job.strWhy);
    if (!job.strMessage.empty() && !Stopping())
        m_host.ShowMessage(job.strMessage, "Error");
    if (job.nState == EJobState::Announced && !Stopping())
        m_host.OnNetJobAborted(job.nJob);
    DeleteFolderTree(job.strFolder);
}
