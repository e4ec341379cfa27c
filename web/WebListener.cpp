/*
 * Takes each new descriptor through three gates: the peer's address, the filter, then the
 * connection limit. Only what passes becomes a CHttpConnection, whose signals are wired before Qt
 * is told of it. The list of weak pointers is both the count for the limit and the choice of whom
 * to close, so it is pruned whenever it is counted. Accept errors use the same choice to free a
 * descriptor, then resume accepting after a pause. Warnings are held back by address and kind or
 * by time, so a busy or refused viewer cannot flood the log.
 */
#include "WebListener.h"

#include <QTimer>
#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

#include "Log.h"
#include "PeerFilter.h"

namespace {
constexpr const char* kLog = "web";
constexpr std::size_t kMaxWarned = 1024;
constexpr int kAcceptPauseMs = 250;

// How costly a connection is to cut, lowest first; Victim() leaves rank 3 alone. A phase added to
// the enum without a case here falls through to 3 and so is not cut.
int Rank(CHttpConnection::EPhase ePhase) {
    switch (ePhase) {
    case CHttpConnection::EPhase::Idle:
    case CHttpConnection::EPhase::Closing:
        return 0;
    case CHttpConnection::EPhase::Receiving:
        return 1;
    case CHttpConnection::EPhase::Sending:
        return 2;
    case CHttpConnection::EPhase::Answering:
    case CHttpConnection::EPhase::Streaming:
        return 3;
    }
    return 3;
}
} // namespace

CWebListener::CWebListener(const SHttpLimits& limits, const IPeerFilter* pFilter, QObject* pParent)
    : QTcpServer(pParent), m_limits(limits), m_pFilter(pFilter) {
    connect(this, &QTcpServer::acceptError, this, &CWebListener::OnAcceptError);
}

// Counting also prunes: entries whose object is gone, or whose socket is already unconnected
// though not yet deleted, are erased first. A count read from the vector's size alone would
// include them.
int CWebListener::Connections() {
    std::erase_if(m_connections, [](const QPointer<CHttpConnection>& p) {
        return !p || p->state() == QAbstractSocket::UnconnectedState;
    });
    return int(m_connections.size());
}

void CWebListener::incomingConnection(qintptr nDescriptor) {
    // No socket object exists yet, so the peer is read from the raw descriptor, which is this
    // method's to close on each early return.
    sockaddr_storage peer{};
    socklen_t nLength = sizeof peer;
    if (::getpeername(int(nDescriptor), reinterpret_cast<sockaddr*>(&peer), &nLength) != 0) {
        ::close(int(nDescriptor)); // gone already
        return;
    }
    const QHostAddress address(reinterpret_cast<const sockaddr*>(&peer));
    if (m_pFilter && !m_pFilter->Allows(address)) {
        ::close(int(nDescriptor));
        WarnOnce(address.toString(), "allow", "(not in AllowFrom)");
        return;
    }
    if (!MakeRoom()) {
        ::close(int(nDescriptor));
        WarnSeldom(m_fullWarned, "status page: " + std::to_string(m_limits.nMaxConnections) +
                                     " connections, every one busy: a new viewer was closed");
        return;
    }
    auto pConnection =
        new CHttpConnection(nDescriptor, m_limits, this, m_tls ? &*m_tls : nullptr, m_pStreams);
    // The address is captured by value, so the warning does not depend on the socket still knowing
    // its peer.
    connect(pConnection, &CHttpConnection::Refused, this,
            [this, address](int nStatus, const QString& strReason) {
                WarnOnce(address.toString(), std::to_string(nStatus),
                         "sent a request refused with " + std::to_string(nStatus) + ": " +
                             strReason.toStdString());
            });
    connect(pConnection, &CHttpConnection::Unanswered, this, [address] {
        LogWarning(kLog,
                   "a request of " + address.toString().toStdString() + " was not answered in time; closed");
    });
    connect(pConnection, &CHttpConnection::UpgradeAsked, this,
            [this, pConnection] { emit WebSocketAsked(pConnection); });
    // The list holds a QPointer and does not own: the entry turns null when the connection is
    // deleted, and Connections() later removes it.
    m_connections.emplace_back(pConnection);
    // Queues the socket for the HTTP server bound to this listener. It comes last so that the
    // signals above are connected before requests are handled.
    addPendingConnection(pConnection);
}

bool CWebListener::MakeRoom() {
    if (Connections() < m_limits.nMaxConnections)
        return true;
    CHttpConnection* pVictim = Victim();
    if (!pVictim)
        return false;
    WarnSeldom(m_fullWarned, "status page: " + std::to_string(m_limits.nMaxConnections) +
                                 " connections; the oldest idle ones make room for new viewers");
    pVictim->Drop();
    // Counted again because the slot is free only if the dropped socket is already unconnected.
    // With a limit of 50 and 50 open, a drop that takes effect at once leaves 49 and the new
    // viewer fits.
    return Connections() < m_limits.nMaxConnections;
}

CHttpConnection* CWebListener::Victim() {
    // The one idle longest; else the request slowest to arrive; else the viewer slowest to
    // take its answer. A request with the page is never cut.
    CHttpConnection* pVictim = nullptr;
    // Rank decides before age. With one connection idle for 5 s, one idle for 40 s and one
    // receiving for 300 s, the one idle for 40 s is chosen; the receiving one is considered only
    // when none has rank 0.
    for (const QPointer<CHttpConnection>& p : m_connections) {
        if (!p || Rank(p->Phase()) > 2)
            continue;
        if (!pVictim || Rank(p->Phase()) < Rank(pVictim->Phase()) ||
            (Rank(p->Phase()) == Rank(pVictim->Phase()) && p->PhaseAgeMs() > pVictim->PhaseAgeMs()))
            pVictim = p;
    }
    return pVictim;
}

void CWebListener::OnAcceptError(QAbstractSocket::SocketError eError) {
    // Qt stops accepting after such an error; the page takes viewers again once a descriptor
    // is free, and one of its own is freed for that.
    const bool bOutOfFiles = eError == QAbstractSocket::SocketResourceError;
    if (bOutOfFiles && Connections() > 0)
        if (CHttpConnection* pVictim = Victim())
            pVictim->Drop();
    WarnSeldom(m_acceptWarned, "status page cannot accept a viewer: " + errorString().toStdString() +
                                   (bOutOfFiles ? " (open files at the process's limit)" : ""));
    // The pause gives the descriptor time to be released; resuming at once could meet the same
    // error again and loop.
    QTimer::singleShot(kAcceptPauseMs, this, &QTcpServer::resumeAccepting);
}

void CWebListener::WarnOnce(const QString& strPeer, const std::string& strKind, const std::string& strText) {
    if (m_warned.size() >= kMaxWarned)
        return;
    // The key is the address, a space and the kind, so one address refused with 400 and then 413
    // gets two lines, and a second 400 gets none.
    if (!m_warned.insert(strPeer.toStdString() + ' ' + strKind).second)
        return;
    if (strKind == "allow")
        LogWarning(kLog, "refused viewer " + strPeer.toStdString() + " " + strText);
    else
        LogWarning(kLog, "viewer " + strPeer.toStdString() + " " + strText);
    // The entry that fills the set logs its own line and then this notice; afterwards the size
    // check at the top returns first, so the notice appears once.
    if (m_warned.size() == kMaxWarned)
        LogWarning(kLog, "further refused viewers are not logged");
}

void CWebListener::WarnSeldom(QElapsedTimer& last, const std::string& strText) {
    // An unstarted timer is invalid, so the first warning goes out at once. Callers passing the
    // same timer share the minute: either message about a full page holds back the other.
    if (last.isValid() && last.elapsed() < 60'000)
        return;
    last.start();
    LogWarning(kLog, strText);
}
