#pragma once
// CHttpConnection: one viewer's connection as Qt HttpServer sees it. Qt reads requests from it
// and writes its answers to it, but the bytes come from the real socket inside through
// CHttpRequestReader: one complete request at a time, the next only once the last answer has
// gone out, a few more read ahead at most, and the rest left in the kernel until then. A head
// or body over the limits, a request not whole in time and a connection idle too long are
// answered here and closed; Qt HttpServer 6.4 bounds none of them itself. A request for a
// WebSocket never reaches Qt: it is offered to whoever listens for it, who takes the wire.
#include <QByteArray>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <optional>

#include "HttpLimits.h"
#include "HttpRequestReader.h"

class CHttpConnection : public QTcpSocket {
    Q_OBJECT
public:
    enum class EPhase {
        Idle,      // nothing asked, nothing owed
        Receiving, // part of a request has come
        Answering, // a request is with the page
        Sending,   // the answer waits for the viewer to take it
        Closing,
    };

    // Takes an accepted socket's descriptor; with pTls the viewer speaks TLS and every byte
    // here is the plain text inside it.
    CHttpConnection(qintptr nDescriptor, const SHttpLimits& limits, QObject* pParent,
                    const QSslConfiguration* pTls = nullptr);
    ~CHttpConnection() override;
    bool IsEncrypted() const { return m_bTls; }

    // The page's answer to the request handed last has been written whole.
    void AnswerDone();
    EPhase Phase() const { return m_ePhase; }
    qint64 PhaseAgeMs() const { return m_phaseClock.elapsed(); }
    // Closes at once, whatever is under way.
    void Drop();

    // Once UpgradeAsked: the handshake, the wire (now the taker's) and what was read from it
    // after the handshake. The connection ends here.
    struct SUpgrade {
        SHttpRequest request;
        QTcpSocket* pWire = nullptr;
        QByteArray readAhead;
        bool bTls = false;
    };
    SUpgrade TakeUpgrade();

    void disconnectFromHost() override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;

signals:
    // A request broke a limit or was no HTTP/1.x; it was answered with nStatus and closed.
    void Refused(int nStatus, const QString& strReason);
    // The page kept a request longer than a request may take.
    void Unanswered();
    // A WebSocket handshake came, in its turn: a slot takes it with TakeUpgrade() at once.
    // Nobody listening, or nobody taking it: answered 404.
    void UpgradeAsked();

protected:
    qint64 readData(char* pData, qint64 nMax) override;
    qint64 readLineData(char* pData, qint64 nMax) override;
    qint64 skipData(qint64 nMax) override;
    qint64 writeData(const char* pData, qint64 nSize) override;

private:
    struct SQueued {
        QByteArray text;
        bool bKeepAlive = true;
        int nRefusedStatus = 0; // a refusal keeps its place behind the requests before it
        QString strReason;
        std::optional<SHttpRequest> upgrade = {}; // a WebSocket handshake, never handed to Qt
    };

    void Pump();
    void OfferUpgrade(SHttpRequest request);
    void ReadAhead();
    void Refuse(int nStatus, const QString& strReason);
    void UpdatePhase();
    void SetPhase(EPhase ePhase);
    void OnTimeout();
    void OnWritten();
    void Finish();
    // What the wire still has to send: with TLS also what is encrypted and not yet out.
    qint64 WireBacklog() const;

    SHttpLimits m_limits;
    bool m_bTls;
    QTcpSocket* m_pWire;
    CHttpRequestReader m_reader;
    QByteArray m_inbox; // read from the wire, not yet through the reader
    qsizetype m_nInboxPos = 0;
    std::deque<SQueued> m_queued;
    QByteArray m_handed; // the request Qt is reading
    qsizetype m_nHandedPos = 0;
    std::optional<SHttpRequest> m_upgrade; // offered, not yet taken
    bool m_bAnswering = false;
    bool m_bCloseAfter = false; // the viewer asked for the end after this answer
    bool m_bReadDone = false;   // nothing more is read from this viewer
    bool m_bFinished = false;
    bool m_bRequestClock = false;
    QElapsedTimer m_requestClock; // since the first byte of the request being read
    EPhase m_ePhase = EPhase::Idle;
    QElapsedTimer m_phaseClock;
    QTimer m_timer;
};
