#pragma once
// CWebEvents: GET /api/v1/events, the console's live events over a WebSocket. A handshake on
// the page's port is taken here and, once upgraded, closed with 1008 unless it is on that path,
// from an address the page answers, from the page's own origin where a browser names one, and
// within the client cap. Where reads need a key, the client's first message carries it
// ({"type":"auth","key":"KEY"}), since a browser cannot send a header on a WebSocket; a key sent
// where none is needed is checked all the same. Then a snapshot (the status and the jobs as the
// API gives them, numbered with the last event they contain) and every event of the service's
// stream after it, job events with the job as the API gives it. Sending never waits: a client
// too slow to take its events is dropped by its connection. Runs on the thread the page lives on.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "WebSocketConnection.h"

class CHttpConnection;
class CPrintQueue;
class CWebApi;
class IPeerFilter;

inline constexpr int kDefaultEventClients = 50;

class CWebEvents : public QObject {
    Q_OBJECT
public:
    CWebEvents(CWebApi& api, const CPrintQueue& queue, QObject* pParent = nullptr);
    ~CWebEvents() override;

    void SetMaxClients(int nMax) { m_nMaxClients = nMax; }
    void SetLimits(const SWebSocketLimits& limits) { m_limits = limits; }
    void SetAuthWaitMs(int nMs) { m_nAuthWaitMs = nMs; }
    // pFilter (null: anyone) must outlive this.
    void SetPeerFilter(const IPeerFilter* pFilter) { m_pFilter = pFilter; }
    // The stream's number before the first event published here.
    void SetLastSeq(std::uint64_t nSeq) { m_nLastSeq = nSeq; }

    // A WebSocket handshake the page's connection offers (CHttpConnection::UpgradeAsked).
    void Take(CHttpConnection* pConnection);
    // An event of the service's stream, as CServiceEvents made it.
    void Publish(std::uint64_t nSeq, QJsonObject event);
    int Clients() const { return int(m_clients.size()); }

private:
    struct SClient {
        QPointer<CWebSocketConnection> pSocket;
        bool bStreaming = false; // the snapshot went; events follow
        bool bNeedsKey = false;  // waits for its key
        bool bEncrypted = false; // came over HTTPS
        std::unique_ptr<QTimer> pAuthTimer;
        QString strPeer;
    };

    SClient* Find(CWebSocketConnection* pSocket);
    void OnText(CWebSocketConnection* pSocket, const QByteArray& text);
    void OnEnded(CWebSocketConnection* pSocket);
    void Refuse(CWebSocketConnection* pSocket, const QString& strWhy);
    void StartStreaming(SClient& client);
    QByteArray Snapshot();
    void Send(SClient& client, const QByteArray& text);

    CWebApi& m_api;
    const CPrintQueue& m_queue;
    const IPeerFilter* m_pFilter = nullptr;
    SWebSocketLimits m_limits;
    int m_nMaxClients = kDefaultEventClients;
    int m_nAuthWaitMs = 10'000;
    std::uint64_t m_nLastSeq = 0;
    int m_nRefusing = 0; // refused, their close under way
    std::set<std::string> m_warned;
    std::vector<std::unique_ptr<SClient>> m_clients;
};
