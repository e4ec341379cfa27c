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

#include "FileUtil.h"
#include "SettingsStore.h"
#include "PrnHeader.h"
#include "SpoolLayout.h"
#include "zentrix.h"
#include "StringTable.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStringTooLong = 46;
constexpr int kStringDiskFull = 47;
constexpr std::int64_t kSpaceMargin = 1000000000; // kept free beyond the job itself
constexpr std::int64_t kBatchBytes = std::int64_t(1) << 20;
constexpr int kLinesAheadPerStep = 3072;
// A vanished sender is noticed about two minutes after its last byte.
constexpr int kKeepAliveIdleS = 60;
constexpr int kKeepAliveIntervalS = 10;
constexpr int kKeepAliveProbes = 6;

void LogLine(const std::string& strLine) {
    std::fprintf(stderr, "vantrel: receiver: %s\n", strLine.c_str());
}

std::string WithSeparator(std::string strFolder) {
    if (!strFolder.empty() && strFolder.back() != '/')
        strFolder += '/';
    return strFolder;
}

// The chunk file being written.
class CChunkFile {
public:
    ~CChunkFile() { Close(); }
    Status Open(const std::string& strPath) {
        Close();
        m_strPath = strPath;
        m_fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return Status::Fail("cannot create " + strPath + ": " + std::strerror(errno));
        return Status::Ok();
    }
    Status Write(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t nDone = ::write(m_fd, p, n);
            if (nDone < 0) {
                if (errno == EINTR)
                    continue;
                return Status::Fail("cannot write " + m_strPath + ": " + std::strerror(errno));
            }
            p += nDone;
            n -= std::size_t(nDone);
        }
        return Status::Ok();
    }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes the chunk and gives it its final extension.
    Status Finish() {
        Close();
        const std::string strFinal = m_strPath.substr(0, m_strPath.find_last_of('.')) + ".prn";
        if (::rename(m_strPath.c_str(), strFinal.c_str()) != 0)
            return Status::Fail("cannot rename " + m_strPath + ": " + std::strerror(errno));
        return Status::Ok();
    }

private:
    int m_fd = -1;
    std::string m_strPath;
};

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
    s.nNetCopies = settings::ReadInt(profile, settings::kPrintCount);
    if (s.nNetCopies == 0)
        s.nNetCopies = 1;
    s.bDeleteAfterPrint = settings::ReadInt(profile, settings::kDeleteFile) != 0;
    s.bShowInkDialog = settings::ReadInt(profile, settings::kDisplayDlg) != 0;

    s.strSpoolPath = profile.GetString(settings::kSetupNetFile, settings::kBufPath, "");
    if (s.strSpoolPath.empty())
        s.strSpoolPath = WithSeparator(strHome) + "spool/";
    s.strSpoolPath = WithSeparator(s.strSpoolPath);
    std::error_code ec;
    fs::create_directory(s.strSpoolPath, ec); // one level, as the folder above must exist
    if (ec)
        LogLine("cannot create the spool folder " + s.strSpoolPath + ": " + ec.message());

    for (const settings::DpiPassKey& key : settings::kDpiPasses) {
        int nPasses = profile.GetInt(settings::kSetupNetFile, key.pszKey, 0);
        if (nPasses == 0) {
            nPasses = key.nStartDefault;
            if (const Status st = profile.WriteInt(settings::kSetupNetFile, key.pszKey, nPasses); !st)
                LogLine(std::string("cannot write ") + key.pszKey + ": " + st.Error());
        }
        s.nPassByStep[std::size_t(key.nResolution / 180)] = nPasses;
    }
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
        bool bUnfinished = false;
        for (const fs::directory_entry& file : fs::directory_iterator(entry.path(), ecEntry))
            if (file.path().extension() == ".dat")
                bUnfinished = true;
        if (!bUnfinished)
            continue;
        const std::string strFolder = entry.path().string() + "/";
        if (DeleteFolderTree(strFolder)) {
            ++nRemoved;
            LogLine("removed unfinished job " + strFolder + ": its arrival was cut off");
        } else {
            LogLine("cannot remove unfinished job " + strFolder);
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
    SListener(const CNetReceiver& receiver, unsigned nGen, int nRequestedPort)
        : hook(receiver, nGen), socket(&hook), nPort(nRequestedPort) {}
    CHook hook;
    CTcpSocket socket;
    int nPort;
};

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
    {
        std::lock_guard lock(m_mutex);
        // Same port and still listening: the socket in place is the one a new one would be.
        if (m_pListener && nPort != 0 && m_pListener->nPort == nPort && m_thread.joinable())
            return Status::Ok();
    }
    // Made before the old one goes: a port that cannot be bound leaves the old listener working.
    const unsigned nGen = m_nListenerGen.load() + 1;
    auto pNew = std::make_shared<SListener>(*this, nGen, nPort);
    if (Status st = pNew->socket.Create(); !st)
        return st;
    if (Status st = pNew->socket.Bind(0, nPort); !st)
        return st;
    if (Status st = pNew->socket.Listen(1); !st)
        return st;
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
        Result<int> accepted = pListener->socket.Accept();
        if (!accepted) {
            // A replaced listener or a stop ends the wait; other failures (out of handles, a
            // connection reset before it was taken) are retried after a pause, not in a spin.
            const int nError = pListener->socket.LastError();
            if (!pListener->socket.WasCancelled() && nError != EAGAIN && nError != EWOULDBLOCK &&
                nError != ECONNABORTED && nError != EINTR)
                SleepInterruptible(100);
            continue;
        }
        // Not held while the job arrives: a listener replaced meanwhile closes now, so the
        // operator can move the port back to it at once.
        pListener.reset();
        CTcpSocket conn(&m_connectionHook);
        conn.Attach(*accepted);
        if (Stopping()) {
            conn.CloseWithReset();
            break;
        }
        // One connection at a time: a sender that vanished must not hold the port for ever.
        if (Status st = conn.EnableKeepAlive(kKeepAliveIdleS, kKeepAliveIntervalS, kKeepAliveProbes); !st)
            LogLine(st.Error());
        ServeConnection(conn);
    }
    std::lock_guard lock(m_mutexExit);
    m_bThreadEnded = true;
    m_cvExit.notify_all();
}

bool CNetReceiver::CheckReceiveCancelled(const std::string& strFirstChunk, int& nJobState) {
    if (nJobState != kJobAnnounced || !m_host.TakeGiveUpRequest(strFirstChunk))
        return false;
    nJobState = kJobAccepted;
    return true;
}

void CNetReceiver::ServeConnection(CTcpSocket& conn) {
    m_bGiveUpHint = false; // a hint for an earlier job means nothing to this one
    int nJobState = kJobAccepted;
    const std::time_t tAccepted = std::time(nullptr);
    const std::string strSpool = WithSeparator(m_host.GetSpoolFolder());

    // Jobs accepted in the same second get "_1", "_2", ... even when the earlier one's folder is
    // gone already: its path may still name a row or a print being cancelled. A folder left from
    // before is skipped the same way.
    std::string strStamp, strFolder;
    const int nFirstSuffix = tAccepted == m_tLastAccepted ? m_nLastSuffix + 1 : 0;
    for (int nSuffix = nFirstSuffix; nSuffix < nFirstSuffix + 1000 && strFolder.empty(); ++nSuffix) {
        const std::string strTry = FormatJobStamp(tAccepted, nSuffix);
        const std::string strTryFolder = JobFolderPath(strSpool, strTry);
        if (::mkdir(strTryFolder.c_str(), 0755) == 0) {
            strStamp = strTry;
            strFolder = strTryFolder;
            m_tLastAccepted = tAccepted;
            m_nLastSuffix = nSuffix;
        } else if (errno != EEXIST) {
            LogLine("refused a job: cannot create its folder " + strTryFolder + ": " + std::strerror(errno));
            conn.CloseWithReset();
            return;
        }
    }
    if (strFolder.empty()) {
        LogLine("refused a job: no free folder name in " + strSpool);
        conn.CloseWithReset();
        return;
    }
    const std::string strFirstChunk = FirstChunkPath(strFolder, strStamp, true);
    std::string strWhy; // why the job did not arrive; empty while all is well

    unsigned char headerBytes[kPrnHeaderSize] = {};
    PRNHEADER header;
    std::int64_t nRowSize = 0;
    if (Status st = conn.ReceiveAll(headerBytes, sizeof headerBytes); !st) {
        strWhy = "no complete header: " + st.Error();
    } else {
        header = DecodePrnHeader(headerBytes);
        Result<PrnGeometry> geometry = CheckPrnHeader(header);
        Result<std::int64_t> chunkSize = geometry ? SpoolChunkSize(geometry->nRowSize, header.nYDpi)
                                                  : Result<std::int64_t>::Fail(geometry.Error());
        if (!HasPrnMark(header)) {
            char sz[64];
            std::snprintf(sz, sizeof sz, "bad file mark 0x%08x", unsigned(header.dwMagic));
            strWhy = sz;
        } else if (!geometry) {
            strWhy = geometry.Error();
        } else if (!chunkSize) {
            strWhy = "invalid header: " + chunkSize.Error();
        } else {
            const double dLongestM = GetBoardMachineMode2Length();
            const float fLongestMm = float(dLongestM * 1000);
            const float fJobMm = float(header.nWidthPixels) / float(header.nXDpi) * 25.4f;
            std::int64_t nRequired = 0;
            const bool bHuge = __builtin_add_overflow(geometry->nFileSize, kSpaceMargin, &nRequired);
            const Result<std::uint64_t> freeBytes = GetSpoolFreeBytes(strSpool);
            if (fLongestMm < fJobMm) {
                strWhy = "the job is " + std::to_string(fJobMm) + " mm long, the machine prints at most " +
                         std::to_string(fLongestMm) + " mm";
                if (!Stopping())
                    m_host.ShowMessage(FormatLengthMessage(dLongestM), "Error");
            } else if (bHuge || !freeBytes || *freeBytes < std::uint64_t(nRequired)) {
                strWhy = freeBytes ? "too little free space in " + strSpool + " (" +
                                         std::to_string(*freeBytes) + " bytes free)"
                                   : freeBytes.Error();
                if (!Stopping())
                    m_host.ShowMessage(LoadResString(kStringDiskFull), "Error");
            } else if (geometry->nRowSize > kMaxRowBytes) {
                strWhy = "a row of " + std::to_string(geometry->nRowSize) + " bytes is too large to hold";
            } else {
                nRowSize = geometry->nRowSize;
                m_nChunkSize = *chunkSize;
            }
        }
    }

    std::int64_t nLine = 0;
    const bool bHeaderAccepted = strWhy.empty();
    if (bHeaderAccepted) {
        nJobState = kJobReceiving;
        const std::int64_t nLines = header.nLines;
        const int nStep = SpoolResolutionStep(header.nYDpi);
        const int nPasses = Stopping() ? 0 : PassesForStep(m_host.GetPassByStep(), PrnResolutionStep(header));
        // Rows are taken from the socket in batches; a partial row waits at the front.
        const std::int64_t nCapacity = nRowSize * std::max<std::int64_t>(1, kBatchBytes / nRowSize);
        std::unique_ptr<unsigned char[]> pBuffer(new (std::nothrow) unsigned char[std::size_t(nCapacity)]);
        CChunkFile chunk;
        int nChunkNumber = 1;
        std::int64_t nInChunk = kPrnHeaderSize;
        bool bChunkComplete = false;
        Status st = Status::Ok();
        if (!pBuffer)
            strWhy = "no memory for a row of " + std::to_string(nRowSize) + " bytes";
        else if (!(st = chunk.Open(FirstChunkPath(strFolder, strStamp, false))) ||
                 !(st = chunk.Write(headerBytes, sizeof headerBytes)))
            strWhy = st.Error();

        std::int64_t nHave = 0, nPos = 0;         // bytes in the buffer, start of the next row
        std::int64_t nPendFrom = 0, nPendLen = 0; // bytes of the buffer not yet written
        auto flush = [&]() -> bool {
            if (nPendLen > 0 && strWhy.empty()) {
                if (Status stWrite = chunk.Write(pBuffer.get() + nPendFrom, std::size_t(nPendLen)); !stWrite)
                    strWhy = stWrite.Error();
            }
            nPendLen = 0;
            return strWhy.empty();
        };

        while (strWhy.empty() && nLine < nLines && !Stopping()) {
            if (nHave - nPos < nRowSize) {
                if (!flush())
                    break;
                std::memmove(pBuffer.get(), pBuffer.get() + nPos, std::size_t(nHave - nPos));
                nHave -= nPos;
                nPos = 0;
                const std::int64_t nWant = std::min(nCapacity, (nLines - nLine) * nRowSize) - nHave;
                Result<std::size_t> got = conn.ReceiveSome(pBuffer.get() + nHave, std::size_t(nWant));
                if (!got) {
                    if (conn.WasCancelled() && !Stopping()) {
                        m_bGiveUpHint = false;
                        if (CheckReceiveCancelled(strFirstChunk, nJobState))
                            break;
                        continue;
                    }
                    strWhy = Stopping() ? "the receiver stopped"
                                        : "transfer broke off after " + std::to_string(nLine) + " of " +
                                              std::to_string(nLines) + " lines: " + got.Error();
                    break;
                }
                if (*got == 0) {
                    strWhy = "the sender closed after " + std::to_string(nLine) + " of " +
                             std::to_string(nLines) + " lines";
                    break;
                }
                nHave += std::int64_t(*got);
                continue;
            }

            // One row at nPos; a chunk boundary may split it.
            if (nPendLen == 0)
                nPendFrom = nPos;
            if (nInChunk + nRowSize < m_nChunkSize) {
                nPendLen += nRowSize;
                nInChunk += nRowSize;
            } else {
                const std::int64_t nFirst = m_nChunkSize - nInChunk;
                nPendLen += nFirst;
                if (!flush())
                    break;
                if (Status stFinish = chunk.Finish(); !stFinish) {
                    strWhy = stFinish.Error();
                    break;
                }
                bChunkComplete = true;
                if (Status stOpen = chunk.Open(NumberedChunkPath(strFolder, nChunkNumber++, false));
                    !stOpen) {
                    strWhy = stOpen.Error();
                    break;
                }
                nPendFrom = nPos + nFirst;
                nPendLen = nRowSize - nFirst;
                nInChunk = nPendLen;
            }
            const std::int64_t nIndex = nLine++;
            nPos += nRowSize;

            if (nJobState != kJobAnnounced) {
                if (bChunkComplete) {
                    if (!flush())
                        break;
                    nJobState = kJobAnnounced;
                    if (!Stopping())
                        m_host.OnNetJobReady(strFirstChunk, nPasses);
                }
            } else if (m_host.IsJobPrinting(strFirstChunk) &&
                       nIndex - GetSendLine() > std::int64_t(nStep) * kLinesAheadPerStep) {
                if (!flush())
                    break;
                SleepInterruptible(1000); // one line a second while this far ahead
            }
            if (CheckReceiveCancelled(strFirstChunk, nJobState))
                break;
        }
        flush();

        // A job given up on its last line has all its lines, but no row to print it any more.
        if (strWhy.empty() && nLine == nLines && nJobState != kJobAccepted) {
            // FinishReceive
            if (Status stFinish = chunk.Finish(); !stFinish) {
                strWhy = stFinish.Error();
            } else if (nJobState == kJobReceiving && Stopping()) {
                strWhy = "the receiver stopped before the job was listed"; // nothing would list it
            } else {
                if (nJobState == kJobReceiving)
                    m_host.OnNetJobReady(strFirstChunk, 0);
                if (!m_host.MarkArrived(strFirstChunk)) {
                    nJobState = kJobAccepted;
                    strWhy = "given up by the queue";
                } else {
                    if (!Stopping() && !m_host.GetDeleteAfterPrint())
                        m_host.RequestPreview(strFirstChunk);
                    nJobState = kJobFinished;
                }
            }
        } else if (strWhy.empty()) {
            strWhy = nJobState == kJobAccepted ? "given up by the queue" : "the receiver stopped";
        }
        chunk.Close();
    }

    if (nJobState == kJobFinished) {
        conn.Close(); // an orderly end tells the sender the job arrived
        return;
    }
    // A reset, so the sender does not take the job for printed.
    conn.CloseWithReset();
    LogLine((bHeaderAccepted ? "dropped job " : "refused job ") + strFirstChunk + ": " + strWhy);
    if (nJobState == kJobAnnounced && !Stopping())
        m_host.OnNetJobAborted(strFirstChunk);
    DeleteFolderTree(strFolder);
}
