#pragma once
// CHttpConnection: one viewer's connection as Qt HttpServer sees it. Qt reads requests from it
// and writes its answers to it, but the bytes come from the real socket inside through
// CHttpRequestReader: one complete request at a time, the next only once the last answer has
// gone out, a few more read ahead at most, and the rest left in the kernel until then. A head
// or body over the limits, a request not whole in time and a connection idle too long are
// answered here and closed; Qt HttpServer 6.4 bounds none of them itself. A request for a
// WebSocket never reaches Qt: it is offered to whoever listens for it, who takes the wire.
//
// A request its stream handler takes (a job upload) never goes to Qt: once its turn comes the
// handler gets its head and either answers it at once or takes its body, which then goes to a
// sink as it arrives, no faster than the sink takes it; the rest waits in the kernel and in the
// sender. The handler answers once it knows, and the connection goes on with the next request,
// or closes when the body was not all read.
#include <QByteArray>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "HttpBody.h"
#include "HttpLimits.h"
#include "HttpRequestReader.h"

class CHttpConnection;

// Which requests are streamed, and who answers them.
class IHttpStreamHandler {
public:
    virtual ~IHttpStreamHandler() = default;
    virtual bool Streams(std::string_view strMethod, std::string_view strTarget) const = 0;
    // The request's turn has come: the handler answers it (AnswerStream) or takes its body
    // (TakeBody), now or later.
    virtual void OnStreamHead(CHttpConnection& connection, const SHttpRequest& head) = 0;
};

class CHttpConnection : public QTcpSocket {
    Q_OBJECT
public:
    enum class EPhase {
        Idle,      // nothing asked, nothing owed
        Receiving, // part of a request has come
        Answering, // a request is with the page
        Sending,   // the answer waits for the viewer to take it
        Closing,
        Streaming, // a streamed request's body comes, or its answer is awaited
    };

    // Takes an accepted socket's descriptor; with pTls the viewer speaks TLS and every byte
    // here is the plain text inside it. pStreams (may be null: none) must outlive it.
    CHttpConnection(qintptr nDescriptor, const SHttpLimits& limits, QObject* pParent,
                    const QSslConfiguration* pTls = nullptr, IHttpStreamHandler* pStreams = nullptr);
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
    // The streamed request under way. Its body goes to pSink from now on (after "100 Continue"
    // when the sender waits for it).
    void TakeBody(std::shared_ptr<IHttpBodySink> pSink);
    // The sink has room again.
    void BodyRoom();
    // Whether the connection ends after the streamed request's answer: the sender asked so, or
    // its body was not all read. The answer says so (Connection: close).
    bool ClosesAfterStream() const { return m_bCloseAfter || m_nBodyLeft > 0; }
    // The streamed request's whole answer, once; what is left of its body is then read and
    // dropped for a while, so that the sender hears the answer, and the connection closes.
    void AnswerStream(const QByteArray& answer);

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
        std::optional<SHttpRequest> streamed = {}; // its head; its body follows on the wire
        std::optional<SHttpRequest> upgrade = {};  // a WebSocket handshake, never handed to Qt
    };

    void Pump();
    void OfferUpgrade(SHttpRequest request);
    void StartStream(const SHttpRequest& head);
    void PumpBody();
    // Bytes of the body from what was read ahead and from the wire; none when it has none now.
    std::string_view NextBodyBytes();
    void BodyTaken(qint64 n);
    void EndStream();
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
    IHttpStreamHandler* m_pStreams;
    bool m_bReadPaused = false; // a streamed request's body follows what was read
    bool m_bStreaming = false;
    bool m_bStreamAnswered = false;
    bool m_bBodyEnded = false; // the sink was told
    bool m_bDraining = false;  // answered: the rest of the body is dropped
    bool m_bContinue = false;  // the sender waits for "100 Continue" before its body
    std::uint64_t m_nBodyLeft = 0;
    std::uint64_t m_nDrained = 0;
    std::shared_ptr<IHttpBodySink> m_pSink;
    QElapsedTimer m_requestClock; // since the first byte of the request being read
    EPhase m_ePhase = EPhase::Idle;
    QElapsedTimer m_phaseClock;
    QTimer m_timer;
};
